// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/json/time_values.h"

namespace qo_core::records {

// Parses times with an offset, plain dates and local times, and compares the text they are written
// as. Reading accepts several spellings, while writing gives one form, so most cases pair a loose
// input with its normal output.
TEST(TimeValues, OffsetTimesReadLenientlyAndWriteTheirOffset) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The given offset is kept, except that a zero offset is written as Z. Digits past the ninth
    // are cut off, and zeros in a fraction stay, as in .250. Second 60 rolls over, here into the
    // next year.
    const Case cases[] = {
        {"2025-03-03T09:30:00+01:00", "2025-03-03T09:30:00+01:00"},
        {"2025-03-03 09:00:00+01:00", "2025-03-03T09:00:00+01:00"},
        {"2025-03-03t09:00:00 +0100", "2025-03-03T09:00:00+01:00"},
        {"2025-03-03T08:00:00+00:00", "2025-03-03T08:00:00Z"},
        {"2025-03-03T08:00:00utc", "2025-03-03T08:00:00Z"},
        {"2025-03-03T08:00:00z", "2025-03-03T08:00:00Z"},
        {"2025-03-03T09:00:00.250+01:00", "2025-03-03T09:00:00.250+01:00"},
        {"2025-03-03T09:00:00.000250Z", "2025-03-03T09:00:00.000250Z"},
        {"2025-03-03T09:00:00.1234567891Z", "2025-03-03T09:00:00.123456789Z"},
        {"2025-12-31T23:59:60Z", "2026-01-01T00:00:00Z"},
        {"2025-03-31T00:15:00-05:30", "2025-03-31T00:15:00-05:30"},
    };
    for (const auto& c : cases) {
        auto t = parse_offset_time(c.in);
        ASSERT_TRUE(t.ok()) << c.in << ": " << t.error();
        EXPECT_EQ(offset_time_text(*t), c.out) << c.in;
    }
    // Leniency ends at the meaning: a missing offset, 30 February and hour 24 are refused, not
    // guessed or rolled over.
    for (const char* bad :
         {"2025-03-03T09:00:00", "2025-03-03", "2025-02-30T09:00:00Z", "2025-03-03T24:00:00Z",
          "2025-03-03T09:00:00Zx", "03-03-2025T09:00Z", ""}) {
        EXPECT_FALSE(parse_offset_time(bad).ok()) << bad;
    }
}

TEST(TimeValues, UtcInstantsAndWholeSeconds) {
    auto t = parse_offset_time("2025-03-31T10:15:00+02:00");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(utc_text(t->utc), "2025-03-31T08:15:00Z");
    auto f = parse_offset_time("2026-03-05T16:30:05.75+01:00");
    ASSERT_TRUE(f.ok());
    // The fraction is dropped and not rounded, so 5.75 seconds become 5, and the offset stays.
    EXPECT_EQ(offset_time_text(whole_seconds(*f)), "2026-03-05T16:30:05+01:00");
}

TEST(TimeValues, DatesAndLocalDateTimes) {
    EXPECT_EQ(date_text(*parse_date("2026-03-05")), "2026-03-05");
    for (const char* bad : {"2025-13-01", "2025-02-30", "2025-3-5", "2025-03-05x", "abc"}) {
        EXPECT_FALSE(parse_date(bad)) << bad;
    }
    // A date alone stands for the last second of that day.
    EXPECT_EQ(local_date_time_text(*parse_local_date_time("2026-03-05")), "2026-03-05T23:59:59");
    EXPECT_EQ(local_date_time_text(*parse_local_date_time("2026-03-05T16:30:00")),
              "2026-03-05T16:30:00");
    // Half a second is written with three digits.
    EXPECT_EQ(local_date_time_text(*parse_local_date_time("2026-03-05T16:30:00.5")),
              "2026-03-05T16:30:00.500");
    // Seconds are required, and a local time must not carry an offset.
    EXPECT_FALSE(parse_local_date_time("2026-03-05T16:30"));
    EXPECT_FALSE(parse_local_date_time("2026-03-05T16:30:00Z"));
}

}  // namespace qo_core::records
