// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qo_core/calendar/calendar_downloads.h"

namespace qo_core::calendar {
namespace {

Date day(int y, unsigned m, unsigned d) {
    return Date{date::year(y), date::month(m), date::day(d)};
}

std::string event(std::string_view start, std::string_view end = {}) {
    std::string s = "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" + std::string(start) + "\r\n";
    if (!end.empty()) s += "DTEND;VALUE=DATE:" + std::string(end) + "\r\n";
    return s + "END:VEVENT\r\n";
}

std::vector<Date> days_of(std::string_view text) {
    auto set = parse_ics_days(text);
    return {set.begin(), set.end()};
}

TEST(NormalizeIcsLink, Forms) {
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"  WEBCAL://Cal.Example.ORG/a/b.ics?x=1 ", "https://cal.example.org/a/b.ics?x=1"},
        {"https://cal.example.org", "https://cal.example.org/"},
        {"http://cal.example.org:80/x", "http://cal.example.org/x"},
        {"HTTPS://cal.example.org:8443/x", "https://cal.example.org:8443/x"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ftp://cal.example.org/x.ics", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"cal.example.org/x.ics", std::nullopt},
        {"webcal://", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        // A link with a user name or password is refused: it would be stored and shown.
        {"https://user:secret@cal.example.org/x.ics", std::nullopt},
        {"https://user@cal.example.org/x.ics", std::nullopt},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(normalize_ics_link(in), out) << in;
}

TEST(ParseIcsDays, Events) {
    const std::pair<std::string, std::vector<Date>> rows[] = {
        {event("20250101", "20250103"), {day(2025, 1, 1), day(2025, 1, 2)}},  // end exclusive
        {event("20250101"), {day(2025, 1, 1)}},
        {event("20250101", "20250101"), {day(2025, 1, 1)}},
        {event("20250105", "20250101"), {day(2025, 1, 5)}},
        {"BEGIN:VEVENT\nDTEND:20250103\nEND:VEVENT\n", {}},
        {event("20250101T090000Z", "20250102"), {}},
        {"BEGIN:VEVENT\nDTSTART;TZID=Europe/Warsaw:20250101T090000\nEND:VEVENT\n", {}},
        {event("2025-01-01"), {}},
        {"BEGIN:VEVENT\nDTSTART:  20250101  \nEND:VEVENT\n", {day(2025, 1, 1)}},
        {"begin:vevent\ndtstart:20250101\nDtEnd:20250102\nend:VEVENT\n", {day(2025, 1, 1)}},
        {"BEGIN:VEVENT\nDTSTARTX:20250101\nEND:VEVENT\n", {}},
        {"BEGIN:VEVENT\nDTSTART:20250230\nEND:VEVENT\n", {}},
        // Folded after the fourth digit.
        {"BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:2025\r\n 0101\r\nEND:VEVENT\r\n", {day(2025, 1, 1)}},
        // Lone carriage returns make one line.
        {"BEGIN:VEVENT\rDTSTART:20250101\rEND:VEVENT\r", {}},
        // An end without a begin uses the last start and end read.
        {"DTSTART:20250101\nEND:VEVENT\n", {day(2025, 1, 1)}},
        {event("20250101") + event("20250101"), {day(2025, 1, 1)}},
        {"", {}},
    };
    for (const auto& [text, want] : rows) EXPECT_EQ(days_of(text), want) << text;
    // One event adds at most 366 days.
    auto long_event = parse_ics_days(event("20250101", "20270101"));
    EXPECT_EQ(long_event.size(), 366u);
    EXPECT_EQ(*long_event.rbegin(), day(2026, 1, 1));
}

TEST(IcsLines, PropertyAndValue) {
    EXPECT_TRUE(ics_property_is("dtstart;VALUE=DATE:20250101", "DTSTART"));
    EXPECT_FALSE(ics_property_is("DTSTART", "DTSTART"));
    EXPECT_FALSE(ics_property_is("DTSTARTS:1", "DTSTART"));
    EXPECT_EQ(ics_all_day_date("DTSTART:20240229"), day(2024, 2, 29));
    EXPECT_EQ(ics_all_day_date("DTSTART:20250229"), std::nullopt);
    EXPECT_EQ(ics_all_day_date("DTSTART 20250101"), std::nullopt);
    EXPECT_EQ(ics_all_day_date("DTSTART:2025010"), std::nullopt);
}

TEST(KeepDaysNear, FourHundredDaysEachWay) {
    const Date today = day(2025, 6, 1);
    auto shift = [&](int n) { return Date(date::sys_days(today) + date::days(n)); };
    std::set<Date> days{shift(-401), shift(-400), shift(0), shift(400), shift(401)};
    EXPECT_EQ(keep_days_near(days, today), (std::vector<Date>{shift(-400), shift(0), shift(400)}));
}

TEST(CalendarErrorCode, CodesAndTexts) {
    EXPECT_EQ(calendar_error_code({CalendarError::Kind::no_days, "x"}), "no-days");
    EXPECT_EQ(calendar_error_code({CalendarError::Kind::too_large, "x"}), "too-large");
    EXPECT_EQ(
        calendar_error_code({CalendarError::Kind::invalid_input, "not an http or https link"}),
        "not an http or https link");
}

}  // namespace
}  // namespace qo_core::calendar
