// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qo_core::text_memo {

/// The answers of a costly function of a text, kept by a keyed hash of the text and its length
/// (never the text itself) in two generations of up to `limit` answers each: when the newer is
/// full it becomes the older and the older is forgotten, and an answer found in the older moves
/// to the newer. What is still asked about stays; what no longer is goes after at most two
/// generations. Safe to share between threads.
class TextMemo {
public:
    explicit TextMemo(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}

    std::string get(std::string_view text,
                    const std::function<std::string(std::string_view)>& make);

    /// How many answers are kept.
    std::size_t size() const;

private:
    struct Print {
        std::uint64_t hash = 0;
        std::size_t size = 0;
        bool operator==(const Print&) const = default;
    };
    struct PrintHash {
        std::size_t operator()(const Print& p) const noexcept {
            return static_cast<std::size_t>(p.hash);
        }
    };
    using Answers = std::unordered_map<Print, std::string, PrintHash>;
    static Print print(std::string_view text);
    void keep(const Print& key, std::string answer);

    mutable std::mutex mutex_;
    Answers newer_;
    Answers older_;
    std::size_t limit_;
};

}  // namespace qo_core::text_memo
