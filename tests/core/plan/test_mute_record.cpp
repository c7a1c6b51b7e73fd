// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/plan/mute_record.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

TEST(MuteFile, KeepsTextsAndUnknownKeys) {
    auto f = mute_file_from_json(R"({"version":1,"mutes":[{"key":"abc","at":"last week","x":1}]})");
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->mutes[0].at, "last week");
    // Keys are compared with case, so "Abc" does not match "abc" and the entry stays.
    remove_mutes_with_key(f->mutes, "Abc");
    EXPECT_EQ(f->mutes.size(), 1u);
    // The trailing comma matters: it shows that the unknown member x is still written after at.
    EXPECT_NE(store::write_pretty(*f).find(R"("at": "last week",)"), std::string::npos);
    // An entry without at is refused.
    EXPECT_FALSE(mute_file_from_json(R"({"version":1,"mutes":[{"key":"k"}]})").ok());
}

}  // namespace qo_core::records
