// SPDX-License-Identifier: MIT
// test-label: unit
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qo_core/calendar/calendar.h"

namespace qo_core::calendar {
namespace {

using namespace date::literals;
using records::PublicDay;

// Pins down which dates count as days off and how working days are counted, listed and stepped
// through. Tests build a DaysOff rule by hand or resolve one from a stored CalendarFile, wrap it
// in a Calendar, and either pass that to the rule checks or install it with install_calendar. The
// installed calendar is shared state read by the working-day functions, which take no calendar
// argument, so a test installs its own before calling them. Local dates come from a separate
// conversion of UTC instants through a time zone.
Date d(std::string_view text) {
    return *records::parse_date(text);
}

Calendar with(DaysOff off, std::optional<double> hours = std::nullopt) {
    return Calendar{hours, std::move(off), std::nullopt};
}

DaysOff kind(DaysOff::Kind k) {
    DaysOff off;
    off.kind = k;
    return off;
}

// Leaves years and dates empty, so no year counts as downloaded: for PL the built-in holidays then
// apply throughout, for other codes no holiday does.
DaysOff country(std::string code) {
    DaysOff off = kind(DaysOff::Kind::country);
    off.code = std::move(code);
    return off;
}

// Rows cover fixed feasts, feasts that move with Easter, and the change in 24 December, which is
// no holiday in 2024 and is one in 2025. Easter and Pentecost Sunday are expected as false: they
// are days off as Sundays, not through this rule.
TEST(PolishHolidays, TableOfYears) {
    struct Row {
        const char* date;
        bool holiday;
    };
    const Row rows[] = {
        {"2024-01-01", true},  {"2024-01-06", true},  {"2024-03-31", false},  // Easter Sunday
        {"2024-04-01", true},  {"2024-05-01", true},  {"2024-05-03", true},  {"2024-05-30", true},
        {"2024-08-15", true},  {"2024-11-01", true},  {"2024-11-11", true},  {"2024-12-24", false},
        {"2024-12-25", true},  {"2024-12-26", true},  {"2025-04-20", false}, {"2025-04-21", true},
        {"2025-06-08", false},  // Pentecost Sunday
        {"2025-06-19", true},  {"2025-12-24", true},  {"2026-04-06", true},  {"2026-06-04", true},
        {"2027-03-29", true},  {"2038-04-26", true},  {"2000-04-24", true},  {"1900-04-16", true},
        {"2025-01-02", false}, {"2025-04-22", false},
    };
    for (const auto& row : rows) EXPECT_EQ(is_polish_holiday(d(row.date)), row.holiday) << row.date;

    Calendar polish = with(kind(DaysOff::Kind::polish_default));
    for (int year : {2024, 2025}) {
        date::year y{year};
        // Both ends are included. 2025 has one more entry than 2024, 12 against 11, because of 24
        // December; Saturdays and Sundays that are no holiday are not collected.
        auto all = collect_days_off_in_range(polish, y / 1 / 1, y / 12 / 31);
        EXPECT_EQ(all.size(), year == 2024 ? 11u : 12u) << year;
    }
    // Far years still form Easter; the range ends do not trip the computus.
    EXPECT_FALSE(is_polish_holiday(date::year::max() / 12 / 23));
    EXPECT_TRUE(is_polish_holiday(date::year::min() / 1 / 1));
}

TEST(DaysOffRule, EachVariant) {
    EXPECT_FALSE(is_day_off(with(kind(DaysOff::Kind::none)), d("2025-01-01")));

    DaysOff days = kind(DaysOff::Kind::days);
    days.days = {d("2025-03-08")};
    EXPECT_TRUE(is_day_off(with(days), d("2025-03-08")));
    EXPECT_FALSE(is_day_off(with(days), d("2025-01-01")));

    // A stored year follows the download only; other years fall back for PL alone.
    DaysOff de = country("DE");
    // Listing 2025 in years makes the stored dates the full answer for that year. 2026 is not
    // listed and DE has no built-in rule, so even 3 October and 1 January 2026 come out as
    // ordinary days.
    de.years = {2025};
    de.dates = {d("2025-10-03")};
    EXPECT_TRUE(is_day_off(with(de), d("2025-10-03")));
    EXPECT_FALSE(is_day_off(with(de), d("2025-01-06")));
    EXPECT_FALSE(is_day_off(with(de), d("2026-10-03")));
    EXPECT_FALSE(is_day_off(with(de), d("2026-01-01")));

    DaysOff pl = country("PL");
    pl.years = {2025, 2026};
    pl.dates = {d("2025-01-01")};
    EXPECT_FALSE(is_day_off(with(pl), d("2025-01-06")));  // stored year without that holiday
    EXPECT_TRUE(is_day_off(with(pl), d("2027-01-06")));   // built-in rule
}

TEST(DaysOffRule, ResolvedFromTheStoredChoice) {
    CalendarFile file;
    // With nothing stored, the system region decides: PL gives the Polish rule, no region gives no
    // days off.
    EXPECT_EQ(resolve_days_off(file, "PL"), country("PL"));
    EXPECT_EQ(resolve_days_off(file, std::nullopt).kind, DaysOff::Kind::none);

    file.holidays = "none";
    EXPECT_EQ(resolve_days_off(file, "PL").kind, DaysOff::Kind::none);

    file.holidays = "days";
    // The file holds a list and the rule a set, so the repeated date collapses to one.
    file.days = {d("2025-05-02"), d("2025-05-02")};
    EXPECT_EQ(resolve_days_off(file, "PL").days, std::set<Date>{d("2025-05-02")});

    file.holidays = "country";  // no country stored: the default
    EXPECT_EQ(resolve_days_off(file, "de").code, "DE");

    file.country = "DE";
    file.region = "DE-BY";
    PublicFile download{"DE", d("2025-01-02"), false, {}};
    // Counties decide who gets a day: no value means the whole country, a list means just the
    // regions named, and an empty list matches no region. For DE-BY that keeps 6 January and 3
    // October and drops 8 March and 1 November.
    download.years[2025] = {
        PublicDay{d("2025-01-06"), std::vector<std::string>{"DE-BY", "DE-BW"}},
        PublicDay{d("2025-03-08"), std::vector<std::string>{"DE-BE"}},
        PublicDay{d("2025-10-03"), std::nullopt},
        PublicDay{d("2025-11-01"), std::vector<std::string>{}},
    };
    // An empty year is still a downloaded year; it must appear in years so that a missing holiday
    // is not mistaken for missing data.
    download.years[2026] = {};
    file.public_holidays = download;
    DaysOff off = resolve_days_off(file, std::nullopt);
    EXPECT_EQ(off.code, "DE");
    EXPECT_EQ(off.region, "DE-BY");
    EXPECT_EQ(off.dates, (std::set<Date>{d("2025-01-06"), d("2025-10-03")}));
    EXPECT_EQ(off.years, (std::set<std::int32_t>{2025, 2026}));

    file.region.reset();
    EXPECT_EQ(resolve_days_off(file, std::nullopt).dates, std::set<Date>{d("2025-10-03")});

    file.country = "AT";  // the download is for another country
    // The download is still for DE. Neither its dates nor its years may carry over, or AT would be
    // judged by German holidays.
    off = resolve_days_off(file, std::nullopt);
    EXPECT_EQ(off.code, "AT");
    EXPECT_TRUE(off.dates.empty());
    EXPECT_TRUE(off.years.empty());

    file.holidays = "pl";
    EXPECT_EQ(resolve_days_off(file, std::nullopt).code, "PL");
    file.holidays = "weird";
    EXPECT_EQ(resolve_days_off(file, "PL").code, "PL");
}

TEST(DaysOffRule, DefaultFromTheSystemRegion) {
    EXPECT_EQ(default_days_off("pl"), country("PL"));
    EXPECT_EQ(default_days_off("PL"), country("PL"));
    // A usable region is two letters; a numeric area code, three letters, an empty string and a
    // lone letter give no days off rather than a guessed country.
    for (auto region : {"419", "PLX", "", "P"})
        EXPECT_EQ(default_days_off(std::string(region)).kind, DaysOff::Kind::none) << region;
    EXPECT_EQ(locale_region("pl-PL"), "PL");
    EXPECT_EQ(locale_region("zh_Hant_TW"), "TW");
    EXPECT_EQ(locale_region("es-419"), "419");
    EXPECT_EQ(locale_region("en"), std::nullopt);
}

TEST(WorkingDays, UnderThePolishRule) {
    install_calendar(with(country("PL")));
    EXPECT_EQ(next_working_day(d("2025-03-07")), d("2025-03-10"));  // Friday to Monday
    // Wednesday 24 December 2025 is followed by two holidays and a weekend, so the next working
    // day is Monday the 29th. From the 23rd the 24th is skipped as well, which puts the second
    // working day on the 30th.
    EXPECT_EQ(next_working_day(d("2025-12-24")), d("2025-12-29"));
    EXPECT_EQ(second_working_day(d("2025-12-23")), d("2025-12-30"));
    EXPECT_EQ(working_day_on_or_before(d("2025-03-08")), d("2025-03-07"));
    EXPECT_EQ(working_day_on_or_before(d("2025-03-05")), d("2025-03-05"));
    EXPECT_EQ(working_day_on_or_before(d("2025-05-04")), d("2025-05-02"));  // 3 May a Saturday
    EXPECT_EQ(working_day_on_or_before(d("2026-01-04")), d("2026-01-02"));
    EXPECT_FALSE(is_working_day(d("2025-11-11")));
    EXPECT_TRUE(is_working_day(d("2025-11-12")));

    // The count leaves out the first date and takes in the last: from Friday to Monday it is 1,
    // and an equal or reversed pair gives 0.
    EXPECT_EQ(count_working_days(d("2025-03-07"), d("2025-03-10")), 1);
    EXPECT_EQ(count_working_days(d("2025-03-07"), d("2025-03-07")), 0);
    EXPECT_EQ(count_working_days(d("2025-03-07"), d("2025-03-01")), 0);
    EXPECT_EQ(count_working_days(d("2025-12-31"), d("2026-01-02")), 1);
    // 10 to 14 March has five working days; excluding the 11th leaves 4, and the 15th lies past
    // the end, so it must not be subtracted.
    EXPECT_EQ(count_working_days_excluding(d("2025-03-09"), d("2025-03-14"),
                                           {d("2025-03-11"), d("2025-03-15")}),
              4);

    auto near = off_days_near(d("2025-06-01"));
    EXPECT_EQ(near.front(), "2024-05-01");  // 400 days back is 27 April 2024
    EXPECT_NE(std::find(near.begin(), near.end(), "2025-04-21"), near.end());
    EXPECT_EQ(std::find(near.begin(), near.end(), "2025-05-31"), near.end());
    EXPECT_EQ(near.back(), "2026-06-04");
}

// Working days and days off counted by range agree with asking day by day, under each rule
// and across year ends, a stored year beside a built-in one, and a stored date that is no date.
TEST(WorkingDays, RangesAgreeWithTheDayByDayRule) {
    DaysOff days = kind(DaysOff::Kind::days);
    days.days = {d("2025-12-24"), d("2025-12-27"), d("2026-01-02"), date::year{2026} / 2 / 30};
    DaysOff pl = country("PL");
    pl.years = {2026};
    pl.dates = {d("2026-01-01"), d("2026-05-04")};
    DaysOff de = country("DE");
    de.years = {2025};
    de.dates = {d("2025-10-03"), d("2025-12-25")};
    const DaysOff rules[] = {kind(DaysOff::Kind::none), kind(DaysOff::Kind::polish_default), days,
                             pl, de};
    // Subtracting these one by one from a range count would go wrong: 30 December is repeated, 1
    // January is a holiday under some of the rules, and 10 January is a Saturday.
    const std::vector<Date> excluded = {d("2025-12-30"), d("2025-12-30"), d("2026-01-01"),
                                        d("2026-01-05"), d("2026-01-10")};
    for (const DaysOff& rule : rules) {
        const Calendar calendar = with(rule);
        install_calendar(calendar);
        for (int from = -9; from < 8; ++from) {
            for (int span : {-1, 0, 1, 2, 5, 6, 7, 8, 13, 40, 200, 400}) {
                const date::sys_days a = date::sys_days{d("2025-12-28")} + date::days{from};
                const date::sys_days b = a + date::days{span};
                std::int64_t working = 0, working_excluded = 0;
                std::vector<Date> off;
                for (date::sys_days x = a; x <= b; x += date::days{1}) {
                    if (is_day_off(calendar, Date{x})) off.emplace_back(x);
                    // The days-off list includes the start date but the counts do not, so the
                    // start is skipped here, after the days-off check.
                    if (x == a || !is_working_day(Date{x})) continue;
                    ++working;
                    if (std::find(excluded.begin(), excluded.end(), Date{x}) == excluded.end())
                        ++working_excluded;
                }
                const auto at = records::date_text(Date{a}) + " +" + std::to_string(span);
                EXPECT_EQ(count_working_days(Date{a}, Date{b}), working) << at;
                EXPECT_EQ(count_working_days_excluding(Date{a}, Date{b}, excluded),
                          working_excluded)
                    << at;
                EXPECT_EQ(collect_days_off_in_range(calendar, Date{a}, Date{b}), off) << at;
            }
        }
    }
}

TEST(WorkingDays, DueDatesNearToday) {
    install_calendar(with(kind(DaysOff::Kind::none)));
    Date friday = d("2025-03-07");
    struct Row {
        const char* due;
        bool near;
    };
    const Row rows[] = {{"2025-03-08", true},  {"2025-03-09", true},  {"2025-03-10", true},
                        {"2025-03-11", false}, {"2025-03-06", false}, {"2025-03-07", true}};
    // Near means from today up to the next working day: from Friday the 7th that reaches Monday
    // the 10th, but not Tuesday, and not the day before.
    for (const auto& row : rows) EXPECT_EQ(is_due_near(d(row.due), friday), row.near) << row.due;
    EXPECT_TRUE(off_days_near(friday).empty());
}

TEST(WorkingDays, ListsAndHours) {
    DaysOff days = kind(DaysOff::Kind::days);
    days.days = {d("2025-03-12"), d("2025-03-15")};
    install_calendar(with(days));
    EXPECT_EQ(
        list_working_days_between(d("2025-03-10"), d("2025-03-17")),
        (std::vector<Date>{d("2025-03-10"), d("2025-03-11"), d("2025-03-13"), d("2025-03-14")}));
    EXPECT_TRUE(list_working_days_between(d("2025-03-10"), d("2025-03-10")).empty());
    // The result runs backwards from the given date: from Sunday the 16th it passes over the
    // weekend and the stored 12th. The given date itself counts when it is a working day, as the
    // next check shows.
    EXPECT_EQ(list_working_days_before(d("2025-03-16"), 3),
              (std::vector<Date>{d("2025-03-14"), d("2025-03-13"), d("2025-03-11")}));
    EXPECT_EQ(list_working_days_before(d("2025-03-11"), 1), std::vector<Date>{d("2025-03-11")});
    // A stored Saturday is listed as a day off; ordinary weekends are not.
    EXPECT_EQ(off_days_near(d("2025-03-13")),
              (std::vector<std::string>{"2025-03-12", "2025-03-15"}));
    EXPECT_EQ(working_hours_per_day(), 8.0);
    install_calendar(with(days, 7.5));
    EXPECT_EQ(working_hours_per_day(), 7.5);
}

TEST(WorkingDays, ToleratesTheEndsOfTheDateRange) {
    install_calendar(with(kind(DaysOff::Kind::none)));
    Date last = date::year::max() / 12 / 31;
    EXPECT_EQ(next_working_day(last), last);
    Date first = date::year::min() / 1 / 1;
    EXPECT_EQ(working_day_on_or_before(first), first);
    EXPECT_TRUE(off_days_near(first).empty());
    // The range has no earlier date to step to, so the list holds this one date if it falls on
    // Monday to Friday and is empty otherwise.
    EXPECT_EQ(list_working_days_before(first, 5).size(),
              date::weekday{date::sys_days{first}}.iso_encoding() <= 5 ? 1u : 0u);
}

TEST(WorkingDays, LocalDateAcrossWarsawClockChanges) {
    const date::time_zone* warsaw = date::locate_zone("Europe/Warsaw");
    using std::chrono::system_clock;
    // "YYYY-MM-DDTHH:MM:SSZ"
    auto at = [](std::string_view utc) {
        auto num = [&](std::size_t pos) { return std::stoi(std::string(utc.substr(pos, 2))); };
        return system_clock::time_point(
            date::sys_days{d(utc.substr(0, 10))} + std::chrono::hours{num(11)} +
            std::chrono::minutes{num(14)} + std::chrono::seconds{num(17)});
    };
    // Spring forward on Sunday 30 March 2025, fall back on Sunday 26 October 2025.
    EXPECT_EQ(local_date(at("2025-03-29T22:59:59Z"), warsaw), d("2025-03-29"));
    // Local midnight is 23:00 UTC at +01:00 and 22:00 UTC at +02:00, so 30 March lasts 23 hours,
    // from 23:00 to 22:00 UTC, and 26 October lasts 25.
    EXPECT_EQ(local_date(at("2025-03-29T23:00:00Z"), warsaw), d("2025-03-30"));
    EXPECT_EQ(local_date(at("2025-03-30T21:59:59Z"), warsaw), d("2025-03-30"));
    EXPECT_EQ(local_date(at("2025-03-30T22:00:00Z"), warsaw), d("2025-03-31"));
    EXPECT_EQ(local_date(at("2025-10-25T22:00:00Z"), warsaw), d("2025-10-26"));
    EXPECT_EQ(local_date(at("2025-10-26T22:59:59Z"), warsaw), d("2025-10-26"));
    EXPECT_EQ(local_date(at("2025-10-26T23:00:00Z"), warsaw), d("2025-10-27"));

    install_calendar(with(country("PL")));
    Date monday = local_date(at("2025-03-30T22:30:00Z"), warsaw);
    EXPECT_EQ(count_working_days(d("2025-03-28"), monday), 1);
    EXPECT_TRUE(is_due_near(d("2025-03-29"), d("2025-03-28")));
    EXPECT_EQ(count_working_days(d("2025-10-24"), local_date(at("2025-10-26T23:30:00Z"), warsaw)),
              1);
    EXPECT_EQ(list_working_days_between(d("2025-03-28"), d("2025-04-01")).size(), 2u);
}

TEST(MyTimeLists, FiltersAndOrder) {
    install_calendar(with(kind(DaysOff::Kind::none)));
    std::set<Date> set{d("2024-02-05"), d("2024-02-06"), d("2026-04-10"), d("2026-04-11")};
    EXPECT_EQ(
        collect_date_set(set, d("2024-02-05"), d("2026-04-15")),
        (std::vector<Date>{d("2024-02-05"), d("2024-02-06"), d("2026-04-10"), d("2026-04-11")}));
    EXPECT_EQ(collect_date_set(set, d("2024-02-06"), d("2026-04-10")).size(), 2u);

    std::map<Date, double> totals;
    // Values equal their index, with zeros at 10, 20 and 30. Reading back from the newest date and
    // skipping zeros gives 29 to 21, 19 to 11, then 9 and 8: twenty values.
    for (int i = 1; i <= 30; ++i)
        totals[Date{date::sys_days{d("2025-01-01")} + date::days{i}}] = i % 10 == 0 ? 0.0 : i;
    auto values = take_positive_values(totals, 20);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values.front(), 29.0);
    EXPECT_EQ(values.back(), 8.0);

    std::vector<Date> dates{d("2025-03-12"), d("2025-03-08"), d("2025-03-10"), d("2025-03-14")};
    // 8 March is a Saturday and 14 March lies after the given limit, so two of the four dates
    // remain.
    auto items = collect_working_day_items(dates, d("2025-03-12"), [](Date day) {
        return std::optional<ShortDay>(ShortDay{day, 1.0, 7.0});
    });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].day, d("2025-03-12"));
    EXPECT_EQ(items[1].day, d("2025-03-10"));
}

}  // namespace
}  // namespace qo_core::calendar
