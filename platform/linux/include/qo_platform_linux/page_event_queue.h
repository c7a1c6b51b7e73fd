// SPDX-License-Identifier: MIT
// The events that wait for the page to take them; plain C++, included inside platform/linux
// and by its tests.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qo_platform_linux {

/// An event for the page: its name and its payload's JSON text.
struct PageEvent {
    std::string name;
    std::string payload;
};

/// An event whose newest copy says all that the older ones said (the snapshot, the reminder
/// list, the update status, the widget and drop-hover states, the outbox's change).
bool is_state_event(std::string_view name);

/// The page's waiting events in the order they came. A state event keeps only its newest copy,
/// in the newest one's place; no other event is dropped unless more than `most_waiting` wait,
/// and then the oldest goes with a warning.
class PageEventQueue {
public:
    explicit PageEventQueue(std::size_t most_waiting = 1024) : m_most(most_waiting) {}

    void push(std::string name, std::string payload);
    /// An event handed to a page that went before it ran it: first again, unless a newer copy
    /// of the same state event waits.
    void put_back(PageEvent event);
    /// The oldest waiting event, taken out of the queue; none when nothing waits.
    std::optional<PageEvent> take();
    bool empty() const { return m_events.empty(); }
    std::size_t size() const { return m_events.size(); }

private:
    std::size_t m_most;
    std::deque<PageEvent> m_events;
};

/// The handing of events to the page, one at a time: an event is handed once the page has
/// asked, and stays handed until the page asks again. The page names in each ask the event it
/// was handed, whether its receiver ran or failed (and would fail again); an event it does not
/// name never reached the document that asks, and is handed again first. So is the event
/// handed to a document that is replaced: the next one asks once its bridge is set.
class PageEventHandout {
public:
    explicit PageEventHandout(std::size_t most_waiting = 1024) : m_pending(most_waiting) {}

    void push(std::string name, std::string payload) {
        m_pending.push(std::move(name), std::move(payload));
    }
    /// The page asks for its next event, naming the one it was handed ("" for none); answers
    /// that event's name when the page named it.
    std::optional<std::string> asked(std::string_view named);
    /// Another document has replaced the page's: it has asked for nothing yet.
    void document_replaced();
    /// The event to hand now, when the page asks and one waits; it is handed from then on.
    const PageEvent* hand();
    std::size_t waiting() const { return m_pending.size(); }

private:
    PageEventQueue m_pending;
    bool m_page_asks = false;
    std::optional<PageEvent> m_handed;
};

}  // namespace qo_platform_linux
