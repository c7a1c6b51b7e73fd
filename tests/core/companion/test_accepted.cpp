// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/companion/accepted.h"
#include "support/temp_dir.h"

namespace qo_core::accepted {

TEST(AcceptedFile, UnknownKeysSortAfterKnownOnesAndNumbersKeepTheirKind) {
    auto f = records::accepted_file_from_json(
        R"({"version":2,"accepted":[{"alpha":[1.0,-0,18446744073709551615,1e2],"Zeta":1,)"
        R"("journalId":2,"issueId":1}]})");
    ASSERT_TRUE(f.ok()) << f.error().text();
    json::Writer w(json::Layout::Compact);
    records::write_accepted_file(w, *f);
    EXPECT_EQ(w.str(), R"({"version":2,"accepted":[{"issueId":1,"journalId":2,"Zeta":1,)"
                       R"("alpha":[1.0,-0.0,18446744073709551615,100.0]}]})");
    for (const char* bad :
         {R"({"version":1,"accepted":null})", R"({"version":"1"})", R"({"accepted":[]})",
          R"([1,[]])", R"({"version":1,"accepted":[{"issueId":1,"journalId":null}]})",
          R"({"version":1,"accepted":[{"issueId":1}]})"}) {
        EXPECT_FALSE(records::accepted_file_from_json(bad).ok()) << bad;
    }
}

TEST(AcceptedFile, SetAndMapFromList) {
    std::vector<records::Accept> list{{7, 30, {}}, {5, 12, {}}, {7, 30, {}}, {7, 31, {}}};
    using Pair = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(records::accept_set_from_list(list), (std::set<Pair>{{5, 12}, {7, 30}, {7, 31}}));
    EXPECT_EQ(records::accept_map_from_list(list),
              (std::map<std::uint64_t, std::uint64_t>{{5, 12}, {7, 31}}));
}

TEST(Accepted, MarkReplacesPrunesAndKeepsUnknownKeys) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "accepted.json", R"({"version":1,"team":"x","accepted":[)"
                                               R"({"issueId":1,"journalId":10,"by":"team"},)"
                                               R"({"issueId":2,"journalId":0},)"
                                               R"({"issueId":3,"journalId":5},)"
                                               R"({"issueId":4,"journalId":1},)"
                                               R"({"issueId":1,"journalId":11}]})");
    // Tickets 2 and 3 are mirrored; 3 has a newer journal than the noted one. 4 is not mirrored.
    records::MirroredJournals mirrored{{1, 12}, {2, 3}, {3, 6}};
    auto f = accepted_update_write_one(dir.path(), 1, 12, mirrored);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f->accepted.size(), 2u);
    EXPECT_EQ(f->accepted[0].issue_id, 4u);
    EXPECT_EQ(f->accepted[1].issue_id, 1u);
    EXPECT_EQ(f->accepted[1].journal_id, 12u);
    EXPECT_EQ(f->accepted[1].unknown, (json::UnknownKeys{{"by", "team"}}));
    EXPECT_EQ(f->unknown, (json::UnknownKeys{{"team", "x"}}));
    EXPECT_EQ(accepted_read(dir.path())->accepted, f->accepted);

    auto unmarked = accepted_update_write_one(dir.path(), 1, std::nullopt, mirrored);
    ASSERT_TRUE(unmarked.ok());
    ASSERT_EQ(unmarked->accepted.size(), 1u);
}

TEST(Accepted, MissingFileStartsAtVersionOneAndBadFileFailsWithoutSettingAside) {
    qo_test::TempDir dir;
    auto empty = load_accepted_journals(dir.path());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    auto f = accepted_update_write_one(dir.path(), 9, 3, {});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(qo_test::read_file(dir / "accepted.json"),
              "{\n  \"version\": 1,\n  \"accepted\": [\n    {\n      \"issueId\": 9,\n"
              "      \"journalId\": 3\n    }\n  ]\n}");

    qo_test::write_file(dir / "accepted.json", R"({"accepted":[]})");
    EXPECT_FALSE(accepted_update_write_one(dir.path(), 9, 3, {}).ok());
    EXPECT_FALSE(load_accepted_journals(dir.path()).ok());
    EXPECT_EQ(qo_test::read_file(dir / "accepted.json"), R"({"accepted":[]})");
    EXPECT_FALSE(std::filesystem::exists(dir / "accepted.json.bad"));
}

}  // namespace qo_core::accepted
