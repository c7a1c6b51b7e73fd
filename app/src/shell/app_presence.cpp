// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/app_presence.h"

#include <fmt/format.h>

#include <condition_variable>
#include <random>
#include <thread>

#include "qo_core/base/time_text.h"
#include "qo_tray_lib/base/log.h"

namespace qo_tray_lib::shell {

namespace pr = qo_core::presence;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace {

// Holds the waits that end by time or by a wake, and the bookkeeping of the user's presence. An
// event enters at presence_event, note_presence applies it to the shared flags and may wake the
// poll loop, and an absence stored on the way is handed out once by popover_shown_presence. Locks
// nest in one order: presence_mutex, away_mutex, then absence_mutex; notices_mutex is taken after
// these are released.
bool coin() {
    thread_local std::minstd_rand rng{std::random_device{}()};
    return (rng() & 1) != 0;
}

// Both ends found finished: look at them in random order, the first one decides.
WaitResult decide(bool timer_done, qo_core::Notify& wake) {
    // pending only looks, try_take uses the wake up. When the coin picks the timer, the wake is
    // left pending and ends the next wait at once, so it is not lost.
    bool woken = wake.pending();
    if (timer_done && woken)
        return coin() && wake.try_take() ? WaitResult::woken : WaitResult::timer;
    if (woken && wake.try_take()) return WaitResult::woken;
    return WaitResult::timer;
}

}  // namespace

WaitResult wait_sleep_or_wake(std::chrono::nanoseconds interval, qo_core::Notify& wake) {
    // The deadline is on the system clock, so time spent suspended counts. The waits below run on
    // the steady clock in steps from sleep_step, and the deadline is checked again after each one.
    const auto deadline =
        system_clock::now() + std::chrono::duration_cast<system_clock::duration>(interval);
    for (;;) {
        auto step = pr::sleep_step(deadline, system_clock::now(), interval);
        if (!step || wake.pending()) return decide(!step, wake);
        wake.wait_pending_until(steady_clock::now() + *step);
    }
}

WaitResult wait_update_or_wake(std::chrono::nanoseconds interval, qo_core::Notify& wake) {
    const auto deadline = steady_clock::now() + interval;
    bool woken = wake.wait_pending_until(deadline);
    // A wake seen at or after the deadline counts as both ends finished, and decide picks one. The
    // steady clock is used throughout, so setting the system clock does not move this deadline.
    return decide(!woken || steady_clock::now() >= deadline, wake);
}

// The caller holds presence_mutex and away_mutex, which guard the presence and away_since;
// absence_mutex is taken here, just for the store.
std::optional<pr::Change> apply_presence_flag(app::AppState& state, pr::Event event,
                                              pr::SystemTime now) {
    auto change = pr::apply_event(state.presence, event);
    if (!change) return std::nullopt;
    log::info(app::log_target, "presence: {}", *change == pr::Change::Back ? "Back" : "Away");
    if (auto absence = pr::presence_cutoff(state.away_since, event, *change, now)) {
        std::lock_guard lock(state.absence_mutex);
        state.absence_to_report = absence;
    }
    return change;
}

std::vector<pr::Change> note_presence(app::AppState& state, const std::vector<pr::Event>& events,
                                      pr::SystemTime now) {
    std::vector<pr::Change> changes;
    {
        std::lock_guard flags(state.presence_mutex);
        std::lock_guard away(state.away_mutex);
        for (const auto& e : events)
            if (auto c = apply_presence_flag(state, e, now)) changes.push_back(*c);
    }
    bool back = std::find(changes.begin(), changes.end(), pr::Change::Back) != changes.end();
    bool waiting = false;
    {
        std::lock_guard lock(state.notices_mutex);
        if (back) state.digest.activity = true;
        waiting = state.digest.my_time_pending || !state.digest.held.empty();
    }
    // After an event of kind 1 the wake is left to the settle timer in presence_event. Waking the
    // poll loop here would skip that delay.
    bool settle = std::any_of(events.begin(), events.end(), [](auto& e) { return e.kind == 1; });
    if (waiting && back && !settle) state.poll_wake->notify_one();
    return changes;
}

std::vector<pr::Change> presence_event(app::App& app, pr::Event event, pr::SystemTime now) {
    auto* s = app.state();
    if (!s) return {};
    std::vector<pr::Event> events{event};
    // Kinds 1, 3, 5 and 7 bring an idle report with the current idle seconds, applied right after
    // the event and under the same locks.
    if (event.kind < 8 && event.kind % 2 == 1)
        events.push_back({pr::kind_idle_report, app.presence_clock.idle_seconds()});
    auto changes = note_presence(*s, events, now);
    if (std::find(changes.begin(), changes.end(), pr::Change::Back) != changes.end())
        s->reminders_wake.notify_one();
    if (event.kind == 1) {
        // The settle timer wakes the poll loop once the system clock has passed the settle
        // time, suspended time counting.
        std::lock_guard lock(s->presence_timer_mutex);
        // Assigning a jthread stops and joins the earlier one, so another event of kind 1 starts
        // the delay afresh. The thread holds copies of the wake pointer and the delay, not the
        // app.
        s->presence_timer = std::jthread(
            [wake = s->poll_wake, delay = app.presence_clock.delay](std::stop_token stop) {
                std::mutex m;
                std::condition_variable_any stopped;
                std::unique_lock held(m);
                const auto deadline = system_clock::now() + delay;
                while (auto step = pr::sleep_step(deadline, system_clock::now(), delay)) {
                    // The predicate is always false, so the wait lasts the whole step unless a
                    // stop is asked for.
                    stopped.wait_for(held, stop, *step, [] { return false; });
                    if (stop.stop_requested()) return;
                }
                wake->notify_one();
            });
    }
    return changes;
}

std::optional<pr::SystemTime> popover_shown_presence(app::App& app, pr::SystemTime now) {
    auto* s = app.state();
    if (!s) return std::nullopt;
    // Goes first, so that an absence ended by this very opening is stored before it is taken out
    // below.
    presence_event(app, {pr::kind_active, 0}, now);
    {
        std::lock_guard lock(s->notices_mutex);
        s->digest.held.clear();
        s->digest.since.reset();
    }
    std::lock_guard lock(s->absence_mutex);
    // Taking the value empties it: the same absence is reported once.
    return std::exchange(s->absence_to_report, std::nullopt);
}

std::string popover_shown_payload(const std::optional<pr::SystemTime>& moment) {
    if (!moment) return "null";
    const qo_core::time_text::OffsetTime utc{
        std::chrono::time_point_cast<std::chrono::nanoseconds>(*moment), std::chrono::minutes{0}};
    // The quotes make the time a JSON string, to match the bare null above.
    return "\"" +
           qo_core::time_text::format_rfc3339(utc, qo_core::time_text::ZeroOffset::PlusZero) + "\"";
}

}  // namespace qo_tray_lib::shell
