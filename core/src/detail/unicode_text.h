// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qo_core::detail {

/// One decoded character: its code point and its length in bytes. Malformed input decodes as
/// U+FFFD covering one byte.
struct Decoded {
    char32_t cp;
    std::size_t len;
};

Decoded decode_utf8(std::string_view s, std::size_t pos);
/// Whether the whole text is well-formed UTF-8: no byte that `decode_utf8` gives as U+FFFD
/// alone.
bool is_valid_utf8(std::string_view s);
/// The character that ends just before `pos`.
Decoded decode_utf8_before(std::string_view s, std::size_t pos);
void append_utf8(std::string& out, char32_t cp);

/// Unicode White_Space property.
bool is_white_space(char32_t cp);
bool is_letter_or_digit(char32_t cp);

std::string_view trim_white_space(std::string_view s);
std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

/// Calls `f` with each line of `text`, split at line feeds, a carriage return before one
/// dropped; a line feed at the very end starts no further line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        f(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

/// Full Unicode lower-case mapping (root locale).
std::string to_lower(std::string_view s);
/// Full Unicode upper-case mapping of the first character only.
std::string upper_first(std::string_view s);

}  // namespace qo_core::detail
