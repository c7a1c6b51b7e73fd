// SPDX-License-Identifier: MIT
#include "qo_core/base/unicode.h"

#include "detail/unicode_text.h"

namespace qo_core::unicode {

std::string_view trim_white_space(std::string_view s) { return detail::trim_white_space(s); }
std::string to_lower(std::string_view s) { return detail::to_lower(s); }
bool is_letter_or_digit(char32_t cp) { return detail::is_letter_or_digit(cp); }

}  // namespace qo_core::unicode
