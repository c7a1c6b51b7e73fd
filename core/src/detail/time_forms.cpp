// SPDX-License-Identifier: MIT
#include "detail/time_forms.h"

#include <string>

namespace qo_core::detail {

namespace {

using namespace std::chrono;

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

date::year_month_day day_at_offset(const time_text::SysNanos& utc, minutes offset) {
    auto local = utc.time_since_epoch() + offset;
    return date::year_month_day{date::sys_days{floor<date::days>(local)}};
}

}  // namespace qo_core::detail
