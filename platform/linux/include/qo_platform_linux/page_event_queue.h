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
    /// The oldest waiting event, taken out of the queue; none when nothing waits.
    std::optional<PageEvent> take();
    bool empty() const { return m_events.empty(); }
    std::size_t size() const { return m_events.size(); }

private:
    std::size_t m_most;
    std::deque<PageEvent> m_events;
};

}  // namespace qo_platform_linux
