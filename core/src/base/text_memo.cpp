// SPDX-License-Identifier: MIT
#include "qo_core/base/text_memo.h"

namespace qo_core::text_memo {

std::string TextMemo::get(std::string_view text,
                          const std::function<std::string(std::string_view)>& make) {
    std::string key(text);
    {
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    }
    std::string answer = make(text);
    std::lock_guard lock(mutex_);
    if (kept_.size() >= limit_) kept_.clear();
    kept_.emplace(std::move(key), answer);
    return answer;
}

}  // namespace qo_core::text_memo
