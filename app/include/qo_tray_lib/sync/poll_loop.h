// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qo_core/base/notify.h"
#include "qo_tray_lib/sync/poll_cycle.h"

namespace qo_tray_lib::poll {

/// What the loop remembers from one turn to the next; never saved.
struct LoopState {
    std::uint32_t failures = 0;  ///< failed cycles in a row
    bool key_notified = false;   ///< the rejected-key notice was shown for `rejected_key`
    std::optional<std::string> rejected_key;  ///< the key the server last rejected
    bool woken = true;                        ///< the last wait ended by a wake-up
};

struct Credentials {
    std::string url;
    std::string key;
};

/// How a loop's wait ended.
enum class WaitEnd { timer, woken };

/// What the loop does besides its own decisions; the application wires these to its state.
struct LoopHooks {
    std::function<std::optional<Credentials>()> load_credentials;
    /// True when the shared instance record exists but can't be read.
    std::function<bool()> instance_unreadable = [] { return false; };
    std::function<void()> forget_cached_api_key = [] {};
    /// Obtains the client for the credentials and runs one refresh cycle.
    std::function<qo_core::Result<CycleEnd, PollError>(const Credentials&, bool had_failures)>
        refresh;
    std::function<void(const state::SyncState&)> set_sync_status = [](const state::SyncState&) {};
    std::function<void()> emit_snapshot = [] {};
    std::function<void()> show_key_rejected = [] {};
    /// Sends the queued writes after a successful cycle.
    std::function<void(const Credentials&)> flush_outbox = [](const Credentials&) {};
    std::function<void()> refresh_tray_icon = [] {};
    /// Read under the tray-state lock.
    std::function<std::uint32_t()> poll_minutes = [] { return std::uint32_t{3}; };
    /// Milliseconds since the epoch of the last successful sync; 0 never.
    std::function<std::int64_t()> last_sync_ms = [] { return std::int64_t{0}; };
    /// Waits for the timer (none: for the wake-up alone) or the wake-up.
    std::function<WaitEnd(std::optional<std::chrono::seconds>)> wait;
};

/// The wait after failures in a row: 1, 2, 4, 8, then 15 minutes.
std::chrono::seconds backoff_after(std::uint32_t failures);
/// The wait after a good cycle: `pollMinutes`, at least one minute.
std::chrono::seconds poll_interval(std::uint32_t poll_minutes);
/// The offline state's `updated`: the last successful sync in UTC, none when never.
std::optional<std::string> offline_updated(std::int64_t last_sync_ms);

/// One cycle of the loop up to its wait; gives the timer of the wait (none: wake-up only).
/// Nothing thrown leaves it.
std::optional<std::chrono::seconds> poll_turn(LoopState& state, LoopHooks& hooks);
/// The loop's wait: a sleep on the system clock for the timer raced against the wake-up, or
/// without a timer the wake-up alone. A wake-up given while the loop was busy ends it at once.
WaitEnd wait_on(qo_core::Notify& wake, std::optional<std::chrono::seconds> timer);
/// Turns and waits while `keep_going` says so (for the application: for ever).
void run_poll_loop(LoopState& state, LoopHooks& hooks, const std::function<bool()>& keep_going);

}  // namespace qo_tray_lib::poll
