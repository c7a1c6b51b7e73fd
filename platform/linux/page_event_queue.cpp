// SPDX-License-Identifier: MIT
#include "qo_platform_linux/page_event_queue.h"

#include <algorithm>
#include <array>

#include "qo_platform_linux/glib_util.h"

namespace qo_platform_linux {

// A bounded queue of events for the page, taken oldest first. An event that is_state_event names
// replaces its waiting predecessor and goes to the end, so at most one of each such name waits;
// other events all keep their place.
bool is_state_event(std::string_view name) {
    static constexpr std::array<std::string_view, 6> state{
        "snapshot", "reminders", "update", "widget", "drop-hover", "outbox-changed"};
    return std::find(state.begin(), state.end(), name) != state.end();
}

void PageEventQueue::push(std::string name, std::string payload) {
    if (is_state_event(name)) {
        auto older = std::find_if(m_events.begin(), m_events.end(),
                                  [&](const PageEvent& e) { return e.name == name; });
        if (older != m_events.end()) m_events.erase(older);
    }
    m_events.push_back({std::move(name), std::move(payload)});
    // Checked after the append: with m_most at 3, a fourth event pushes out the first. The warning
    // reads the front's name, so it comes before the pop.
    if (m_events.size() > m_most) {
        platform_warn("the page took no events for a long while: its oldest waiting event, " +
                      m_events.front().name + ", is dropped");
        m_events.pop_front();
    }
}

std::optional<PageEvent> PageEventQueue::take() {
    if (m_events.empty()) return std::nullopt;
    PageEvent e = std::move(m_events.front());
    m_events.pop_front();
    return e;
}

}  // namespace qo_platform_linux
