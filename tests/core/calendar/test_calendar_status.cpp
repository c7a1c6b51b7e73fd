// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <string>

#include "qo_core/calendar/calendar.h"
#include "support/temp_dir.h"

namespace qo_core::calendar {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

Date d(std::string_view text) {
    return *records::parse_date(text);
}

CalendarFile stored(const TempDir& dir) {
    auto file = calendar_store::calendar_read(dir.path());
    EXPECT_TRUE(file.ok());
    return file.ok() ? *file : CalendarFile{};
}

TEST(CalendarStartUp, NewInstallationFollowsTheSystemRegion) {
    TempDir dir;
    ASSERT_TRUE(remember_default_holiday_calendar(dir.path(), false, locale_region("pl-PL")).ok());
    CalendarFile f = stored(dir);
    EXPECT_EQ(f.holidays, "country");
    EXPECT_EQ(f.country, "PL");
    install_calendar(load_calendar(dir.path(), "PL"));
    for (int year : {2024, 2031}) {
        date::year y{year};
        EXPECT_TRUE(is_day_off(*current_calendar(), y / 1 / 6));
    }
    EXPECT_TRUE(is_day_off(*current_calendar(), d("2026-04-06")));   // Easter Monday
    EXPECT_FALSE(is_day_off(*current_calendar(), d("2026-04-05")));  // Easter Sunday

    TempDir english;
    ASSERT_TRUE(remember_default_holiday_calendar(english.path(), false, locale_region("en")).ok());
    EXPECT_EQ(stored(english).holidays, "none");
    EXPECT_FALSE(is_day_off(load_calendar(english.path(), std::nullopt), d("2026-01-01")));
}

TEST(CalendarStartUp, EarlierInstallationKeepsAStoredChoice) {
    TempDir dir;
    ASSERT_TRUE(remember_default_holiday_calendar(dir.path(), true, "DE").ok());
    EXPECT_EQ(stored(dir).holidays, "pl");

    TempDir chosen;
    write_file(chosen / "calendar.json", R"({"holidays": "none", "extra": 1})");
    std::string before = read_file(chosen / "calendar.json");
    ASSERT_TRUE(remember_default_holiday_calendar(chosen.path(), true, "PL").ok());
    ASSERT_TRUE(remember_default_holiday_calendar(chosen.path(), false, "PL").ok());
    EXPECT_EQ(read_file(chosen / "calendar.json"), before);
}

TEST(CalendarChoice, StoredWithItsSideEffects) {
    TempDir dir;
    write_file(dir / "calendar.json",
               R"({"holidays": "pl", "country": "DE", "holidaysFailedOn": "2025-03-01",)"
               R"( "holidaysFailedAt": "2025-03-01T10:00:00Z"})");
    ASSERT_TRUE(set_holiday_choice(dir.path(), "days").ok());
    CalendarFile f = stored(dir);
    EXPECT_EQ(f.holidays, "days");
    EXPECT_EQ(f.country, "PL");
    EXPECT_FALSE(f.holidays_failed_on);
    ASSERT_TRUE(set_holiday_choice(dir.path(), "country").ok());
    EXPECT_EQ(stored(dir).holidays, "pl");

    write_file(dir / "calendar.json", R"({"holidays": "days", "holidaysFailedOn": "2025-03-01"})");
    ASSERT_TRUE(set_holiday_choice(dir.path(), "none").ok());
    EXPECT_EQ(stored(dir).holidays_failed_on, d("2025-03-01"));

    for (auto bad : {"Country", "pl", ""}) {
        auto r = set_holiday_choice(dir.path(), bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "unknown holiday choice");
    }
    EXPECT_EQ(stored(dir).holidays, "none");
}

TEST(CalendarLoad, EasySourcesAndWorkingTime) {
    TempDir dir;
    write_file(dir / "calendar.json",
               R"({"holidays": "none", "zq": {"days": ["2025-03-12"], "name": "Office"},)"
               R"( "workingTime": {"hours": 7.5, "from": "2000-01-01T09:30:00"}})");
    Calendar c = load_calendar(dir.path(), "PL");
    EXPECT_TRUE(is_day_off(c, d("2025-03-12")));
    EXPECT_EQ(c.hours, 7.5);
    EXPECT_EQ(c.start, std::chrono::hours{9} + std::chrono::minutes{30});
    CalendarView v = calendar_status(dir.path(), "PL", d("2025-03-10"));
    EXPECT_EQ(v.choice, "none");
    EXPECT_TRUE(v.zq_active);
    EXPECT_EQ(v.zq_name, "Office");

    struct Row {
        const char* working_time;
        std::optional<double> hours;
        std::optional<int> start_minutes;
    };
    const Row rows[] = {
        {R"({"hours": 0, "from": "09:00"})", std::nullopt, 540},
        {R"({"hours": -2, "from": "09:00:00"})", std::nullopt, 540},
        {R"({"from": "8:05 extra"})", std::nullopt, 485},
        {R"({"hours": 6, "from": "nine"})", 6.0, std::nullopt},
        {R"({"from": "25:00"})", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        write_file(dir / "calendar.json",
                   std::string(R"({"workingTime": )") + row.working_time + "}");
        Calendar w = load_calendar(dir.path(), std::nullopt);
        EXPECT_EQ(w.hours, row.hours) << row.working_time;
        std::optional<std::chrono::minutes> start;
        if (row.start_minutes) start = std::chrono::minutes{*row.start_minutes};
        EXPECT_EQ(w.start, start) << row.working_time;
    }

    write_file(dir / "calendar.json", "{not json");
    EXPECT_EQ(load_calendar(dir.path(), "PL").days_off.code, "PL");
    EXPECT_EQ(easy8_calendar_fetched_on(dir.path()), std::nullopt);
}

TEST(CalendarView, CountryDownloadStates) {
    TempDir dir;
    write_file(dir / "calendar.json", R"({
        "holidays": "country", "country": "DE", "region": "DE-BY", "days": ["2025-05-02", "2025-01-09"],
        "source": "office.ics", "icsUrl": "https://x/cal.ics",
        "public": {"country": "DE", "fetchedOn": "2025-01-02", "years": {
            "2025": [{"date": "2025-01-06", "counties": ["DE-BY", "DE-BW"]},
                     {"date": "2025-03-08", "counties": ["DE-BE"]},
                     {"date": "2025-10-03"}]}}})");
    CalendarView v = calendar_status(dir.path(), "PL", d("2025-06-01"));
    EXPECT_EQ(serialize_calendar_view(v),
              R"({"choice":"country","source":"office.ics","count":2,"last":"2025-05-02",)"
              R"("zqActive":false,"zqName":null,"country":"DE","region":"DE-BY",)"
              R"("regions":["DE-BE","DE-BW","DE-BY"],"publicCount":2,"publicStatus":"ready",)"
              R"("icsUrl":"https://x/cal.ics"})");
    CalendarView next_year = calendar_status(dir.path(), "PL", d("2026-06-01"));
    EXPECT_EQ(next_year.public_status, "pending");
    EXPECT_EQ(next_year.public_count, 0u);  // no fallback outside PL

    write_file(dir / "calendar.json",
               R"({"holidays": "country", "country": "AT", "public": {"country": "DE",)"
               R"( "fetchedOn": "2025-01-02", "years": {"2025": []}}})");
    v = calendar_status(dir.path(), std::nullopt, d("2025-06-01"));
    EXPECT_TRUE(v.regions.empty());
    EXPECT_EQ(v.public_status, "pending");

    write_file(dir / "calendar.json",
               R"({"holidays": "pl", "public": {"country": "PL", "fetchedOn": "2025-01-02",)"
               R"( "unsupported": true, "years": {}}})");
    v = calendar_status(dir.path(), std::nullopt, d("2025-06-01"));
    EXPECT_EQ(v.country, "PL");
    EXPECT_EQ(v.public_status, "unsupported");
    EXPECT_EQ(v.public_count, 12u);

    write_file(dir / "calendar.json", R"({"holidays": "country"})");
    v = calendar_status(dir.path(), std::nullopt, d("2025-06-01"));
    EXPECT_EQ(v.choice, "country");
    EXPECT_EQ(v.public_status, "pending");
    EXPECT_EQ(v.country, std::nullopt);

    TempDir empty;
    EXPECT_EQ(serialize_calendar_view(calendar_status(empty.path(), std::nullopt, d("2025-06-01"))),
              R"({"choice":"none","source":null,"count":0,"last":null,"zqActive":false,)"
              R"("zqName":null,"country":null,"region":null,"regions":[],"publicCount":0,)"
              R"("publicStatus":null,"icsUrl":null})");
}

TEST(CalendarRefresh, EasyCalendarAndWorkingTimeSaves) {
    TempDir dir;
    ASSERT_TRUE(save_easy8_calendar(dir.path(), std::vector<Date>{d("2025-03-12")}, "Office",
                                    d("2025-03-10"))
                    .ok());
    ASSERT_TRUE(save_easy8_calendar(dir.path(), std::nullopt, std::nullopt, d("2025-03-11")).ok());
    CalendarFile f = stored(dir);
    ASSERT_TRUE(f.zq);
    EXPECT_EQ(f.zq->days, std::vector<Date>{d("2025-03-12")});
    EXPECT_EQ(f.zq->name, "Office");
    EXPECT_EQ(easy8_calendar_fetched_on(dir.path()), d("2025-03-11"));

    ASSERT_TRUE(save_working_time(dir.path(), 7.0, std::nullopt).ok());
    EXPECT_EQ(stored(dir).working_time, (records::WorkingFile{7.0, std::nullopt}));
    ASSERT_TRUE(save_working_time(dir.path(), std::nullopt, std::nullopt).ok());
    EXPECT_FALSE(stored(dir).working_time);
}

}  // namespace
}  // namespace qo_core::calendar
