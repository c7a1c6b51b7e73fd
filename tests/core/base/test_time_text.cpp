// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/base/time_text.h"

namespace qo_core::time_text {
namespace {

using namespace std::chrono;

// Checks that timestamps and calendar dates survive a trip from text to value and back, and that
// malformed text is refused. Tables pair an input with the expected text or fault; a parser turns
// the input into a value holding a UTC instant and an offset, and a formatter writes it out again.
// The strict and lenient forms are run over the same input to pin down where they differ, and a
// zone lookup supplies the offsets for local time.
TEST(TimeText, Rfc3339RoundTrips) {
    struct Row {
        const char* in;
        const char* out;  // nullptr: refused
    };
    const Row rows[] = {
        {"2026-12-15T05:27:19Z", "2026-12-15T05:27:19Z"},
        {"2026-12-15t05:27:19z", "2026-12-15T05:27:19Z"},
        {"2026-12-15T05:27:19.5Z", "2026-12-15T05:27:19.500Z"},
        {"2026-12-15T05:27:19.000001Z", "2026-12-15T05:27:19.000001Z"},
        {"2026-12-15T05:27:19.123456789+01:00", "2026-12-15T05:27:19.123456789+01:00"},
        {"2026-12-15T05:27:19.000Z", "2026-12-15T05:27:19Z"},
        {"2026-03-29T01:30:00-05:30", "2026-03-29T01:30:00-05:30"},
        {"2026-02-30T00:00:00Z", nullptr},
        {"2026-12-15 05:27:19Z", nullptr},
        {"2026-12-15T05:27:19", nullptr},
        {"2026-12-15T05:27:19+0100", nullptr},
        {"2026-12-15T24:00:00Z", nullptr},
        {"2026-12-15T05:27:19.Z", nullptr},
        {"2026-12-15T05:27:19Zx", nullptr},
    };
    for (const auto& row : rows) {
        auto t = parse_rfc3339(row.in);
        // A null out means the parser must return nothing. Otherwise the value is formatted and
        // compared, so "19.5Z" has to come back as "19.500Z", with fractions written in groups of
        // three digits.
        if (row.out == nullptr) {
            EXPECT_FALSE(t.has_value()) << row.in;
        } else {
            ASSERT_TRUE(t.has_value()) << row.in;
            EXPECT_EQ(format_rfc3339(*t), row.out);
        }
    }
    // Equality is on the instant: 05:27:19 at +01:00 less one hour is 04:27:19 UTC.
    auto plus = parse_rfc3339("2026-12-15T05:27:19+01:00");
    auto z = parse_rfc3339("2026-12-15T04:27:19Z");
    EXPECT_EQ(plus->utc, z->utc);
    EXPECT_EQ(format_rfc3339(*z, ZeroOffset::PlusZero), "2026-12-15T04:27:19+00:00");
}

TEST(TimeText, TheLenientFormReadsWhatTheStrictFormRefuses) {
    for (const char* text : {"2026-12-15 05:27:19Z", "2026-12-15T05:27:19 Z",
                             "2026-12-15T05:27:19+0100", "2026-12-15T05:27:19uTc"}) {
        auto strict = scan_rfc3339(text, Rfc3339Form::Strict);
        ASSERT_FALSE(strict.ok()) << text;
        EXPECT_EQ(strict.error(), "input contains invalid characters") << text;
        EXPECT_TRUE(scan_rfc3339(text, Rfc3339Form::Lenient).ok()) << text;
    }
    struct Row {
        const char* in;
        std::string_view fault;  // the same in both forms
    };
    const Row rows[] = {
        {"2026-12-15T05:27", "premature end of input"},
        {"2026-12-15T05:27:19.", "premature end of input"},
        {"2026-12-15T25:00:00Z", "input is out of range"},
        {"2026-12-15T05:27:19+24:00", "input is out of range"},
        {"2026-12-15T05:27:19Zx", "trailing input"},
        {"2026-12-15X05:27:19Z", "input contains invalid characters"},
    };
    for (const auto& row : rows) {
        // Running both forms over one row shows that leniency does not change how truncated,
        // out-of-range or trailing input is reported.
        for (auto form : {Rfc3339Form::Strict, Rfc3339Form::Lenient}) {
            auto t = scan_rfc3339(row.in, form);
            ASSERT_FALSE(t.ok()) << row.in;
            EXPECT_EQ(t.error(), row.fault) << row.in;
        }
    }
}

TEST(TimeText, LocalNowIsCutToSecondsWithTheZoneOffset) {
    const auto* warsaw = date::locate_zone("Europe/Warsaw");
    // The 999 ms must be cut, not rounded: 12:00:00.999 UTC plus one hour gives 13:00:00, not
    // 13:00:01.
    auto winter = date::sys_days{date::year{2026} / 1 / 10} + hours{12} + milliseconds{999};
    EXPECT_EQ(format_rfc3339(local_now_seconds(winter, warsaw)), "2026-01-10T13:00:00+01:00");
    auto summer = date::sys_days{date::year{2026} / 7 / 10} + hours{12};
    EXPECT_EQ(format_rfc3339(local_now_seconds(summer, warsaw)), "2026-07-10T14:00:00+02:00");
    EXPECT_EQ(format_utc_seconds(floor<seconds>(summer)), "2026-07-10T12:00:00Z");
}

TEST(TimeText, CalendarDates) {
    EXPECT_EQ(format_date(*parse_date("2024-02-29")), "2024-02-29");
    // Years outside four digits keep their padding and sign, offsets past 99 hours their hours.
    using date::year;
    EXPECT_EQ(format_date(year{33} / 1 / 5), "0033-01-05");
    EXPECT_EQ(format_date(year{-5} / 12 / 31), "-005-12-31");
    EXPECT_EQ(format_date(year{12345} / 6 / 7), "12345-06-07");
    // 100 h 7 min is 4 days, 4 hours and 7 minutes; taken from 15 March 11:00:00.020 it leaves 11
    // March 06:53:00.020, and the offset prints as -100:07 without wrapping at 24 hours.
    const OffsetTime far{date::sys_days{year{1900} / 3 / 15} + hours{11} + milliseconds{20},
                         -minutes{(100 * 60) + 7}};
    EXPECT_EQ(format_rfc3339(far), "1900-03-11T06:53:00.020-100:07");
    for (const char* bad :
         {"2023-02-29", "2024-2-29", "2024-02-29 ", "24-02-29", "2024/02/29", ""}) {
        EXPECT_FALSE(parse_date(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace qo_core::time_text
