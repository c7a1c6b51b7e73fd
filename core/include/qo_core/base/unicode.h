// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace qo_core::unicode {

/// The text without Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view s);
/// Full Unicode lower-case mapping.
std::string to_lower(std::string_view s);
/// Unicode alphabetic or numeric.
bool is_letter_or_digit(char32_t cp);

}  // namespace qo_core::unicode
