// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qo_core::detail {

/// The `sizeof(Word)` bytes at `p` as one word, whatever their alignment.
template <class Word>
[[gnu::always_inline]] inline Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

/// Whether the `lit.size()` bytes at `p` are `lit`, compared a word at a time; the last word
/// may overlap the one before it.
[[gnu::always_inline]] inline bool same_bytes(const char* p, std::string_view lit) {
    const char* l = lit.data();
    const std::size_t n = lit.size();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            if (load<std::uint64_t>(p + i) != load<std::uint64_t>(l + i)) return false;
        }
        return load<std::uint64_t>(p + n - 8) == load<std::uint64_t>(l + n - 8);
    }
    if (n >= 4) {
        return load<std::uint32_t>(p) == load<std::uint32_t>(l) &&
               load<std::uint32_t>(p + n - 4) == load<std::uint32_t>(l + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != l[i]) return false;
    }
    return true;
}

}  // namespace qo_core::detail
