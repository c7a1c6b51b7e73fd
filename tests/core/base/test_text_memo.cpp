// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qo_core/base/text_memo.h"

namespace qo_core::text_memo {
namespace {

TEST(TextMemo, AnswersStayWhileAskedForAndGoWithinTwoGenerationsOnceNot) {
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
    // A third text turns the generation over: the texts still asked about keep their answers.
    EXPECT_EQ(memo.get("ef", upper), "EF");
    EXPECT_EQ(memo.get("ab", upper), "AB");
    EXPECT_EQ(memo.get("cd", upper), "CD");
    EXPECT_EQ(made, 3);
    // A stream of new texts keeps at most two generations, and the ones no longer asked about
    // are made again.
    for (int n = 0; n < 50; ++n) {
        (void)memo.get("x" + std::to_string(n), upper);
        EXPECT_LE(memo.size(), 4u);
    }
    made = 0;
    EXPECT_EQ(memo.get("ab", upper), "AB");
    EXPECT_EQ(made, 1);
}

TEST(TextMemo, TextsOfOneLengthOrOnePrefixKeepTheirOwnAnswers) {
    TextMemo memo(100);
    auto reversed = [](std::string_view t) { return std::string(t.rbegin(), t.rend()); };
    for (std::string_view t : {"abc", "abd", "ab", "abc ", "", "cba"})
        EXPECT_EQ(memo.get(t, reversed), reversed(t)) << t;
    for (std::string_view t : {"abc", "abd", "ab", "abc ", "", "cba"})
        EXPECT_EQ(memo.get(t, [](std::string_view) { return std::string("made again"); }),
                  reversed(t))
            << t;
}

}  // namespace
}  // namespace qo_core::text_memo
