// SPDX-License-Identifier: MIT
#include "qo_core/calendar/my_time.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "qo_core/calendar/calendar.h"

namespace qo_core::my_time {

using date::sys_days;
using std::chrono::minutes;
using std::chrono::nanoseconds;

namespace {

// Decides which "my time" reminder is due, works out which days lack hours, and builds the notice
// text. my_time_due_slot takes the kinds that apply now from my_time_check and drops those already
// covered by the Sent record, so the same gap or time slot is not reported twice. Separately,
// days_to_check gives the dates, short_days compares logged hours with the expected ones, and
// my_time_notice turns the result into a title and body. Nothing here reads a clock or keeps
// state: the caller passes in now, today, the settings and what was sent. The day-off check and
// the start time come from the current calendar.
Date date_of(LocalDateTime t) {
    return Date{date::floor<date::days>(t)};
}
nanoseconds time_of_day(LocalDateTime t) {
    return t - date::floor<date::days>(t);
}

bool weekend(Date d) {
    const date::weekday w{sys_days{d}};
    return w == date::Saturday || w == date::Sunday;
}

/// "%H:%M" with nothing after the minutes.
std::optional<minutes> read_hhmm(const std::string& text) {
    // Both hour digits are needed, so "9:00" fails on its length, as does "09:00 " with a trailing
    // space.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    int h = 0;
    int m = 0;
    for (int i : {0, 1, 3, 4})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    h = (text[0] - '0') * 10 + (text[1] - '0');
    m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return minutes{h * 60 + m};
}

}  // namespace

// Gaps come before end_of_day in the result, and my_time_due_slot relies on that order when both
// are due. Reminders switched off, a weekend or a day off give an empty list.
std::vector<Kind> my_time_check(LocalDateTime now, const records::ReminderSettings& settings) {
    std::vector<Kind> out;
    if (!settings.on) return out;
    const Date today = date_of(now);
    if (weekend(today) || calendar::is_day_off(*calendar::current_calendar(), today)) return out;
    // A calendar without a start time counts as starting at 540 minutes, which is 09:00.
    const auto start = calendar::current_calendar()->start.value_or(minutes{9 * 60});
    if (time_of_day(now) >= start) out.push_back(Kind::gaps);
    if (last_passed_time_slot(settings, now)) out.push_back(Kind::end_of_day);
    return out;
}

// Picks the latest configured time that is not after now, whatever the order of the list. With
// 12:00 and 16:30 set, 16:45 gives today at 16:30, 13:00 gives today at 12:00, and 10:00 gives
// nothing. Texts that read_hhmm rejects are skipped.
std::optional<LocalDateTime> last_passed_time_slot(const records::ReminderSettings& settings,
                                                   LocalDateTime now) {
    const nanoseconds tod = time_of_day(now);
    std::optional<minutes> best;
    for (const auto& t : settings.times) {
        auto m = read_hhmm(t);
        if (m && *m <= tod && (!best || *m > *best)) best = m;
    }
    if (!best) return std::nullopt;
    return LocalDateTime{date::floor<date::days>(now) + *best};
}

// Returns at most one kind per call. Gaps is due once per calendar day, end_of_day once per passed
// time slot.
std::optional<Kind> my_time_due_slot(LocalDateTime now, const records::ReminderSettings& settings,
                                     const Sent& sent) {
    const Date today = date_of(now);
    for (Kind k : my_time_check(now, settings)) {
        if (k == Kind::gaps) {
            if (!sent.gaps || *sent.gaps != today) return k;
        } else {
            auto slot = last_passed_time_slot(settings, now);
            if (!slot) continue;
            // With slots at 12:00 and 16:30, a notice sent at 12:05 is older than the 16:30 slot,
            // so at 16:40 the reminder is due again. One sent at 16:31 covers that slot for the
            // rest of the day.
            if (!sent.end_of_day || date_of(*sent.end_of_day) < today ||
                (date_of(*sent.end_of_day) == today && *sent.end_of_day < *slot)) {
                return k;
            }
        }
    }
    return std::nullopt;
}

std::vector<Date> days_to_check(Date today) {
    const sys_days t{today};
    const date::weekday w{t};
    // c_encoding counts Sunday as 0. Wednesday is 3, so (3 + 6) % 7 goes back 2 days; Sunday goes
    // back 6, to the Monday of the same week.
    const sys_days monday = t - date::days{(w.c_encoding() + 6) % 7};
    std::vector<Date> out = calendar::list_working_days_between(Date{monday}, today);
    if (out.empty()) {
        // When the week has no working day to offer so far, one working day is looked up from
        // yesterday backwards, so there is still a day to check.
        auto before = calendar::list_working_days_before(Date{t - date::days{1}}, 1);
        if (!before.empty()) out.push_back(before.front());
    }
    return out;
}

// The result is the median of the daily sums, which one very long or very short day hardly moves.
// Entries on or after `before`, on weekends or with an unreadable date are left out.
std::optional<double> hours_by_day(const std::vector<records::TimeEntry>& entries, Date before) {
    std::map<Date, double> totals;
    for (const auto& e : entries) {
        auto d = records::parse_date(e.spent_on);
        if (!d || *d >= before || weekend(*d)) continue;
        totals[*d] += e.hours;
    }
    std::vector<double> sums = calendar::take_positive_values(totals, 20);
    // Fewer than five daily sums are too few for a typical day, so there is no answer.
    if (sums.size() < 5) return std::nullopt;
    std::sort(sums.begin(), sums.end());
    const std::size_t n = sums.size();
    // Six sums average the ones at index 2 and 3; five sums take index 2.
    return n % 2 ? sums[n / 2] : (sums[n / 2 - 1] + sums[n / 2]) / 2;
}

double round2(double v) {
    return std::round(v * 100) / 100;
}

std::vector<ShortDay> short_days(const std::vector<records::TimeEntry>& entries,
                                 const std::vector<Date>& dates, Date today, double expected) {
    return calendar::collect_working_day_items(
        dates, today, [&](Date d) -> std::optional<ShortDay> {
            const std::string key = records::date_text(d);
            double sum = 0;
            for (const auto& e : entries)
                if (e.spent_on == key) sum += e.hours;
            // Rounding comes before the comparison, so a sum of 7.999 counts as 8 and
            // floating-point residue does not create a short day. With 8 expected and 6.5 logged,
            // 1.5 is missing.
            const double logged = round2(sum);
            if (expected > logged) return ShortDay{d, logged, round2(expected - logged)};
            return std::nullopt;
        });
}

std::string format_hours(double hours, bool polish) {
    std::string s = fmt::format("{:.2f}", round2(hours));
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above before it reaches whole-number zeros: "10.00" becomes "10."
    // and then "10", not "1".
    if (s.back() == '.') s.pop_back();
    // A tiny negative value prints as "-0.00" and would otherwise keep its sign.
    if (s == "-0") s = "0";
    if (polish) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::vector<std::string> short_day_labels(const std::vector<ShortDay>& days, bool polish) {
    static const char* en[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                               "Friday", "Saturday", "Sunday"};
    static const char* pl[] = {"poniedziałek", "wtorek", "środa",    "czwartek",
                               "piątek",       "sobota", "niedziela"};
    return calendar::format_my_time_lines(days, [&](const ShortDay& d) {
        const unsigned index = date::weekday{sys_days{d.day}}.iso_encoding() - 1;
        return fmt::format("{} {} h", polish ? pl[index] : en[index],
                           format_hours(d.missing, polish));
    });
}

std::optional<Notice> my_time_notice(Kind kind, const std::vector<ShortDay>& days, bool polish) {
    if (days.empty()) return std::nullopt;
    Notice n;
    n.title = polish ? "Mój czas" : "My time";
    if (kind == Kind::end_of_day) {
        // The end_of_day text speaks of today and uses the first entry only, so that entry has to
        // be today's.
        const auto& d = days.front();
        const std::string logged = format_hours(d.logged, polish);
        const std::string expected = format_hours(d.logged + d.missing, polish);
        n.body = polish
                     ? fmt::format("Dziś wpisano {} h z {}. Uzupełnij Mój czas.", logged, expected)
                     : fmt::format("{} h of {} logged today. Fill in My time.", logged, expected);
    } else {
        const std::string list = fmt::format("{}", fmt::join(short_day_labels(days, polish), ", "));
        n.body = polish ? fmt::format("Brakuje czasu: {}.", list)
                        : fmt::format("Time missing: {}.", list);
    }
    return n;
}

}  // namespace qo_core::my_time
