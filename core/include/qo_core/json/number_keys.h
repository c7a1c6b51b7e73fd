// SPDX-License-Identifier: MIT
#pragma once

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "qo_core/json/json.h"

namespace qo_core::json {

/// How the number text of an object's key is read.
enum class NumberKey {
    /// The number's own decimal text and nothing else: no sign, no leading zero ("007" is
    /// refused), as the program writes its ids.
    Canonical,
    /// Decimal digits with leading zeros taken ("007" is 7), after a minus sign for a signed
    /// number.
    LeadingZeros,
};

/// The number `key` holds under `rule`; none for an empty text, a plus sign, white space, any
/// other character or a number out of range.
template <class N>
std::optional<N> parse_number_key(std::string_view key, NumberKey rule) {
    N value{};
    const char* end = key.data() + key.size();
    auto [p, ec] = std::from_chars(key.data(), end, value);
    if (ec != std::errc{} || p != end) return std::nullopt;
    if (rule == NumberKey::Canonical) {
        char own[24];
        auto written = std::to_chars(own, own + sizeof own, value);
        if (std::string_view(own, static_cast<std::size_t>(written.ptr - own)) != key)
            return std::nullopt;
    }
    return value;
}

/// An object keyed by number texts: each key read under `rule`, each value read in place by
/// `read_value`; a repeated key keeps its last value. A key that breaks the rule fails with the
/// text `key_error(key)` gives.
template <class N, class V, class ReadValue, class KeyError>
Status read_number_map(Reader& r, std::map<N, V>& out, NumberKey rule, ReadValue&& read_value,
                       KeyError&& key_error) {
    out.clear();
    QO_TRY(r.begin_object());
    std::string_view key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key_view(key));
        if (!more) break;
        auto number = parse_number_key<N>(key, rule);
        if (!number) return Err{r.data_error(key_error(key))};
        // Read in place; keys mostly come in ascending order, so the end is the usual place.
        const std::size_t before = out.size();
        auto it = out.try_emplace(out.end(), *number);
        if (out.size() == before) it->second = V{};
        QO_TRY(read_value(r, it->second));
    }
    return {};
}

}  // namespace qo_core::json
