// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qo_core::text_memo {

/// The answers of a costly function of a text, kept by the text and forgotten all at once when
/// there are more than `limit`. Safe to share between threads.
class TextMemo {
public:
    explicit TextMemo(std::size_t limit) : limit_(limit) {}

    std::string get(std::string_view text,
                    const std::function<std::string(std::string_view)>& make);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> kept_;
    std::size_t limit_;
};

}  // namespace qo_core::text_memo
