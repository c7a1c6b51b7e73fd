// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qo_core/base/compact_text.h"

namespace qo_core {
namespace {

using namespace std::string_literals;

// Texts of the usual form at the edges of their fields, and texts just outside it, each of
// which must come back exactly as given.
const std::vector<std::string> stamp_texts = {
    "",
    "2026-11-01T08:15:00Z",
    "0000-00-00T00:00:00Z",
    "9999-12-31T23:59:59Z",
    "2026-15-31T31:63:63Z",  // the largest fields that pack, valid or not
    "2026-16-01T08:15:00Z",  // month past its bits
    "2026-11-32T08:15:00Z",  // day past its bits
    "2026-11-01T32:15:00Z",
    "2026-11-01T08:64:00Z",
    "2026-11-01T08:15:64Z",
    "2026-11-01T08:15:00.000Z",
    "2026-11-01T08:15:00+01:00",
    "2026-11-01t08:15:00z",
    "2026-11-01 08:15:00Z",
    "2026-11-01T08:15:00",
    "2026-11-01",
    "+026-11-01T08:15:00Z",
    "c2",
    "2026-11-01T08:15:00Z\0"s,
    "a text far longer than any time stamp the server would write",
};

TEST(StampText, GivesBackExactlyTheTextItWasGiven) {
    for (const std::string& text : stamp_texts) {
        const StampText stamp(text);
        EXPECT_EQ(stamp.str(), text);
        StampText::Room room;
        EXPECT_EQ(stamp.view(room), text);
        EXPECT_TRUE(stamp == text) << text;
        EXPECT_EQ(stamp.empty(), text.empty());
        StampText copy = stamp;
        EXPECT_EQ(copy, stamp);
        EXPECT_EQ(copy.str(), text);
        StampText moved = std::move(copy);
        EXPECT_EQ(moved.str(), text);
        copy = moved;  // assigned over the moved-from
        EXPECT_EQ(copy.str(), text);
    }
}

TEST(StampText, ComparesAsItsTexts) {
    for (const std::string& a : stamp_texts) {
        for (const std::string& b : stamp_texts) {
            EXPECT_EQ(StampText(a) == StampText(b), a == b) << a << " / " << b;
            EXPECT_EQ(StampText(a) == b, a == b) << a << " / " << b;
            EXPECT_EQ(StampText(a) < StampText(b), a < b) << a << " / " << b;
        }
    }
}

}  // namespace
}  // namespace qo_core
