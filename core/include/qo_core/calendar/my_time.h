// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/calendar/calendar_file.h"
#include "qo_core/calendar/my_time_settings.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/list_items.h"

namespace qo_core::my_time {

using records::Date;
using records::LocalDateTime;
using records::ShortDay;

/// The two checks of logged working time, in the order they run.
enum class Kind : std::uint8_t {
    gaps = 0,        ///< the earlier working days of the week
    end_of_day = 1,  ///< today
};

/// When each check last fired.
struct Sent {
    std::optional<Date> gaps;
    std::optional<LocalDateTime> end_of_day;
};

struct Notice {
    std::string title;
    std::string body;
    bool operator==(const Notice&) const = default;
};

/// The checks that apply now; none when the reminders are off or today is no working day.
std::vector<Kind> my_time_check(LocalDateTime now, const records::ReminderSettings& settings);
/// The latest reminder time not after now's time of day, on now's date.
std::optional<LocalDateTime> last_passed_time_slot(const records::ReminderSettings& settings,
                                                   LocalDateTime now);
/// The first check that is due now.
std::optional<Kind> my_time_due_slot(LocalDateTime now, const records::ReminderSettings& settings,
                                     const Sent& sent);
/// The earlier working days of today's week, else the last working day before today.
std::vector<Date> days_to_check(Date today);
/// The median of the daily totals above 0 of the up to 20 latest weekdays before `before`;
/// none with fewer than 5 such days.
std::optional<double> hours_by_day(const std::vector<records::TimeEntry>& entries, Date before);
/// The working days of `dates` not after today whose logged hours fall short of `expected`.
std::vector<ShortDay> short_days(const std::vector<records::TimeEntry>& entries,
                                 const std::vector<Date>& dates, Date today, double expected);
/// Rounds to two decimals, halves away from zero.
double round2(double v);
/// "8", "7.5", "2.25"; a comma in Polish.
std::string format_hours(double hours, bool polish);
std::vector<std::string> short_day_labels(const std::vector<ShortDay>& days, bool polish);
/// The notice for a check's short days; none when there are none.
std::optional<Notice> my_time_notice(Kind kind, const std::vector<ShortDay>& days, bool polish);

}  // namespace qo_core::my_time
