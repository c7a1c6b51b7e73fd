// SPDX-License-Identifier: MIT
// test-label: store
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "qo_core/calendar/calendar_downloads.h"
#include "qo_core/calendar/calendar_store.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_core::calendar {
namespace {

using records::CalendarFile;
using std::chrono::seconds;

// Drives the calendar downloads and link subscriptions against a fake transport and a temporary
// directory, so no network is needed. A test typically writes calendar.json, registers replies by
// address, runs one step with a fixed clock or day, then checks the file as read back and the log
// of requests. That log is what shows freshness limits, pauses after a failure and refusals before
// a request, since these leave it unchanged. The transport is shared state, installed before and
// removed after each fixture test.
constexpr const char* k_base = "https://holidays.test/api/v3";

Date day(const char* t) {
    return *records::parse_date(t);
}

// Fixes the clock at 10:00 UTC on the given day; extra moves it by seconds, as needed for limits
// such as the one-hour pause. The offset keeps its default.
records::OffsetTime at(const char* day_text, seconds extra = seconds(0)) {
    records::OffsetTime t;
    t.utc = date::sys_days(day(day_text)) + std::chrono::hours(10) + extra;
    return t;
}

// A fresh directory and transport are made for each test, so stored files and request counts do
// not leak between tests. The transport is shared by pointer, letting the test add replies and
// read the log while the downloader uses the same object.
struct Downloads : ::testing::Test {
    qo_test::TempDir dir;
    std::shared_ptr<qo_test::FakeTransport> fake = std::make_shared<qo_test::FakeTransport>();

    void SetUp() override { set_calendar_transport(fake); }
    void TearDown() override { set_calendar_transport(nullptr); }

    void store(std::string_view json) { qo_test::write_file(dir / "calendar.json", json); }
    CalendarFile read() { return *calendar_store::calendar_read(dir.path()); }
    std::string url(int year, std::string_view code) {
        return fmt::format("{}/PublicHolidays/{}/{}", k_base, year, code);
    }
    // Registers the reply for one country and year; a year without one answers 404, which the
    // downloader takes as an unsupported country.
    void holidays(int year, std::string_view code, std::string body, std::uint16_t status = 200) {
        fake->reply(url(year, code), status, std::move(body));
    }
};

// The 8 March row is not of type Public and must vanish. The other three cover a global day that
// also lists counties, a non-global day with null counties, and one limited to PL-MZ.
constexpr const char* k_2025 = R"([
    {"date":"2025-01-01","global":true,"types":["Public"],"counties":["PL-MZ"]},
    {"date":"2025-03-08","global":false,"types":["Observance"]},
    {"date":"2025-05-02","global":false,"types":["Bank","Public"],"counties":null},
    {"date":"2025-06-19","global":false,"types":["Public"],"counties":["PL-MZ"],"name":"x"}])";

TEST_F(Downloads, ThreeYearsStoredWithPublicDaysOnly) {
    store(R"({"holidays":"country","country":"PL","region":"PL-MZ",
              "holidaysFailedOn":"2025-06-01","holidaysFailedAt":"2025-06-01T00:00:00Z"})");
    holidays(2024, "PL", "[]");
    holidays(2025, "PL", k_2025);
    holidays(2026, "PL", R"([{"date":"2026-01-01","types":["Public"]}])");
    // A clock in June 2025 asks for the year before, the current one and the next, in that order.
    // The stamps of the earlier failure are cleared once the three have arrived.
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_EQ(fake->urls(),
              (std::vector<std::string>{url(2024, "PL"), url(2025, "PL"), url(2026, "PL")}));
    auto f = read();
    ASSERT_TRUE(f.public_holidays);
    EXPECT_EQ(f.public_holidays->country, "PL");
    EXPECT_EQ(f.public_holidays->fetched_on, day("2025-06-10"));
    EXPECT_TRUE(f.public_holidays->years.at(2024).empty());
    const auto& y = f.public_holidays->years.at(2025);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(y[0].counties, std::nullopt);  // global: counties dropped
    // A non-global day without counties is kept with an empty list rather than no value, so it is
    // not taken for a nationwide day.
    EXPECT_EQ(y[1].counties, std::vector<std::string>{});
    EXPECT_EQ(y[2].counties, std::vector<std::string>{"PL-MZ"});
    EXPECT_FALSE(f.holidays_failed_at);
    EXPECT_FALSE(f.holidays_failed_on);
    for (const auto& r : fake->requests()) EXPECT_LE(r.max_body, k_max_holiday_reply_bytes);

    // Fresh for 30 days: nothing asked; 31 days later all three years again.
    refresh_calendar_downloads(dir.path(), k_base, at("2025-07-10"));
    EXPECT_EQ(fake->requests().size(), 3u);
    refresh_calendar_downloads(dir.path(), k_base, at("2025-07-11"));
    EXPECT_EQ(fake->requests().size(), 6u);
}

TEST_F(Downloads, NotFoundIsUnsupportedAndOtherFailuresPause) {
    store(R"({"holidays":"country","country":"XK"})");
    holidays(2024, "XK", "[]");
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));  // 2025 answers 404
    auto f = read();
    ASSERT_TRUE(f.public_holidays);
    EXPECT_TRUE(f.public_holidays->unsupported);
    EXPECT_TRUE(f.public_holidays->years.empty());
    EXPECT_FALSE(f.holidays_failed_at);
    // The 404 for 2025 ends the run, so 2026 is not asked for. The empty 2024 already received is
    // discarded, and no failure stamp is set.
    EXPECT_EQ(fake->requests().size(), 2u);

    // Another country: a 500 on the third year stores nothing and pauses for an hour.
    store(R"({"holidays":"country","country":"DE"})");
    holidays(2024, "DE", "[]");
    holidays(2025, "DE", "[]");
    holidays(2026, "DE", "oops", 500);
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    f = read();
    EXPECT_FALSE(f.public_holidays);
    ASSERT_TRUE(f.holidays_failed_at);
    EXPECT_EQ(f.holidays_failed_on, day("2025-06-10"));
    const auto asked = fake->requests().size();
    // The pause is counted from 10:00:00: at 3599 seconds nothing is asked, at 3600 the three
    // years are tried again.
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10", seconds(3599)));
    EXPECT_EQ(fake->requests().size(), asked);
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10", seconds(3600)));
    EXPECT_EQ(fake->requests().size(), asked + 3);
}

TEST_F(Downloads, PauseEndsWhenTheStampLiesFarAhead) {
    // A failure stamp from a clock that ran ahead by a day does not stop the downloads.
    store(R"({"holidays":"country","country":"DE","holidaysFailedAt":"2025-06-11T10:00:00Z"})");
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_FALSE(fake->requests().empty());
    // A new transport starts with an empty log, and it has to be installed again because the old
    // one is still set. The stamp of 10:30 is 30 minutes ahead of the clock and still pauses,
    // unlike the one a full day ahead.
    fake = std::make_shared<qo_test::FakeTransport>();
    set_calendar_transport(fake);
    store(R"({"holidays":"country","country":"DE","holidaysFailedAt":"2025-06-10T10:30:00Z"})");
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Downloads, StoredCodeOfAnotherShapeNeverReachesTheAddress) {
    for (const char* code : {"../../x", "P1", "pl", "DEU", "D?"}) {
        store(fmt::format(R"({{"holidays":"country","country":"{}"}})", code));
        refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
        // A stored code that is not two capital letters counts as a failure, with its stamp,
        // before a request is made.
        EXPECT_TRUE(fake->requests().empty()) << code;
        EXPECT_TRUE(read().holidays_failed_at) << code;
    }
}

TEST_F(Downloads, OversizedReplyIsAFailure) {
    store(R"({"holidays":"pl"})");
    // One byte over the limit. The failure of the first year stops the run, so one request is
    // logged and no holidays are stored, just the failure stamp.
    holidays(2024, "PL", std::string(k_max_holiday_reply_bytes + 1, ' '));
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_EQ(fake->requests().size(), 1u);
    EXPECT_FALSE(read().public_holidays);
    EXPECT_TRUE(read().holidays_failed_at);
}

TEST_F(Downloads, Easy8CalendarStopsEveryDownload) {
    store(R"({"holidays":"days","icsUrl":"https://cal.test/a.ics",
              "zq":{"days":["2025-06-01"],"fetchedOn":"2025-06-10"}})");
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_TRUE(fake->requests().empty());
}

TEST(SetHolidayCountry, ValidatesAndStores) {
    struct Row {
        const char* country;
        std::optional<std::string> region;
        std::optional<std::string> error;
        const char* holidays;
        std::optional<std::string> stored_region;
        const char* stored_country;
    };
    // A region that does not belong to the country is dropped, not refused, and the stored choice
    // follows from what is left: PL with DE-BY ends as "pl", PL with PL-MZ as "country". Codes of
    // the wrong shape are refused; the country is accepted in lower case, the region is not.
    const Row rows[] = {
        {"pl", std::nullopt, std::nullopt, "pl", std::nullopt, "PL"},
        {"pl", "PL-MZ", std::nullopt, "country", "PL-MZ", "PL"},
        {"de", "PL-MZ", std::nullopt, "country", std::nullopt, "DE"},
        {"PL", "DE-BY", std::nullopt, "pl", std::nullopt, "PL"},
        {"PL", "PL-", "unknown region code", "", std::nullopt, ""},
        {"PL", "PL-ABCD", "unknown region code", "", std::nullopt, ""},
        {"PL", "pl-mz", "unknown region code", "", std::nullopt, ""},
        {"PL", "", "unknown region code", "", std::nullopt, ""},
        {"POL", std::nullopt, "unknown country code", "", std::nullopt, ""},
        {"P1", std::nullopt, "unknown country code", "", std::nullopt, ""},
        {" PL", std::nullopt, "unknown country code", "", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        qo_test::TempDir dir;
        auto st = set_holiday_country(dir.path(), row.country, row.region);
        auto f = *calendar_store::calendar_read(dir.path());
        if (row.error) {
            ASSERT_FALSE(st.ok()) << row.country;
            EXPECT_EQ(st.error(), *row.error);
            EXPECT_FALSE(f.holidays);
            continue;
        }
        ASSERT_TRUE(st.ok()) << row.country;
        EXPECT_EQ(f.holidays, row.holidays) << row.country;
        EXPECT_EQ(f.region, row.stored_region) << row.country;
        EXPECT_EQ(f.country, row.stored_country) << row.country;
    }
}

TEST_F(Downloads, CountryListFreshOrDownloadedNeverAnError) {
    const std::string countries = std::string(k_base) + "/AvailableCountries";
    // Nothing stored, service down: an empty list.
    fake->reply(countries, 500, "");
    EXPECT_TRUE(public_countries(dir.path(), k_base, day("2025-06-10")).empty());
    fake->reply(countries, 200,
                R"([{"countryCode":"PL","name":"Poland"},{"countryCode":"DE","name":"Germany"}])");
    auto list = public_countries(dir.path(), k_base, day("2025-06-10"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, "PL");
    EXPECT_EQ(read().countries_fetched_on, day("2025-06-10"));
    const auto asked = fake->requests().size();
    // 10 July is 30 days after the fetch, so the stored list is served without a request. A day
    // later the service is asked again, and its unreadable reply falls back to the stored list.
    EXPECT_EQ(public_countries(dir.path(), k_base, day("2025-07-10")), list);
    EXPECT_EQ(fake->requests().size(), asked);
    fake->reply(countries, 200, "not json");
    EXPECT_EQ(public_countries(dir.path(), k_base, day("2025-07-11")), list);
    EXPECT_EQ(fake->requests().size(), asked + 1);
}

TEST_F(Downloads, LinkSubscriptionStoresDaysAndHost) {
    const std::string ics = "BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n";
    fake->reply("https://cal.test/a.ics", 200, ics);
    // The link is trimmed, webcal becomes https and the host is lowered to cal.test; the reply is
    // registered under that form, so a link sent as typed would not find it.
    ASSERT_TRUE(
        subscribe_ics_link(dir.path(), " webcal://CAL.test/a.ics", day("2025-06-10"), false).ok());
    auto f = read();
    EXPECT_EQ(f.holidays, "days");
    EXPECT_EQ(f.days, std::vector<Date>{day("2025-06-12")});
    EXPECT_EQ(f.source, "cal.test");
    EXPECT_EQ(f.ics_url, "https://cal.test/a.ics");
    EXPECT_EQ(f.ics_fetched_on, day("2025-06-10"));
    auto r = fake->requests().at(0);
    for (const auto& h : r.headers) EXPECT_NE(h.name, "Referer");
    EXPECT_LE(r.timeout, std::chrono::milliseconds(10'000));

    // Refreshed by the download step after 7 days, not before.
    store(R"({"holidays":"days","icsUrl":"https://cal.test/a.ics","icsFetchedOn":"2025-06-03"})");
    // 3 June is exactly 7 days back and counts as fresh; 2 June, used below, is 8 days back and
    // triggers a request.
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_EQ(fake->requests().size(), 1u);
    store(R"({"holidays":"days","icsUrl":"https://cal.test/a.ics","icsFetchedOn":"2025-06-02"})");
    refresh_calendar_downloads(dir.path(), k_base, at("2025-06-10"));
    EXPECT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(read().ics_fetched_on, day("2025-06-10"));
}

TEST_F(Downloads, ALinksDomainIsAskedForInItsAsciiForm) {
    fake->reply("https://xn--bcher-kva.test/a.ics", 200,
                "BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n");
    // The domain must be converted to its xn-- form before the request; the address asked for, the
    // stored link and the stored source then agree.
    ASSERT_TRUE(
        subscribe_ics_link(dir.path(), "https://Bücher.test/a.ics", day("2025-06-10"), false).ok());
    EXPECT_EQ(fake->requests().at(0).url, "https://xn--bcher-kva.test/a.ics");
    EXPECT_EQ(read().ics_url, "https://xn--bcher-kva.test/a.ics");
    EXPECT_EQ(read().source, "xn--bcher-kva.test");
    // No valid domain: refused before anything is asked.
    auto bad = subscribe_ics_link(dir.path(), "https://xn--a.test/a.ics", day("2025-06-10"), false);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(calendar_error_code(bad.error()), "not an http or https link");
    EXPECT_EQ(fake->requests().size(), 1u);
}

TEST_F(Downloads, LinkFailures) {
    auto code = [&](const std::string& link) {
        auto st = subscribe_ics_link(dir.path(), link, day("2025-06-10"), false);
        return st.ok() ? std::string("ok") : calendar_error_code(st.error());
    };
    const std::string day_event = "BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n";
    // Padding with spaces brings the body to exactly k_max_ics_bytes, which is accepted; one more
    // space makes it too large.
    std::string exact(k_max_ics_bytes, ' ');
    exact.replace(0, day_event.size(), day_event);
    fake->reply("https://cal.test/exact.ics", 200, exact);
    fake->reply("https://cal.test/over.ics", 200, exact + " ");
    // An event with a time of day does not count as a day off, so a calendar holding just this one
    // yields no days.
    fake->reply("https://cal.test/timed.ics", 200,
                "BEGIN:VEVENT\nDTSTART:20250612T100000Z\nEND:VEVENT\n");
    fake->reply("https://cal.test/gone.ics", 500, "");
    // A Location without a host is resolved against the link that sent it, here to exact.ics on
    // the same host.
    fake->reply("https://cal.test/r1", 302, "", {{"Location", "/exact.ics"}});
    fake->reply("https://cal.test/to-file", 302, "", {{"Location", "file:///etc/passwd"}});
    fake->reply("https://cal.test/loop", 301, "", {{"Location", "https://cal.test/loop"}});
    EXPECT_EQ(code("https://cal.test/exact.ics"), "ok");
    EXPECT_EQ(code("https://cal.test/over.ics"), "too-large");
    EXPECT_EQ(code("https://cal.test/timed.ics"), "no-days");
    EXPECT_EQ(code("https://cal.test/gone.ics"), "the server answered with status 500");
    EXPECT_EQ(code("ftp://cal.test/x"), "not an http or https link");
    EXPECT_EQ(code("https://me:pw@cal.test/x"),
              "links with a user name or password are not supported");
    EXPECT_EQ(code("https://cal.test/r1"), "ok");
    EXPECT_EQ(code("https://cal.test/to-file"), "redirect to a link that is not http or https");
    const auto before = fake->requests().size();
    EXPECT_EQ(code("https://cal.test/loop"), "too many redirects");
    // The first request plus k_max_redirects followed ones; the redirect after that is refused
    // without another request.
    EXPECT_EQ(fake->requests().size() - before, static_cast<std::size_t>(k_max_redirects) + 1);
    EXPECT_EQ(read().source, "cal.test");
}

TEST_F(Downloads, RefreshOfAnOldLinkIsDroppedAfterAChange) {
    // The stored choice is a country while the link is still recorded. With the last argument true
    // the call still reports success, but the fetched days must not replace that choice.
    store(R"({"holidays":"country","country":"PL","icsUrl":"https://cal.test/a.ics"})");
    fake->reply("https://cal.test/a.ics", 200, "BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n");
    ASSERT_TRUE(
        subscribe_ics_link(dir.path(), "https://cal.test/a.ics", day("2025-06-10"), true).ok());
    EXPECT_EQ(read().holidays, "country");
    EXPECT_TRUE(read().days.empty());
}

TEST(ImportIcsDays, StoresNameAndEndsTheSubscription) {
    qo_test::TempDir dir;
    qo_test::write_file(
        dir / "calendar.json",
        R"({"holidays":"days","icsUrl":"https://cal.test/a.ics","icsFetchedOn":"2025-06-01",)"
        R"("holidaysFailedOn":"2025-06-01"})");
    EXPECT_EQ(import_ics_days(dir.path(), "x.ics", "BEGIN:VEVENT\nDTSTART:20230101\nEND:VEVENT\n",
                              day("2025-06-10"))
                  .error()
                  .kind,
              CalendarError::Kind::no_days);
    ASSERT_TRUE(import_ics_days(dir.path(), "Urlop.ics",
                                "BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n", day("2025-06-10"))
                    .ok());
    auto f = *calendar_store::calendar_read(dir.path());
    EXPECT_EQ(f.source, "Urlop.ics");
    // An imported file replaces the subscription: its link and fetch date go, or a later refresh
    // could overwrite the imported days. The failure date of the holiday download is left alone.
    EXPECT_FALSE(f.ics_url);
    EXPECT_FALSE(f.ics_fetched_on);
    EXPECT_EQ(f.holidays_failed_on, day("2025-06-01"));
}

TEST(PublicHolidayFilter, OnlyTheExactTypePublicIsKept) {
    // Type names are matched with case, so "public" is dropped, while one Public entry among
    // several types is enough to keep a row.
    const std::vector<records::ApiHoliday> rows{
        {day("2025-01-01"), true, std::vector<std::string>{"PL-MZ"}, {"Public"}},
        {day("2025-01-02"), false, std::nullopt, {"public"}},
        {day("2025-01-03"), false, std::nullopt, {"Bank", "Public"}},
        {day("2025-01-04"), false, std::nullopt, {"Observance"}},
        {day("2025-01-05"), false, std::vector<std::string>{"PL-MZ"}, {"Public"}},
    };
    const auto kept = keep_public_holidays(rows);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].date, day("2025-01-01"));
    EXPECT_EQ(kept[0].counties, std::nullopt);
    EXPECT_EQ(kept[1].date, day("2025-01-03"));
    EXPECT_EQ(kept[1].counties, std::vector<std::string>{});
    EXPECT_EQ(kept[2].counties, std::vector<std::string>{"PL-MZ"});
}

}  // namespace
}  // namespace qo_core::calendar
