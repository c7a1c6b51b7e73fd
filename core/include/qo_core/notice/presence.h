// SPDX-License-Identifier: MIT
// Notices: may use json, plan.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "qo_core/plan/habit_record.h"

namespace qo_core::presence {

using SystemTime = std::chrono::system_clock::time_point;

/// Idle time at or above this makes the user idle.
inline constexpr std::uint64_t idle_after_seconds = 600;
/// An absence at least this long is reported to the page.
inline constexpr std::int64_t long_absence_seconds = 2700;
/// The longest single step of a presence sleep.
inline constexpr std::chrono::seconds max_sleep_step{30};

/// A presence event: kind 0–9 and, for kind 8, the idle seconds.
struct Event {
    std::uint8_t kind = 9;
    std::uint64_t value = 0;
};

inline constexpr std::uint8_t kind_idle_report = 8;
inline constexpr std::uint8_t kind_active = 9;

enum class Change { Away, Back };

/// Four conditions reported by the system that make the user absent, and the idle flag.
struct Flags {
    std::array<bool, 4> reasons{};
    bool idle = false;

    bool away() const {
        for (bool r : reasons)
            if (r) return true;
        return idle;
    }
};

/// Applies one event to the flags; the change of presence, if any. Logs nothing.
std::optional<Change> apply_event(Flags& flags, Event event);

/// Keeps the away start across a change. Away: the start becomes `now` (less the idle seconds
/// for an idle report). Back: the start is taken and answered when it lies at least 2700 s back.
std::optional<SystemTime> presence_cutoff(std::optional<SystemTime>& away_since, Event event,
                                          Change change, SystemTime now);

/// The next step of a presence sleep towards `deadline`: none when the deadline has passed or
/// when more than the whole duration is left (the clock was set back); else at most 30 s.
std::optional<std::chrono::nanoseconds> sleep_step(SystemTime deadline, SystemTime now,
                                                   std::chrono::nanoseconds duration);

/// Sleeps until the system clock has passed now plus `duration`, in steps of at most 30 s so
/// that suspended time counts. `sleep_for` does each step (a thread sleep by default).
void presence_sleep(std::chrono::nanoseconds duration,
                    const std::function<SystemTime()>& now = std::chrono::system_clock::now,
                    const std::function<void(std::chrono::nanoseconds)>& sleep_for = {});

/// The clock of presence: how long the user has been idle, and the settle time after kind 1.
struct PresenceClock {
    std::function<std::uint64_t()> idle_seconds = [] { return std::uint64_t{0}; };
    std::chrono::seconds delay{5};
};

/// Whether the user did something since `moment`: an entry of kind skipped, picked or acted at
/// or after it. No moment: false.
bool acted_since(std::span<const records::HabitEntry> habits, std::optional<SystemTime> moment);

}  // namespace qo_core::presence
