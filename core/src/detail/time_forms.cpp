// SPDX-License-Identifier: MIT
#include "detail/time_forms.h"

#include <cctype>
#include <string>

#include <fmt/format.h>

namespace qo_core::detail {

namespace {

using namespace std::chrono;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Swaps a blank separator for "T" so that the strict parser reads the text.
std::string with_t_separator(std::string_view text) {
    std::string s(text);
    if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
    return s;
}

}  // namespace

std::optional<time_text::OffsetTime> parse_time_strict(std::string_view text) {
    return time_text::parse_rfc3339(with_t_separator(text));
}

std::optional<time_text::OffsetTime> parse_time_lenient(std::string_view text) {
    std::string s = with_t_separator(text);
    // Find where the seconds and their fraction end; what follows is the offset.
    std::size_t at = 19;
    if (s.size() < at) return std::nullopt;
    if (at < s.size() && s[at] == '.') {
        ++at;
        while (at < s.size() && is_digit(s[at])) ++at;
    }
    std::string head = s.substr(0, at);
    std::string_view tail = std::string_view(s).substr(at);
    while (!tail.empty() && (tail.front() == ' ' || tail.front() == '\t')) tail.remove_prefix(1);
    std::string offset;
    if (tail.size() == 3 && std::tolower(static_cast<unsigned char>(tail[0])) == 'u' &&
        std::tolower(static_cast<unsigned char>(tail[1])) == 't' &&
        std::tolower(static_cast<unsigned char>(tail[2])) == 'c') {
        offset = "Z";
    } else if (tail.size() == 5 && (tail[0] == '+' || tail[0] == '-') && is_digit(tail[1]) &&
               is_digit(tail[2]) && is_digit(tail[3]) && is_digit(tail[4])) {
        offset = fmt::format("{}:{}", tail.substr(0, 3), tail.substr(3));
    } else {
        offset = std::string(tail);
    }
    return time_text::parse_rfc3339(head + offset);
}

json::Status read_time_lenient(json::Reader& r, time_text::OffsetTime& out) {
    std::string text;
    QO_TRY(json::read_text(r, text));
    auto t = parse_time_lenient(text);
    if (!t) {
        return Err{r.data_error(fmt::format("invalid value: string {}, expected an RFC 3339 date and time",
                                            json::to_compact(json::Value(text))))};
    }
    out = *t;
    return {};
}

date::year_month_day day_at_offset(const time_text::SysNanos& utc, minutes offset) {
    auto local = utc.time_since_epoch() + offset;
    return date::year_month_day{date::sys_days{floor<date::days>(local)}};
}

time_text::OffsetTime whole_seconds(time_text::OffsetTime t) {
    t.utc = time_text::SysNanos{floor<seconds>(t.utc)};
    return t;
}

}  // namespace qo_core::detail
