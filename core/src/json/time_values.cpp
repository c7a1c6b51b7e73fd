// SPDX-License-Identifier: MIT
#include "qo_core/json/time_values.h"

#include <fmt/format.h>

#include <cctype>

#include "qo_core/json/record.h"

namespace qo_core::records {

// Converts dates and moments between text, JSON and the record types, leaving the parsing and
// formatting itself to time_text. The plain parsers answer a bad text with an error text or an
// empty optional. The JSON readers first take a string from the reader, then parse it, and report
// a failed parse as a data error of that same reader. They set their output after the parse has
// succeeded, so a failed read leaves the caller's value as it was.
qo_core::Result<Date, std::string> parse_date_text(std::string_view text) {
    auto d = time_text::scan_date(text);
    if (!d.ok()) return Err{std::string(d.error())};
    return *d;
}

std::optional<Date> parse_date(std::string_view text) {
    return time_text::parse_date(text);
}

std::string date_text(Date d) {
    return time_text::format_date(d);
}

qo_core::Result<OffsetTime, std::string> parse_offset_time(std::string_view text) {
    auto t = time_text::scan_rfc3339(text, time_text::Rfc3339Form::Lenient);
    if (!t.ok()) return Err{std::string(t.error())};
    return *t;
}

std::string offset_time_text(const OffsetTime& t) {
    return time_text::format_rfc3339(t);
}

// An instant carries no offset of its own, so it is written at offset zero.
std::string utc_text(Instant t) {
    return offset_time_text(OffsetTime{t, std::chrono::minutes(0)});
}

// Rounds down rather than towards zero: half a second before 1970 becomes one full second before
// it. The offset is kept.
OffsetTime whole_seconds(OffsetTime t) {
    t.utc = date::floor<std::chrono::seconds>(t.utc);
    return t;
}

std::string local_date_time_text(LocalDateTime t) {
    return time_text::format_local_date_time(t);
}

std::optional<LocalDateTime> parse_local_date_time(std::string_view text) {
    return time_text::parse_local_date_time(text);
}

}  // namespace qo_core::records

namespace qo_core::json {

namespace {

// Peeks before reading so that a value of another kind is reported with the caller's own wording
// of what was expected.
Result<std::string> read_text_at(Reader& r, std::string_view expected) {
    if (r.peek() != Token::String) return Err{r.invalid_type(expected)};
    return r.read_string();
}

}  // namespace

Status read_date(Reader& r, records::Date& out) {
    QO_TRY_ASSIGN(std::string text, read_text_at(r, "a date text"));
    auto parsed = records::parse_date_text(text);
    if (!parsed.ok()) return Err{r.data_error(parsed.error())};
    out = *parsed;
    return {};
}

Status read_offset_time_lenient(Reader& r, records::OffsetTime& out) {
    QO_TRY_ASSIGN(std::string text, read_text_at(r, "an RFC 3339 date and time"));
    auto parsed = records::parse_offset_time(text);
    if (!parsed.ok()) return Err{r.data_error(parsed.error())};
    out = *parsed;
    return {};
}

Status read_instant(Reader& r, records::Instant& out) {
    records::OffsetTime t;
    QO_TRY(read_offset_time_lenient(r, t));
    // The offset is dropped here: 09:30 at +02:00 leaves just the instant 07:30 UTC.
    out = t.utc;
    return {};
}

}  // namespace qo_core::json

namespace qo_core::time_text {

json::Status read_date(json::Reader& r, date::year_month_day& out) {
    std::string text;
    QO_TRY(json::read_text(r, text));
    auto d = parse_date(text);
    if (!d) {
        // The text goes into the message as a JSON string, so quotes and line breaks in it appear
        // escaped.
        return Err{r.data_error(
            fmt::format("invalid value: string {}, expected a date in the form YYYY-MM-DD",
                        json::to_compact(json::Value(text))))};
    }
    out = *d;
    return {};
}

json::Status read_offset_time(json::Reader& r, OffsetTime& out) {
    std::string text;
    QO_TRY(json::read_text(r, text));
    auto t = parse_rfc3339(text);
    if (!t) {
        return Err{
            r.data_error(fmt::format("invalid value: string {}, expected an RFC 3339 date and time",
                                     json::to_compact(json::Value(text))))};
    }
    out = *t;
    return {};
}

}  // namespace qo_core::time_text
