// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/calendar/calendar.h"
#include "qo_core/calendar/my_time.h"

namespace qo_core::my_time {
namespace {

using namespace std::chrono_literals;
using date::March;

// 2026-03-04 is a Wednesday.
constexpr Date wednesday{date::year{2026}, March, date::day{4}};

LocalDateTime at(Date d, std::chrono::minutes time) {
    return LocalDateTime{date::local_days{d}.time_since_epoch() + time};
}

records::TimeEntry entry(const char* day, double hours) {
    records::TimeEntry e;
    e.spent_on = day;
    e.hours = hours;
    return e;
}

class MyTime : public ::testing::Test {
protected:
    void SetUp() override { calendar::install_calendar(calendar::Calendar{}); }
    void TearDown() override { calendar::install_calendar(calendar::Calendar{}); }
};

TEST_F(MyTime, WhichChecksApplyAndAreDue) {
    records::ReminderSettings s;  // on, 16:30
    EXPECT_TRUE(my_time_check(at(wednesday, 8h + 59min), s).empty());
    EXPECT_EQ(my_time_check(at(wednesday, 9h), s), std::vector<Kind>{Kind::gaps});
    EXPECT_EQ(my_time_due_slot(at(wednesday, 9h), s, {}), Kind::gaps);
    EXPECT_EQ(my_time_due_slot(at(wednesday, 9h), s, Sent{wednesday, std::nullopt}), std::nullopt);

    const Sent gaps_done{wednesday, std::nullopt};
    EXPECT_EQ(my_time_due_slot(at(wednesday, 16h + 30min), s, gaps_done), Kind::end_of_day);
    const Sent both{wednesday, at(wednesday, 16h + 30min)};
    EXPECT_EQ(my_time_due_slot(at(wednesday, 16h + 45min), s, both), std::nullopt);
    s.times = {"16:30", "17:00", "bad", "17:00x"};
    EXPECT_EQ(my_time_due_slot(at(wednesday, 17h), s, both), Kind::end_of_day);
    EXPECT_EQ(last_passed_time_slot(s, at(wednesday, 17h + 5min)), at(wednesday, 17h));

    const Date saturday{date::year{2026}, March, date::day{7}};
    EXPECT_TRUE(my_time_check(at(saturday, 17h), s).empty());
    calendar::Calendar off;
    off.days_off.kind = calendar::DaysOff::Kind::days;
    off.days_off.days = {wednesday};
    calendar::install_calendar(off);
    EXPECT_TRUE(my_time_check(at(wednesday, 17h), s).empty());
    s.on = false;
    calendar::install_calendar(calendar::Calendar{});
    EXPECT_TRUE(my_time_check(at(wednesday, 17h), s).empty());

    calendar::Calendar late;
    late.start = 10h;
    calendar::install_calendar(late);
    s.on = true;
    EXPECT_TRUE(my_time_check(at(wednesday, 9h + 30min), s).empty());
}

TEST_F(MyTime, DaysToCheck) {
    const Date monday{date::year{2026}, March, date::day{2}};
    const Date friday{date::year{2026}, date::February, date::day{27}};
    EXPECT_EQ(days_to_check(wednesday),
              (std::vector<Date>{monday, Date{date::year{2026}, March, date::day{3}}}));
    EXPECT_EQ(days_to_check(monday), std::vector<Date>{friday});
}

TEST_F(MyTime, UsualHoursAndShortDays) {
    const std::vector<records::TimeEntry> history{
        entry("2026-02-23", 6),   entry("2026-02-24", 3.5), entry("2026-02-24", 3.5),
        entry("2026-02-25", 7.5), entry("2026-02-26", 8),   entry("2026-02-27", 9),
        entry("2026-02-28", 12),  entry("nonsense", 40),    entry("2026-02-20", 0)};
    const Date monday{date::year{2026}, March, date::day{2}};
    EXPECT_EQ(hours_by_day(history, monday), 7.5);
    EXPECT_EQ(hours_by_day({history.begin(), history.begin() + 4}, monday), std::nullopt);

    const std::vector<records::TimeEntry> week{entry("2026-03-02", 6.5),
                                               entry("2026-03-04", 8.004)};
    const auto days = short_days(
        week, {monday, Date{date::year{2026}, March, date::day{3}}, wednesday}, wednesday, 8);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0], (ShortDay{monday, 6.5, 1.5}));
    EXPECT_EQ(days[1].missing, 8);
    auto n = my_time_notice(Kind::gaps, days, false);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "My time");
    EXPECT_EQ(n->body, "Time missing: Monday 1.5 h, Tuesday 8 h.");
    EXPECT_EQ(my_time_notice(Kind::gaps, days, true)->body,
              "Brakuje czasu: poniedziałek 1,5 h, wtorek 8 h.");
    EXPECT_EQ(my_time_notice(Kind::gaps, {}, false), std::nullopt);
}

TEST_F(MyTime, EndOfDayNoticeAndHourTexts) {
    const std::vector<ShortDay> today{{wednesday, 3.5, 4.5}};
    EXPECT_EQ(my_time_notice(Kind::end_of_day, today, false)->body,
              "3.5 h of 8 logged today. Fill in My time.");
    EXPECT_EQ(my_time_notice(Kind::end_of_day, today, true)->body,
              "Dziś wpisano 3,5 h z 8. Uzupełnij Mój czas.");
    EXPECT_EQ(my_time_notice(Kind::end_of_day, today, true)->title, "Mój czas");
    for (auto [v, text] : std::vector<std::pair<double, const char*>>{
             {8, "8"}, {7.50, "7.5"}, {2.25, "2.25"}, {0.125, "0.13"}, {0, "0"}}) {
        EXPECT_EQ(format_hours(v, false), text) << v;
    }
}

}  // namespace
}  // namespace qo_core::my_time
