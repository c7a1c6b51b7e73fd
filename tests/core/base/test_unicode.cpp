// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qo_core/base/unicode.h"

namespace qo_core::unicode {
namespace {

TEST(ToLower, AsciiAndFullMapping) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"@Ann.Nowak_2 CAN you LOOK? [Z]`{", "@ann.nowak_2 can you look? [z]`{"},
        {"ZA\xC5\xBB\xC3\x93\xC5\x81\xC4\x86 G\xC4\x98\xC5\x9AL\xC4\x84",
         "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85"},
        // U+0130 lowers to "i" and a combining dot; U+212A KELVIN SIGN to "k".
        {"\xC4\xB0X \xE2\x84\xAA", "i\xCC\x87x k"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(to_lower(in), out) << in;
}

TEST(CollectChars, CodePointsOfUtf8) {
    EXPECT_EQ(collect_chars("a\xC5\xBC\xF0\x9F\x98\x80"),
              (std::vector<char32_t>{'a', 0x17C, 0x1F600}));
}

}  // namespace
}  // namespace qo_core::unicode
