// SPDX-License-Identifier: MIT
// Working-day arithmetic over the current calendar, and the day lists built from it.
#include <algorithm>

#include "qo_core/calendar/calendar.h"

namespace qo_core::calendar {
namespace {

using date::days;
using date::sys_days;

// Answers working-day questions by combining the weekend test with the days off of the installed
// calendar. Searches step one day at a time and ask for the current calendar at each step, while
// counting works on one snapshot with arithmetic instead of a walk. These two bounds are the first
// and last days a date can hold; the open-ended searches stop there, so that a calendar without
// working days can't make them run on.
const sys_days k_first{date::year::min() / date::January / 1};
const sys_days k_last{date::year::max() / date::December / 31};

bool is_weekend(sys_days d) {
    date::weekday w{d};
    return w == date::Saturday || w == date::Sunday;
}

bool working_under(const Calendar& c, sys_days d) {
    return !is_weekend(d) && !is_day_off(c, Date{d});
}

// Monday to Friday days from a Monday long ago to d, d included: every later day adds one
// that is a weekday, so that two counts tell the weekdays between.
std::int64_t weekdays_through(sys_days d) {
    // 1970-01-01 was a Thursday: day -3 was a Monday.
    const std::int64_t k = d.time_since_epoch().count() + 3;
    // Rounds down for days before the epoch too. Thursday 1 January 1970 has k = 3, zero weeks and
    // min(4, 5) = 4. Sunday 28 December 1969 has k = -1, so weeks = -1 and the result is -5 +
    // min(7, 5) = 0.
    const std::int64_t weeks = k >= 0 ? k / 7 : -((-k + 6) / 7);
    return 5 * weeks + std::min<std::int64_t>(k - 7 * weeks + 1, 5);
}

}  // namespace

bool is_working_day(Date date) {
    sys_days d{date};
    if (is_weekend(d)) return false;
    return !is_day_off(*current_calendar(), date);
}

Date working_day_on_or_before(Date date) {
    for (sys_days d{date};; d -= days{1}) {
        if (is_working_day(Date{d})) return Date{d};
        // Tested after the day itself, so the first day is still tried. With no working day found,
        // the date comes back unchanged.
        if (d <= k_first) return date;
    }
}

Date next_working_day(Date date) {
    // The date itself is never tried, and the bound is checked before stepping, so d can't pass
    // the last day. If nothing is found, the result is the input and not a later day.
    for (sys_days d{date}; d < k_last;) {
        d += days{1};
        if (is_working_day(Date{d})) return Date{d};
    }
    return date;
}

Date second_working_day(Date date) {
    return next_working_day(next_working_day(date));
}

bool is_due_near(Date due, Date today) {
    // A due date on a day off moves back first: due on a free Saturday after a working Friday, it
    // is near on that Friday and on the working day before. A date whose anchor has passed isn't
    // near.
    Date anchor = working_day_on_or_before(due);
    return anchor == today || anchor == next_working_day(today);
}

std::int64_t count_working_days_excluding(Date from, Date to, const std::vector<Date>& excluded) {
    CalendarPtr calendar = current_calendar();
    sys_days first{from};
    sys_days last{to};
    if (last <= first) return 0;
    // Leaves out from and includes to. From Friday 2 to Monday 5 January 1970 the counts are 5 and
    // 6, so one working day remains if Monday isn't a day off.
    std::int64_t n = weekdays_through(last) - weekdays_through(first) -
                     count_days_off_on_weekdays(*calendar, Date{first + days{1}}, Date{last});
    std::vector<Date> skipped;
    for (const Date& e : excluded) {
        if (!e.ok() || sys_days{e} <= first || sys_days{e} > last) continue;
        // Weekends and days off are already missing from n, and a repeated date has been taken off
        // once; subtracting either again would make the total too small.
        if (!working_under(*calendar, sys_days{e})) continue;
        if (std::find(skipped.begin(), skipped.end(), e) != skipped.end()) continue;
        skipped.push_back(e);
        --n;
    }
    return n;
}

std::int64_t count_working_days(Date from, Date to) {
    return count_working_days_excluding(from, to, {});
}

double working_hours_per_day() {
    CalendarPtr calendar = current_calendar();
    return calendar->hours ? *calendar->hours : 8.0;
}

std::vector<std::string> off_days_near(Date date) {
    CalendarPtr calendar = current_calendar();
    sys_days d{date};
    // The distance is compared before the shift, so the window of 400 days each way is cut at the
    // limits of the date range.
    sys_days low = d - k_first >= days{400} ? d - days{400} : k_first;
    sys_days high = k_last - d >= days{400} ? d + days{400} : k_last;
    std::vector<std::string> out;
    for (const Date& off : collect_days_off_in_range(*calendar, Date{low}, Date{high}))
        out.push_back(records::date_text(off));
    return out;
}

std::vector<Date> list_working_days_between(Date start, Date end) {
    std::vector<Date> out;
    sys_days last{end};
    // The start is included and the end is not, unlike in the counting functions.
    for (sys_days d{start}; d < last; d += days{1})
        if (is_working_day(Date{d})) out.emplace_back(d);
    return out;
}

std::vector<Date> list_working_days_before(Date date, std::size_t count) {
    std::vector<Date> out;
    if (count == 0) return out;
    // Begins with the date itself and goes back, so the newest day comes first. The list may be
    // shorter than count if the first possible day is reached.
    for (sys_days d{date};; d -= days{1}) {
        if (is_working_day(Date{d})) {
            out.emplace_back(d);
            if (out.size() == count) break;
        }
        if (d <= k_first) break;
    }
    return out;
}

std::vector<Date> collect_date_set(const std::set<Date>& dates, Date first, Date last) {
    if (sys_days{last} < sys_days{first}) return {};
    // Both ends are included. The check above is needed because a reversed range would give
    // iterators in the wrong order.
    return std::vector<Date>(dates.lower_bound(first), dates.upper_bound(last));
}

std::vector<double> take_positive_values(const std::map<Date, double>& totals, std::size_t count) {
    std::vector<double> out;
    // Walks from the latest date back; zero and negative totals are skipped and don't use up the
    // count.
    for (auto it = totals.rbegin(); it != totals.rend() && out.size() < count; ++it)
        if (it->second > 0) out.push_back(it->second);
    return out;
}

std::vector<ShortDay> collect_working_day_items(
    const std::vector<Date>& dates, Date latest,
    const std::function<std::optional<ShortDay>(Date)>& test) {
    std::vector<ShortDay> out;
    for (const Date& d : dates) {
        // The test is called only for working days up to latest, so it needn't handle other dates
        // itself.
        if (sys_days{d} > sys_days{latest} || !is_working_day(d)) continue;
        if (auto day = test(d)) out.push_back(std::move(*day));
    }
    return out;
}

std::vector<std::string> format_my_time_lines(
    const std::vector<ShortDay>& days, const std::function<std::string(const ShortDay&)>& label) {
    std::vector<std::string> out;
    out.reserve(days.size());
    for (const auto& d : days) out.push_back(label(d));
    return out;
}

std::vector<std::string> collect_map_keys(const std::set<std::string>& keys) {
    return std::vector<std::string>(keys.begin(), keys.end());
}

}  // namespace qo_core::calendar
