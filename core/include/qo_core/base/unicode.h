// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo_core::unicode {

/// The text without Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view s);
/// The text without ASCII white space (space, tab, line and form feeds, carriage return,
/// vertical tab) at both ends.
std::string_view trim_ascii_space(std::string_view s);
/// Full Unicode lower-case mapping.
std::string to_lower(std::string_view s);
/// The characters (code points) of a UTF-8 text; each byte that is no valid UTF-8 gives U+FFFD.
std::vector<char32_t> collect_chars(std::string_view text);
/// Unicode alphabetic or numeric.
bool is_letter_or_digit(char32_t cp);
/// A domain in its ASCII form as browsers make it (UTS #46 without the STD3 and length rules):
/// "Bücher.example" gives "xn--bcher-kva.example"; none when it is no valid domain. libcurl's
/// own conversion goes through the process's locale, so ICU does it here.
std::optional<std::string> domain_to_ascii(std::string_view host);

}  // namespace qo_core::unicode
