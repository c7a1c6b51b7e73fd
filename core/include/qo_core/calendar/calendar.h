// SPDX-License-Identifier: MIT
// The calendar: may use base, json, records, store, redmine (its HTTP transport).
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/calendar/calendar_file.h"
#include "qo_core/calendar/calendar_store.h"
#include "qo_core/store/store.h"

namespace qo_core::calendar {

using records::CalendarFile;
using records::Date;
using records::PublicFile;
using records::ShortDay;
using records::ZqFile;

/// The rule that decides whether a date is a day off.
struct DaysOff {
    enum class Kind {
        polish_default,  ///< the built-in Polish holidays; only before the first install
        none,            ///< never a day off
        days,            ///< the dates of `days`
        country,         ///< downloaded public holidays of `code`, see `is_day_off`
    };
    Kind kind = Kind::none;
    std::set<Date> days;                ///< `days`
    std::string code;                   ///< `country`
    std::optional<std::string> region;  ///< `country`
    std::set<Date> dates;               ///< `country`: holidays of the stored years
    std::set<std::int32_t> years;       ///< `country`: years whose holidays are stored

    bool operator==(const DaysOff&) const = default;
};

/// Days off and the working time of the signed-in user. Immutable once installed.
struct Calendar {
    std::optional<double> hours;  ///< hours of a working day, only when above 0
    DaysOff days_off;
    std::optional<std::chrono::minutes> start;  ///< start of the working day, from midnight

    bool operator==(const Calendar&) const = default;
};

using CalendarPtr = std::shared_ptr<const Calendar>;

/// The installed calendar; before the first install, the built-in Polish holidays.
CalendarPtr current_calendar();
void install_calendar(Calendar calendar);

/// The calendar built from the stored file; a file that can't be read counts as empty.
Calendar load_calendar(const std::filesystem::path& folder,
                       const std::optional<std::string>& region);
/// The days off of the stored holiday choice (the Easy8 calendar takes no part).
DaysOff resolve_days_off(const CalendarFile& file, const std::optional<std::string>& region);
/// A two-letter region gives that country with nothing downloaded yet; otherwise none.
DaysOff default_days_off(const std::optional<std::string>& region);
/// The stored Easy8 calendar when it holds at least one day.
std::optional<ZqFile> easy8_days(const CalendarFile& file);

bool is_day_off(const Calendar& calendar, Date date);
/// The built-in Polish public holidays (24 December from 2025 on).
bool is_polish_holiday(Date date);
/// Every day off from `start` to `end`, both included, ascending.
std::vector<Date> collect_days_off_in_range(const Calendar& calendar, Date start, Date end);
/// The days off from `from` to `to`, both included, that fall Monday to Friday.
std::int64_t count_days_off_on_weekdays(const Calendar& calendar, Date from, Date to);

/// The local calendar day of a moment in the given zone.
Date local_date(std::chrono::system_clock::time_point now, const date::time_zone* zone);

/// The region of a language tag: the text after its last "-" or "_".
std::optional<std::string> locale_region(std::string_view tag);

/// Stores the user's holiday choice: "none", "days" or "country". Fails with a text.
Status<std::string> set_holiday_choice(const std::filesystem::path& folder,
                                       std::string_view choice);
/// The start-up default of the holiday choice; a stored choice is never changed.
store::FsStatus remember_default_holiday_calendar(const std::filesystem::path& folder,
                                                  bool earlier_installation,
                                                  const std::optional<std::string>& region);
store::FsStatus remember_locale_country(const std::filesystem::path& folder,
                                        const std::optional<std::string>& region);

/// The stored day on which the Easy8 calendar was last fetched.
std::optional<Date> easy8_calendar_fetched_on(const std::filesystem::path& folder);
store::FsStatus save_easy8_calendar(const std::filesystem::path& folder,
                                    std::optional<std::vector<Date>> days,
                                    std::optional<std::string> name, Date fetched_on);
store::FsStatus save_working_time(const std::filesystem::path& folder, std::optional<double> hours,
                                  std::optional<std::string> from);

/// The calendar state shown by the settings page.
struct CalendarView {
    std::string choice;  ///< "days", "country" or "none"
    std::optional<std::string> source;
    std::uint64_t count = 0;
    std::optional<Date> last;
    bool zq_active = false;
    std::optional<std::string> zq_name;
    std::optional<std::string> country;
    std::optional<std::string> region;
    std::vector<std::string> regions;
    std::uint64_t public_count = 0;
    std::optional<std::string> public_status;  ///< "unsupported", "ready" or "pending"
    std::optional<std::string> ics_url;

    bool operator==(const CalendarView&) const = default;
};

CalendarView calendar_status(const std::filesystem::path& folder,
                             const std::optional<std::string>& region, Date today);
/// Compact JSON with the keys "choice", "source", "count", "last", "zqActive", "zqName",
/// "country", "region", "regions", "publicCount", "publicStatus", "icsUrl".
std::string serialize_calendar_view(const CalendarView& view);

// Holidays of a downloaded country.

/// Dates of the stored holidays that apply: with no region only those without "counties",
/// with a region also those whose "counties" name it. Years ascending, stored order within.
std::vector<Date> collect_region_holiday_dates(const PublicFile& file,
                                               const std::optional<std::string>& region);
/// Every region code of every holiday, in walking order, repeats included.
std::vector<std::string> collect_holiday_regions(const PublicFile& file);
/// The stored years, ascending.
std::vector<std::int32_t> collect_fetched_years(const PublicFile& file);

// Working days: Monday to Friday and not a day off of the current calendar.

bool is_working_day(Date date);
/// The latest working day on or before the date (the date itself when none exists).
Date working_day_on_or_before(Date date);
/// The first working day after the date (the date itself when none exists).
Date next_working_day(Date date);
Date second_working_day(Date date);
/// A due date is near when its last working day is today or the next working day.
bool is_due_near(Date due, Date today);
/// Working days d with from < d <= to that are not excluded.
std::int64_t count_working_days_excluding(Date from, Date to, const std::vector<Date>& excluded);
std::int64_t count_working_days(Date from, Date to);
/// The calendar's hours of a working day, 8 when it has none.
double working_hours_per_day();
/// The days off from 400 days before to 400 days after the date, as "%Y-%m-%d" texts.
std::vector<std::string> off_days_near(Date date);
/// Working days d with start <= d < end, ascending.
std::vector<Date> list_working_days_between(Date start, Date end);
/// Going back from the date (itself first), the first `count` working days, newest first.
std::vector<Date> list_working_days_before(Date date, std::size_t count);

// Lists of the My-time check.

/// The dates of the set from `first` to `last`, both included, ascending.
std::vector<Date> collect_date_set(const std::set<Date>& dates, Date first, Date last);
/// The totals above zero, the latest date first, at most `count` of them.
std::vector<double> take_positive_values(const std::map<Date, double>& totals, std::size_t count);
/// The short days that `test` gives for the working days of `dates` not after `latest`, in list
/// order.
std::vector<ShortDay> collect_working_day_items(
    const std::vector<Date>& dates, Date latest,
    const std::function<std::optional<ShortDay>(Date)>& test);
std::vector<std::string> format_my_time_lines(
    const std::vector<ShortDay>& days, const std::function<std::string(const ShortDay&)>& label);
std::vector<std::string> collect_map_keys(const std::set<std::string>& keys);

}  // namespace qo_core::calendar
