// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cstdint>

#include "qo_core/json/number_keys.h"
#include "qo_core/json/record.h"

namespace qo_core::json {
namespace {

// Reads object keys as whole numbers under two rules, one that accepts just the usual spelling and
// one that also allows leading zeros. Single keys are tried first, then whole maps through
// read_names, where a key that the rule refuses fails the read.
TEST(NumberKeys, EachRuleReadsItsOwnTexts) {
    struct Row {
        const char* key;
        std::optional<std::uint64_t> canonical;
        std::optional<std::uint64_t> leading_zeros;
    };
    // A refused key gives an empty optional, which stays distinct from the valid number 0. The
    // longest row is one above the unsigned 64-bit maximum and is refused, not wrapped.
    const Row rows[] = {
        {"7", 7, 7},
        {"0", 0, 0},
        {"007", std::nullopt, 7},
        {"00", std::nullopt, 0},
        {"18446744073709551615", 18446744073709551615u, 18446744073709551615u},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+7", std::nullopt, std::nullopt},
        {"-7", std::nullopt, std::nullopt},
        {" 7", std::nullopt, std::nullopt},
        {"7 ", std::nullopt, std::nullopt},
        {"7a", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_number_key<std::uint64_t>(row.key, NumberKey::Canonical), row.canonical)
            << row.key;
        EXPECT_EQ(parse_number_key<std::uint64_t>(row.key, NumberKey::LeadingZeros),
                  row.leading_zeros)
            << row.key;
    }
    // A signed number takes its minus sign, with leading zeros after it.
    EXPECT_EQ(parse_number_key<std::int32_t>("-007", NumberKey::LeadingZeros), -7);
    EXPECT_EQ(parse_number_key<std::int32_t>("-007", NumberKey::Canonical), std::nullopt);
    // This is 2 to the power 31, one above the largest signed 32-bit value.
    EXPECT_EQ(parse_number_key<std::int32_t>("2147483648", NumberKey::LeadingZeros), std::nullopt);
}

// The last argument builds the error text from the key as it was written, so "007" is named with
// its zeros.
Status read_names(Reader& r, std::map<std::uint64_t, std::string>& out, NumberKey rule) {
    return read_number_map(r, out, rule, read_text,
                           [](std::string_view key) { return "bad key " + std::string(key); });
}

TEST(NumberKeys, MapsKeepTheLastValueOfARepeatedKeyAndNameABadKey) {
    // The old entry 9 is gone after the read, which shows that reading replaces the map's content
    // instead of adding to it. Key 2 comes twice, and "c" wins over "a".
    std::map<std::uint64_t, std::string> out{{9, "old"}};
    Reader r(R"({"2": "a", "1": "b", "2": "c"})");
    ASSERT_TRUE(read_names(r, out, NumberKey::Canonical).ok());
    EXPECT_EQ(out, (std::map<std::uint64_t, std::string>{{1, "b"}, {2, "c"}}));

    Reader zeros(R"({"007": "a"})");
    auto refused = read_names(zeros, out, NumberKey::Canonical);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("bad key 007"), std::string::npos);
    // The refused read has already consumed part of its text, so a new reader starts over on the
    // same text.
    Reader again(R"({"007": "a"})");
    ASSERT_TRUE(read_names(again, out, NumberKey::LeadingZeros).ok());
    EXPECT_EQ(out, (std::map<std::uint64_t, std::string>{{7, "a"}}));
}

}  // namespace
}  // namespace qo_core::json
