// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cctype>

#include "qo_core/base/text_memo.h"

namespace qo_core::text_memo {
namespace {

TEST(TextMemo, AnswersAreKeptByTextUntilTheLimitEmptiesThem) {
    TextMemo memo(2);
    int made = 0;
    auto upper = [&](std::string_view t) {
        ++made;
        std::string s(t);
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_EQ(memo.get("ab", upper), "AB");
    EXPECT_EQ(memo.get("ab", upper), "AB");
    EXPECT_EQ(memo.get("cd", upper), "CD");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(memo.get("ef", upper), "EF");  // the third text empties what was kept
    EXPECT_EQ(memo.get("ab", upper), "AB");
    EXPECT_EQ(made, 4);
}

}  // namespace
}  // namespace qo_core::text_memo
