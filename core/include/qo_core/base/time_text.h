// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/base/result.h"

namespace qo_core::time_text {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;
using SysSeconds = std::chrono::sys_seconds;

/// A moment together with the UTC offset it was written with.
struct OffsetTime {
    SysNanos utc{};
    std::chrono::minutes offset{0};

    /// The wall-clock time at the offset.
    date::local_time<std::chrono::nanoseconds> local() const {
        return date::local_time<std::chrono::nanoseconds>{utc.time_since_epoch() + offset};
    }
    /// Moments compare by instant; the offset is only how it is written.
    bool operator==(const OffsetTime& o) const { return utc == o.utc && offset == o.offset; }
};

/// How the zero offset is written.
enum class ZeroOffset { Z, PlusZero };

/// How far an RFC 3339 text may stray from its strict form.
enum class Rfc3339Form {
    /// "T" or "t" between date and time; "Z", "z" or "+hh:mm" / "-hh:mm" for the offset.
    Strict,
    /// Also a space for the "T", white space before the offset, "UTC" in any case, and an
    /// offset without its colon.
    Lenient,
};

/// Parses an RFC 3339 date and time ("2026-12-15T05:27:19Z", "...19.250+01:00"), second 60
/// allowed. The error says what is wrong: "input contains invalid characters", "premature end
/// of input", "input is out of range" or "trailing input".
Result<OffsetTime, std::string_view> scan_rfc3339(std::string_view text, Rfc3339Form form);
/// The strict form above, none when the text is not one.
std::optional<OffsetTime> parse_rfc3339(std::string_view text);
/// Writes an RFC 3339 text: whole seconds, a fraction only when there is one (3, 6 or 9 digits),
/// "Z" (or "+00:00") for the zero offset.
std::string format_rfc3339(const OffsetTime& t, ZeroOffset zero = ZeroOffset::Z);
/// UTC with whole seconds and "Z", the form of `last_sync` and the snapshot's times.
std::string format_utc_seconds(SysSeconds t);
/// The current local time cut to whole seconds, with the zone's offset at that moment.
OffsetTime local_now_seconds(std::chrono::system_clock::time_point now,
                             const date::time_zone* zone);
/// The moment in the given zone's offset.
OffsetTime in_zone(SysNanos t, const date::time_zone* zone);

/// Parses a calendar date "%Y-%m-%d" (four-digit year, two-digit month and day, a real date),
/// with the error texts of `scan_rfc3339`.
Result<date::year_month_day, std::string_view> scan_date(std::string_view text);
/// The same, none when the text is no date.
std::optional<date::year_month_day> parse_date(std::string_view text);
/// "%Y-%m-%d"
std::string format_date(date::year_month_day d);

/// "2026-03-05T16:30:00", a wall-clock time without zone; a fraction of 3, 6 or 9 digits only
/// when there is one.
std::string format_local_date_time(date::local_time<std::chrono::nanoseconds> t);
/// The written form above (second at most 59), or a date alone, which stands for 23:59:59 of
/// that day.
std::optional<date::local_time<std::chrono::nanoseconds>> parse_local_date_time(
    std::string_view text);

/// The system's local time zone, or UTC when it can't be found.
const date::time_zone* local_zone();

}  // namespace qo_core::time_text
