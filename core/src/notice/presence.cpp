// SPDX-License-Identifier: MIT
#include "qo_core/notice/presence.h"

#include <thread>
#include <utility>

namespace qo_core::presence {

// Tracks whether the user is away and how long an absence lasted. Events update the flags, and a
// change is reported when the combined away state flips, so a second reason for being away yields
// nothing. That change goes on to presence_cutoff, which remembers the start in away_since and, on
// return, hands it back if the absence was long. The sleep helpers wait in short steps against a
// clock that can jump.
std::optional<Change> apply_event(Flags& flags, Event event) {
    const bool before = flags.away();
    // Kinds 0 to 7 come in pairs, one per reason: the even kind sets it, the odd one clears it.
    // Kind 5 clears reason 2.
    if (event.kind < 8) {
        flags.reasons[event.kind / 2] = event.kind % 2 == 0;
    } else if (event.kind == kind_idle_report) {
        flags.idle = event.value >= idle_after_seconds;
    } else {
        flags.idle = false;
    }
    const bool after = flags.away();
    if (before == after) return std::nullopt;
    return after ? Change::Away : Change::Back;
}

std::optional<SystemTime> presence_cutoff(std::optional<SystemTime>& away_since, Event event,
                                          Change change, SystemTime now) {
    if (change == Change::Away) {
        auto start = now;
        if (event.kind == kind_idle_report) {
            // Clamp so that a hostile idle value cannot step before the clock's range.
            auto back = std::chrono::seconds(
                std::min<std::uint64_t>(event.value, std::uint64_t{3000000000}));
            // The absence began when the input stopped, not when it was reported: a report of 300
            // seconds at 12:00 gives 11:55.
            start = now - std::chrono::duration_cast<SystemTime::duration>(back);
        }
        away_since = start;
        return std::nullopt;
    }
    // Emptied even when the absence was too short, so one start cannot answer two returns.
    auto since = std::exchange(away_since, std::nullopt);
    if (since && now - *since >= std::chrono::seconds(long_absence_seconds)) return since;
    return std::nullopt;
}

std::optional<std::chrono::nanoseconds> sleep_step(SystemTime deadline, SystemTime now,
                                                   std::chrono::nanoseconds duration) {
    if (deadline <= now) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    // More time left than the whole duration means the clock was set back, so the wait ends
    // instead of growing longer.
    if (left > duration) return std::nullopt;
    return std::min<std::chrono::nanoseconds>(left, max_sleep_step);
}

void presence_sleep(std::chrono::nanoseconds duration, const std::function<SystemTime()>& now,
                    const std::function<void(std::chrono::nanoseconds)>& sleep_for) {
    const auto deadline = now() + std::chrono::duration_cast<SystemTime::duration>(duration);
    // The clock is read anew for each step, so a jump past the deadline is noticed after one step
    // at the latest.
    while (auto step = sleep_step(deadline, now(), duration)) {
        if (sleep_for)
            sleep_for(*step);
        else
            std::this_thread::sleep_for(*step);
    }
}

bool acted_since(std::span<const records::HabitEntry> habits, std::optional<SystemTime> moment) {
    if (!moment) return false;
    using records::HabitKind;
    for (const auto& h : habits) {
        const bool counts = h.kind == HabitKind::Skipped || h.kind == HabitKind::Picked ||
                            h.kind == HabitKind::Acted;
        if (counts && h.at.utc >= *moment) return true;
    }
    return false;
}

}  // namespace qo_core::presence
