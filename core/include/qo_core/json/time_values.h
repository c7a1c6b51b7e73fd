// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"

namespace qo_core::records {

/// A moment in UTC with nanosecond precision.
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
/// A calendar day without time or zone.
using Date = date::year_month_day;

/// A moment together with the UTC offset it was given in; the offset is written back as read.
using OffsetTime = time_text::OffsetTime;

/// A wall-clock date and time without zone.
using LocalDateTime = date::local_time<std::chrono::nanoseconds>;

/// "%Y-%m-%d" with a four-digit year and two-digit month and day; a day that does not exist fails.
std::optional<Date> parse_date(std::string_view text);
/// The same, with the reason when the text is no date.
qo_core::Result<Date, std::string> parse_date_text(std::string_view text);
std::string date_text(Date d);

/// RFC 3339, read leniently: "T", "t" or a space between date and time, white space before the
/// offset, "Z", "z", "UTC" (any case) or an offset with or without its colon, second 60 allowed.
/// The error text says what is wrong.
qo_core::Result<OffsetTime, std::string> parse_offset_time(std::string_view text);
/// "2025-03-03T09:30:00+01:00"; a fraction of 3, 6 or 9 digits only when there is one; "Z" for 0.
std::string offset_time_text(const OffsetTime& t);
/// The moment in UTC written with "Z".
std::string utc_text(Instant t);
/// The moment with its fraction of a second dropped (never later than the moment).
OffsetTime whole_seconds(OffsetTime t);

/// "2026-03-05T16:30:00"; a fraction only when not zero.
std::string local_date_time_text(LocalDateTime t);
/// The written form above, or a date alone, which stands for 23:59:59 of that day.
std::optional<LocalDateTime> parse_local_date_time(std::string_view text);

}  // namespace qo_core::records

namespace qo_core::json {

/// A date text; fails with the date parser's message.
Status read_date(Reader& r, records::Date& out);
/// An RFC 3339 text with an offset, kept with its offset.
Status read_offset_time_lenient(Reader& r, records::OffsetTime& out);
/// An RFC 3339 text with an offset, converted to UTC.
Status read_instant(Reader& r, records::Instant& out);

}  // namespace qo_core::json

// The member readers of base's own time texts, with their messages.
namespace qo_core::time_text {

/// Member reader of a calendar date text.
json::Status read_date(json::Reader& r, date::year_month_day& out);
/// Member reader of an RFC 3339 date and time text.
json::Status read_offset_time(json::Reader& r, OffsetTime& out);

}  // namespace qo_core::time_text
