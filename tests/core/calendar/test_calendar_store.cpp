// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qo_core/calendar/calendar_store.h"
#include "support/temp_dir.h"

namespace qo_core::calendar_store {

namespace {

Date day(const char* t) {
    return *records::parse_date(t);
}

CalendarFile read(const qo_test::TempDir& dir) {
    return *calendar_read(dir.path());
}

long mtime_ns(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec * 1'000'000'000L + st.st_mtim.tv_nsec;
}

}  // namespace

TEST(CalendarFileForm, WritesOnlyPresentMembersInOrderAndKeepsUnknownKeys) {
    auto f = records::calendar_file_from_json(R"({
        "zz":1, "workingTime":{}, "zq":{"x":1}, "holidays":"none", "days":[], "aa":{"b":1,"a":2},
        "public":{"country":"DE","fetchedOn":"2025-01-02","years":{"2026":[],"2025":[
            {"date":"2025-01-01"},{"date":"2025-03-08","counties":["DE-BE"]}]}},
        "holidaysFailedAt":"2025-03-01T10:00:00+01:00","workingTime2":null})");
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(records::serialize_calendar_file(*f), R"({
  "holidays": "none",
  "zq": {
    "days": []
  },
  "workingTime": {},
  "public": {
    "country": "DE",
    "fetchedOn": "2025-01-02",
    "unsupported": false,
    "years": {
      "2025": [
        {
          "date": "2025-01-01"
        },
        {
          "date": "2025-03-08",
          "counties": [
            "DE-BE"
          ]
        }
      ],
      "2026": []
    }
  },
  "holidaysFailedAt": "2025-03-01T09:00:00Z",
  "aa": {
    "a": 2,
    "b": 1
  },
  "workingTime2": null,
  "zz": 1
})");
    EXPECT_EQ(records::serialize_calendar_file({}), "{}");
    auto hours = records::calendar_file_from_json(R"({"workingTime":[8,"08:00"]})");
    ASSERT_TRUE(hours.ok());
    EXPECT_NE(records::serialize_calendar_file(*hours).find("\"hours\": 8.0"), std::string::npos);
}

TEST(CalendarFileForm, UnreadableFiles) {
    for (const char* bad : {R"({"days":null})", R"({"countries":null})", R"({"zq":{"days":null}})",
                            R"({"public":{"country":"DE"}})",
                            R"({"public":{"country":"DE",)"
                            R"("fetchedOn":"2025-01-01","years":{"abc":[]}}})",
                            R"({"public":{"country":"DE","fetchedOn":"2025-01-01",)"
                            R"("years":{"2025.5":[]}}})",
                            R"({"source":"a","source":"b"})", R"({"days":["2025-02-30"]})", R"([])",
                            R"({} x)", "\xEF\xBB\xBF{}"}) {
        EXPECT_FALSE(records::calendar_file_from_json(bad).ok()) << bad;
    }
}

TEST(CalendarStore, UnchangedRecordIsNotWritten) {
    qo_test::TempDir dir;
    ASSERT_TRUE(calendar_update_server_change(dir.path()).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "calendar.json"));
    ASSERT_TRUE(calendar_update_choice(dir.path(), "none").ok());
    const auto before = mtime_ns(dir / "calendar.json");
    ASSERT_TRUE(calendar_update_choice(dir.path(), "none").ok());
    ASSERT_TRUE(calendar_update_default_country(dir.path(), "pl").ok());
    EXPECT_EQ(mtime_ns(dir / "calendar.json"), before);
}

TEST(CalendarStore, CountryAndChoice) {
    qo_test::TempDir dir;
    struct Case {
        const char* code;
        std::optional<std::string> region;
        const char* holidays;
        std::optional<std::string> kept_region;
    };
    const Case cases[] = {
        {"PL", std::nullopt, "pl", std::nullopt},
        {"PL", "PL-14", "country", "PL-14"},
        {"PL", "DE-BY", "pl", std::nullopt},
        {"DE", "DE-BY", "country", "DE-BY"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(calendar_update_download(
                        dir.path(), *records::parse_offset_time("2025-03-01T00:30:00+01:00"))
                        .ok());
        EXPECT_EQ(read(dir).holidays_failed_on, day("2025-03-01"));
        ASSERT_TRUE(calendar_update_country(dir.path(), c.code, c.region).ok());
        auto f = read(dir);
        EXPECT_EQ(f.holidays, c.holidays) << c.code;
        EXPECT_EQ(f.region, c.kept_region) << c.code;
        EXPECT_FALSE(f.holidays_failed_at);
    }
    ASSERT_TRUE(calendar_update_country(dir.path(), "PL", std::nullopt).ok());
    ASSERT_TRUE(
        calendar_update_download(dir.path(), *records::parse_offset_time("2025-03-01T10:00:00Z"))
            .ok());
    ASSERT_TRUE(calendar_update_choice(dir.path(), "none").ok());
    EXPECT_TRUE(read(dir).holidays_failed_at);  // "none" keeps the failure marks
    ASSERT_TRUE(calendar_update_choice(dir.path(), "days").ok());
    EXPECT_EQ(read(dir).holidays, "days");
    EXPECT_FALSE(read(dir).holidays_failed_at);
    ASSERT_TRUE(calendar_update_choice(dir.path(), "country").ok());
    EXPECT_EQ(read(dir).holidays, "pl");
    EXPECT_EQ(read(dir).country, "PL");
}

TEST(CalendarStore, DownloadsApplyOnlyWhileStillChosen) {
    qo_test::TempDir dir;
    ASSERT_TRUE(calendar_update_ics_link(dir.path(), {day("2025-05-01")}, "https://a/x.ics", "a",
                                         "https://a/x.ics", false, day("2025-04-01"))
                    .ok());
    ASSERT_TRUE(calendar_update_import_ics(dir.path(), {day("2025-06-01")}, "file.ics").ok());
    ASSERT_TRUE(calendar_update_ics_link(dir.path(), {day("2025-07-01")}, "https://a/x.ics", "a",
                                         "https://a/x.ics", true, day("2025-04-02"))
                    .ok());
    auto f = read(dir);
    EXPECT_EQ(f.days, std::vector<Date>{day("2025-06-01")});
    EXPECT_EQ(f.source, "file.ics");
    EXPECT_FALSE(f.ics_url);

    ASSERT_TRUE(calendar_update_default_country(dir.path(), "pl").ok());
    ASSERT_TRUE(calendar_update_choice(dir.path(), "country").ok());  // country unset: "country"
    records::PublicFile de{"DE", day("2025-01-01"), false, {}};
    ASSERT_TRUE(calendar_update_downloads(dir.path(), de, "DE").ok());
    EXPECT_FALSE(read(dir).public_holidays);
    ASSERT_TRUE(calendar_update_country(dir.path(), "DE", std::nullopt).ok());
    ASSERT_TRUE(calendar_update_downloads(dir.path(), de, "de").ok());
    EXPECT_FALSE(read(dir).public_holidays);
    ASSERT_TRUE(calendar_update_downloads(dir.path(), de, "DE").ok());
    EXPECT_EQ(read(dir).public_holidays, de);
}

TEST(CalendarStore, RefreshesServerChangeAndStartDefaults) {
    qo_test::TempDir dir;
    ASSERT_TRUE(calendar_update_locale_country(dir.path(), std::nullopt).ok());
    EXPECT_EQ(read(dir).holidays, "none");
    ASSERT_TRUE(calendar_update_locale_country(dir.path(), "DE").ok());
    EXPECT_EQ(read(dir).holidays, "none");

    ASSERT_TRUE(calendar_update_on_refresh(dir.path(), std::vector<Date>{day("2025-12-24")}, "Cal",
                                           day("2025-01-01"))
                    .ok());
    ASSERT_TRUE(
        calendar_update_on_refresh(dir.path(), std::nullopt, std::nullopt, day("2025-01-02")).ok());
    auto zq = read(dir).zq;
    ASSERT_TRUE(zq);
    EXPECT_EQ(zq->days, std::vector<Date>{day("2025-12-24")});
    EXPECT_EQ(zq->name, "Cal");
    EXPECT_EQ(zq->fetched_on, day("2025-01-02"));

    ASSERT_TRUE(calendar_update_on_refresh_2(dir.path(), 7.5, std::nullopt).ok());
    EXPECT_EQ(read(dir).working_time, (records::WorkingFile{7.5, std::nullopt}));
    ASSERT_TRUE(calendar_update_on_refresh_2(dir.path(), std::nullopt, std::nullopt).ok());
    EXPECT_FALSE(read(dir).working_time);
    ASSERT_TRUE(calendar_update_on_refresh_2(dir.path(), 8.0, "08:00").ok());

    auto text = qo_test::read_file(dir / "calendar.json");
    qo_test::write_file(dir / "calendar.json", text.substr(0, text.size() - 1) + ",\"team\":[1]}");
    ASSERT_TRUE(calendar_update_server_change(dir.path()).ok());
    auto f = read(dir);
    EXPECT_FALSE(f.zq);
    EXPECT_FALSE(f.working_time);
    EXPECT_EQ(f.holidays, "none");
    EXPECT_EQ(f.unknown, (json::UnknownKeys{{"team", json::Value::array({1})}}));
}

TEST(CalendarStore, UnreadableFileIsSetAsideOnlyByAnUpdate) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "calendar.json", R"({"days":null})");
    EXPECT_EQ(read(dir), CalendarFile{});
    EXPECT_TRUE(std::filesystem::exists(dir / "calendar.json"));
    ASSERT_TRUE(calendar_update_server_change(dir.path()).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "calendar.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "calendar.json.bad"));
}

TEST(CalendarStore, ForgettingTheServerResetsTheCalendarsServerPart) {
    qo_test::TempDir tmp;
    qo_test::write_file(
        tmp / "calendar.json",
        R"({"holidays":"country","country":"DE","zq":{"fetchedOn":"2026-12-01","days":["2026-12-24"]},"workingTime":{"hours":8.0},"extra":1})");
    qo_test::write_file(tmp / "habits.json", "{}");
    ASSERT_TRUE(forget_server_stores(tmp.path()).ok());
    const std::string calendar = qo_test::read_file(tmp / "calendar.json");
    EXPECT_EQ(calendar.find("zq"), std::string::npos) << calendar;
    EXPECT_EQ(calendar.find("workingTime"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("\"country\": \"DE\""), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("\"extra\": 1"), std::string::npos) << calendar;
    EXPECT_FALSE(std::filesystem::exists(tmp / "habits.json"));

    ASSERT_TRUE(forget_server_stores(tmp / "missing").ok());
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
}

}  // namespace qo_core::calendar_store
