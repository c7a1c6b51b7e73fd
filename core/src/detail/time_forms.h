// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "qo_core/json.h"
#include "qo_core/time_text.h"

namespace qo_core::detail {

/// RFC 3339 as the shared stores' records read it: "T", "t" or a space between date and time,
/// optional white space before the offset, "Z", "z" or "UTC" (any case), or an offset with or
/// without its colon.
std::optional<time_text::OffsetTime> parse_time_lenient(std::string_view text);

/// RFC 3339 in its strict form, as the age check of unreadable entries reads it: "T", "t" or a
/// space between date and time, seconds present, "Z", "z" or a sign with hours:minutes.
std::optional<time_text::OffsetTime> parse_time_strict(std::string_view text);

/// Member reader of a date-time text in the lenient form.
json::Status read_time_lenient(json::Reader& r, time_text::OffsetTime& out);

/// The calendar day of a moment taken at a UTC offset.
date::year_month_day day_at_offset(const time_text::SysNanos& utc, std::chrono::minutes offset);

/// The moment with its fraction of a second dropped, not rounded; the offset is kept.
time_text::OffsetTime whole_seconds(time_text::OffsetTime t);

}  // namespace qo_core::detail
