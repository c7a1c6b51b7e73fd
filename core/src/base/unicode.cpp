// SPDX-License-Identifier: MIT
#include "qo_core/base/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <cstdint>
#include <memory>

#include "detail/unicode_text.h"

namespace qo_core::unicode {

// Text helpers for trimming, lower-casing, splitting into code points and turning host names into
// ASCII. Most pass straight on to the detail routines; the ASCII trim, the UTF-8 walk and the ICU
// call are done here. The functions share no state, except that domain_to_ascii keeps one IDNA
// instance for the life of the process.
std::string_view trim_white_space(std::string_view s) {
    return detail::trim_white_space(s);
}
std::string_view trim_ascii_space(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}
std::string to_lower(std::string_view s) {
    return detail::to_lower(s);
}
bool is_letter_or_digit(char32_t cp) {
    return detail::is_letter_or_digit(cp);
}

std::vector<char32_t> collect_chars(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        // The decoder says how many bytes it took and i moves on by that, so the three bytes of
        // U+20AC give one element.
        auto d = detail::decode_utf8(text, i);
        out.push_back(d.cp);
        i += d.len;
    }
    return out;
}

std::optional<std::string> domain_to_ascii(std::string_view host) {
    // Built on the first call, once even with several threads. A failed creation is kept as null,
    // so later calls return nullopt too.
    static const std::unique_ptr<const icu::IDNA> idna = [] {
        UErrorCode e = U_ZERO_ERROR;
        std::unique_ptr<const icu::IDNA> made(icu::IDNA::createUTS46Instance(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, e));
        return U_SUCCESS(e) ? std::move(made) : nullptr;
    }();
    if (!idna) return std::nullopt;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    icu::IDNAInfo info;
    UErrorCode e = U_ZERO_ERROR;
    idna->nameToASCII_UTF8(icu::StringPiece(host.data(), static_cast<std::int32_t>(host.size())),
                           sink, info, e);
    // Errors in this mask are tolerated, so a host with a label such as "-a" can still be
    // converted.
    constexpr std::uint32_t not_checked =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(e) || (info.getErrors() & ~not_checked) != 0 || out.empty()) return std::nullopt;
    return out;
}

}  // namespace qo_core::unicode
