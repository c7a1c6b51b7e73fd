// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/base/notify.h"
#include "qo_core/notice/presence.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::shell {

/// How a loop's wait ended.
enum class WaitResult { timer, woken };

/// Sleeps for `interval` on the system clock (suspended time counts) unless `wake` fires first.
/// When both are found finished together, one of them is chosen at random.
WaitResult wait_sleep_or_wake(std::chrono::nanoseconds interval, qo_core::Notify& wake);
/// The same with a plain timer of the interval on the steady clock.
WaitResult wait_update_or_wake(std::chrono::nanoseconds interval, qo_core::Notify& wake);

/// Applies one event to the flags under the caller's locks, logs a change and keeps the away
/// start and the absence to report.
std::optional<qo_core::presence::Change> apply_presence_flag(app::AppState& state,
                                                             qo_core::presence::Event event,
                                                             qo_core::presence::SystemTime now);

/// Applies the events in order; answers each change. A return with work waiting wakes the poll
/// loop, unless one of the events is the end of the first system condition.
std::vector<qo_core::presence::Change> note_presence(
    app::AppState& state, const std::vector<qo_core::presence::Event>& events,
    qo_core::presence::SystemTime now);

/// Handles one event: an ended condition adds an idle report; a return wakes the reminders loop;
/// the end of the first condition wakes the poll loop after the settle time.
std::vector<qo_core::presence::Change> presence_event(app::App& app, qo_core::presence::Event event,
                                                      qo_core::presence::SystemTime now);

/// The presence step of showing the popover; answers the absence to report, handed out once.
std::optional<qo_core::presence::SystemTime> popover_shown_presence(
    app::App& app, qo_core::presence::SystemTime now);

/// The payload of "popover-shown": RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction
/// digits as the value needs, as a JSON string; "null" for none.
std::string popover_shown_payload(const std::optional<qo_core::presence::SystemTime>& moment);

}  // namespace qo_tray_lib::shell
