// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"

namespace qo_core::detail {

/// RFC 3339 in its strict form, as the age check of unreadable entries reads it: "T", "t" or a
/// space between date and time, seconds present, "Z", "z" or a sign with hours:minutes.
std::optional<time_text::OffsetTime> parse_time_strict(std::string_view text);

/// The calendar day of a moment taken at a UTC offset.
date::year_month_day day_at_offset(const time_text::SysNanos& utc, std::chrono::minutes offset);

}  // namespace qo_core::detail
