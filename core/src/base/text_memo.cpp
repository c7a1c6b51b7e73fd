// SPDX-License-Identifier: MIT
#include "qo_core/base/text_memo.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace qo_core::text_memo {

// Remembers computed answers under a keyed hash and the length of their text, not the text itself.
// Lookups go through two generations under one mutex: a full newer map becomes the older one,
// whose answers are then forgotten unless asked for again.
TextMemo::Print TextMemo::print(std::string_view text) {
    // Keyed afresh at each start, so that texts from outside can't be made to share a print.
    static const auto key = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
        if (sodium_init() >= 0) randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key.data());
    Print p;
    std::memcpy(&p.hash, out, sizeof p.hash);
    p.size = text.size();
    return p;
}

// The caller holds the mutex.
void TextMemo::keep(const Print& key, std::string answer) {
    if (newer_.size() >= limit_) {
        older_ = std::move(newer_);
        newer_ = Answers{};
    }
    newer_.insert_or_assign(key, std::move(answer));
}

std::string TextMemo::get(std::string_view text,
                          const std::function<std::string(std::string_view)>& make) {
    const Print key = print(text);
    {
        std::lock_guard lock(mutex_);
        if (auto it = newer_.find(key); it != newer_.end()) return it->second;
        if (auto it = older_.find(key); it != older_.end()) {
            std::string answer = std::move(it->second);
            // Erased before keeping it anew, since that call may replace the whole older map.
            older_.erase(it);
            keep(key, answer);
            return answer;
        }
    }
    // Made without the lock, so a slow maker blocks no other lookup; two threads may both make the
    // same answer, and the later one stays.
    std::string answer = make(text);
    std::lock_guard lock(mutex_);
    keep(key, answer);
    return answer;
}

std::size_t TextMemo::size() const {
    std::lock_guard lock(mutex_);
    return newer_.size() + older_.size();
}

}  // namespace qo_core::text_memo
