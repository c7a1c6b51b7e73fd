// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll_loop.h"

#include <algorithm>
#include <array>
#include <exception>

#include "qo_core/base/time_text.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"

namespace qo_tray_lib::poll {

using std::chrono::minutes;
using std::chrono::seconds;

// Drives the polling loop: each turn loads the credentials, refreshes, flushes the outbox and
// answers how long to wait, or nothing to wait for a wake-up alone. LoopState carries the failure
// count and the rejected key from turn to turn, and the kind of outcome picks the delay: the
// back-off table, the user's interval or a fixed pause after a rejected key. Exceptions from a
// turn, the icon redraw or the wait are caught here, so the loop runs on until keep_going says no.
std::chrono::seconds backoff_after(std::uint32_t failures) {
    static constexpr std::array<int, 5> table{1, 2, 4, 8, 15};
    // One failure gives index 0 and 1 minute, three give index 2 and 4 minutes, and from the fifth
    // on it stays at 15. Zero failures are treated like one.
    const std::size_t index = std::min<std::size_t>(failures > 0 ? failures - 1 : 0, 4);
    return minutes{table[index]};
}

std::chrono::seconds poll_interval(std::uint32_t poll_minutes) {
    return minutes{std::max<std::uint32_t>(poll_minutes, 1)};
}

std::optional<std::string> offline_updated(std::int64_t last_sync_ms) {
    if (last_sync_ms <= 0) return std::nullopt;
    const auto t = std::chrono::sys_seconds{
        std::chrono::duration_cast<seconds>(std::chrono::milliseconds{last_sync_ms})};
    return qo_core::time_text::format_utc_seconds(t);
}

namespace {

// A failed cycle: counted, shown as offline since the last sync, logged; gives the back-off.
seconds failed(LoopState& state, LoopHooks& hooks, const std::string& text) {
    // Counted before the hooks run, so the back-off still grows if one of them throws.
    ++state.failures;
    hooks.set_sync_status(state::SyncState{
        state::SyncState::Kind::offline, {}, offline_updated(hooks.last_sync_ms())});
    hooks.emit_snapshot();
    log::warn(app_target, "poll failed: {}", text);
    return backoff_after(state.failures);
}

// A cycle that threw is a failed cycle too; should showing it throw as well, the loop still
// waits out the back-off.
seconds failed_after_throw(LoopState& state, LoopHooks& hooks, const std::string& what) {
    try {
        return failed(state, hooks, what);
    } catch (...) {
        log::warn(app_target, "poll failed: {}; showing the failure threw", what);
        return backoff_after(std::max<std::uint32_t>(state.failures, 1));
    }
}

std::optional<seconds> turn(LoopState& state, LoopHooks& hooks) {
    auto creds = hooks.load_credentials();
    // A second try straight away, so a single failed read does not show the user a missing key.
    if (!creds) creds = hooks.load_credentials();
    if (!creds) {
        hooks.set_sync_status(state::SyncState{state::SyncState::Kind::needsKey, {}, std::nullopt});
        hooks.emit_snapshot();
        // A saved server whose instance record can't be read is tried again on a timer, so a
        // damaged file does not leave the loop waiting for a wake-up that may never come.
        if (hooks.instance_unreadable()) {
            log::warn(app_target, "poll waits: the instance store can't be read");
            return backoff_after(1);
        }
        // No timer: without credentials the loop sleeps until something wakes it.
        return std::nullopt;
    }
    // On a timer, a key the server already refused is not sent again. A wake-up or a different key
    // gets past this test.
    if (!state.woken && state.rejected_key && *state.rejected_key == creds->key) {
        // Dropping the cached key lets the next load see one that was replaced in the meantime.
        hooks.forget_cached_api_key();
        return seconds{300};
    }

    auto outcome = hooks.refresh(*creds, state.failures > 0);
    if (outcome.ok()) {
        // A discarded cycle wrote nothing, so the outbox is left alone, yet it still clears the
        // failure state below.
        if (outcome.value() == CycleEnd::written) {
            // The refresh went through: a flush that throws does not make the cycle a failure.
            try {
                hooks.flush_outbox(*creds);
            } catch (const std::exception& ex) {
                log::warn(app_target, "outbox flush threw: {}", ex.what());
            } catch (...) {
                log::warn(app_target, "outbox flush threw");
            }
        }
        state.failures = 0;
        state.key_notified = false;
        state.rejected_key.reset();
        return poll_interval(hooks.poll_minutes());
    }
    const PollError& e = outcome.error();
    if (e.key_rejected()) {
        hooks.forget_cached_api_key();
        // The notice appears once per key: if A was refused and announced, A again stays quiet,
        // while B differs from rejected_key and is announced. Must run before rejected_key is
        // overwritten below.
        state.key_notified = state.key_notified && state.rejected_key == creds->key;
        hooks.set_sync_status(
            state::SyncState{state::SyncState::Kind::keyRejected, {}, std::nullopt});
        hooks.emit_snapshot();
        if (!state.key_notified) {
            hooks.show_key_rejected();
            state.key_notified = true;
        }
        state.rejected_key = creds->key;
        return seconds{300};
    }
    if (e.kind == PollError::Kind::RoleUnreadable) {
        // The server did answer, so this is no connection failure: the count restarts and the
        // normal interval applies instead of the back-off.
        state.failures = 0;
        hooks.set_sync_status(
            state::SyncState{state::SyncState::Kind::roleUnavailable, {}, std::nullopt});
        hooks.emit_snapshot();
        log::warn(app_target, "poll stopped: {}", poll_error_text(e));
        return poll_interval(hooks.poll_minutes());
    }
    return failed(state, hooks, poll_error_text(e));
}

}  // namespace

std::optional<seconds> poll_turn(LoopState& state, LoopHooks& hooks) {
    std::optional<seconds> timer;
    try {
        timer = turn(state, hooks);
    } catch (const std::exception& ex) {
        timer = failed_after_throw(state, hooks, ex.what());
    } catch (...) {
        timer = failed_after_throw(state, hooks, "unknown exception");
    }
    // Guarded separately, so a failed redraw cannot lose the delay already worked out.
    try {
        hooks.refresh_tray_icon();
    } catch (...) {
        log::warn(app_target, "redrawing the tray icon threw");
    }
    return timer;
}

WaitEnd wait_on(qo_core::Notify& wake, std::optional<std::chrono::seconds> timer) {
    if (!timer) {
        // Waits in one-hour steps; a step that times out just starts the next, and only a wake-up
        // ends the loop.
        while (!wake.wait_until(std::chrono::steady_clock::now() + std::chrono::hours{1})) {
        }
        return WaitEnd::woken;
    }
    return shell::wait_sleep_or_wake(*timer, wake) == shell::WaitResult::woken ? WaitEnd::woken
                                                                               : WaitEnd::timer;
}

void run_poll_loop(LoopState& state, LoopHooks& hooks, const std::function<bool()>& keep_going) {
    while (keep_going()) {
        const auto timer = poll_turn(state, hooks);
        // Stands if the wait throws, so the next turn counts as woken and tries even a rejected
        // key.
        WaitEnd end = WaitEnd::woken;
        try {
            end = hooks.wait(timer);
        } catch (...) {
            log::warn(app_target, "poll wait threw");
        }
        state.woken = end == WaitEnd::woken || !timer;
    }
}

}  // namespace qo_tray_lib::poll
