// SPDX-License-Identifier: MIT
#include "detail/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace qo_core::detail {

// Decodes and writes UTF-8 by hand and leaves character properties and case mapping to ICU.
// decode_utf8 is the base: the validity check walks forward with it, decode_utf8_before looks back
// for a start byte and hands over to it, and the two trims use them to move in from each end.
// Malformed input counts as one byte, so these loops still move on and end. A decode reads its
// first byte unchecked, so the caller passes a position below the length. Trims return views into
// the caller's text.
Decoded decode_utf8(std::string_view s, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    std::size_t left = s.size() - pos;
    unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        // The smallest code point that needs this many bytes. C0 80 gives 0, below 0x80, and is
        // refused as overlong.
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else
        return {0xFFFD, 1};
    // Tested before the loop, so a sequence cut off by the end of the text is not read past it.
    if (left < len) return {0xFFFD, 1};
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
    return {cp, len};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode_utf8(s, i);
        // A U+FFFD that is really in the text takes three bytes, so the length tells it from a
        // decoding failure.
        if (d.cp == 0xFFFD && d.len == 1) return false;
        i += d.len;
    }
    return true;
}

Decoded decode_utf8_before(std::string_view s, std::size_t pos) {
    std::size_t start = pos;
    std::size_t steps = 0;
    while (start > 0 && steps < 4) {
        --start;
        ++steps;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    Decoded d = decode_utf8(s, start);
    // The character must end exactly at pos. For "A" and a stray 0x80 with pos 2, the walk stops
    // at 'A', whose end is 1, so the stray byte is given alone.
    if (start + d.len != pos) return {0xFFFD, 1};
    return d;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_white_space(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_letter_or_digit(char32_t cp) {
    auto c = static_cast<UChar32>(cp);
    // The N mask takes in letter-like and other numbers besides decimal digits, so "½" counts too.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string_view trim_white_space_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        Decoded d = decode_utf8(s, i);
        // U+FFFD is no white space, so trimming stops at a malformed byte.
        if (!is_white_space(d.cp)) break;
        i += d.len;
    }
    return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        Decoded d = decode_utf8_before(s, end);
        if (!is_white_space(d.cp)) break;
        end -= d.len;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
    return trim_white_space_end(trim_white_space_start(s));
}

std::string to_lower(std::string_view s) {
    // ASCII lowers the same in every case mapping of the root locale.
    if (std::all_of(s.begin(), s.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    // The whole text goes through at once because lowering can depend on the neighbours: a capital
    // sigma at a word's end becomes "ς", elsewhere "σ".
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string upper_first(std::string_view s) {
    if (s.empty()) return {};
    Decoded d = decode_utf8(s, 0);
    // One character can become several: "ßa" gives "SSa".
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(d.len)));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    out.append(s.substr(d.len));
    return out;
}

}  // namespace qo_core::detail
