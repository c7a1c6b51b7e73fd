// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>

#include "qo_core/plan/mutes.h"
#include "support/temp_dir.h"

namespace qo_core::mutes {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The parse result is used unchecked, so the text must be valid RFC 3339. Any offset is folded
// into UTC.
time_text::SysNanos at(std::string_view text) {
    return time_text::parse_rfc3339(text)->utc;
}

TEST(Mutes, AgeDecidesWhatIsInForceButNothingLeavesTheFile) {
    TempDir tmp;
    write_file(tmp / "mutes.json",
               R"({"version": 1, "mutes": [{"key": "a", "at": "2026-01-01T00:00:00Z"},)"
               R"( {"key": "b", "at": "2025-12-31T23:59:59Z"}, {"key": "c", "at": "last week"},)"
               R"( {"key": "d", "at": "2027-01-01T00:00:00+02:00"}]})");
    StoreAccess store{tmp.path()};
    // 2026-01-01 plus 90 days: exactly 90 days old is kept, a second older is not.
    auto pairs = load_mutes(store, at("2026-04-01T00:00:00Z"));
    ASSERT_TRUE(pairs.ok());
    // Entry b is 90 days and one second old and drops out. Entry c stays because its time cannot
    // be read and so gives no age, and d stays because it lies in the future: its offset makes it
    // 2026-12-31T22:00:00Z.
    EXPECT_EQ(pairs.value(), (std::vector<MutePair>{{"a", "2026-01-01T00:00:00Z"},
                                                    {"c", "last week"},
                                                    {"d", "2027-01-01T00:00:00+02:00"}}));
    // One second later a has passed the limit as well, while c and d are unaffected.
    EXPECT_EQ(muted_keys(store, at("2026-04-01T00:00:01Z")).value(),
              (std::set<std::string>{"c", "d"}));
    // The strict read does not filter by age, and the loads above did not rewrite the file, so all
    // four entries are still there.
    EXPECT_EQ(mutes_read_strict(store).value().mutes.size(), 4u);
}

TEST(Mutes, AddRenewsAtTheEndWithTheFirstEntrysMembers) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    ASSERT_TRUE(add_mute(store, "next:1:2", "2026-01-01T00:00:00Z").ok());
    EXPECT_EQ(read_file(tmp / "mutes.json"),
              "{\n  \"version\": 1,\n  \"mutes\": [\n    {\n      \"key\": \"next:1:2\",\n"
              "      \"at\": \"2026-01-01T00:00:00Z\"\n    }\n  ]\n}");

    // Two entries share the key k and each has its own extra member; K differs by case and is a
    // separate key.
    write_file(tmp / "mutes.json",
               R"({"version": 2, "zz": true, "mutes": [{"key": "k", "at": "x", "from": "team"},)"
               R"( {"key": "K", "at": "y"}, {"key": "k", "at": "z", "other": 1}]})");
    auto file = mutes_update_add(store, "k", "2026-02-02T10:00:00Z");
    ASSERT_TRUE(file.ok());
    // Both k entries collapse into one, which goes to the end, so K moves up to index 0.
    ASSERT_EQ(file.value().mutes.size(), 2u);
    EXPECT_EQ(file.value().mutes[0].key, "K");
    EXPECT_EQ(file.value().mutes[1].at, "2026-02-02T10:00:00Z");
    // The one extra member is from, taken from the first k entry. The member other of the later
    // duplicate is lost.
    EXPECT_EQ(file.value().mutes[1].unknown.size(), 1u);
    EXPECT_NE(read_file(tmp / "mutes.json").find("\"from\": \"team\""), std::string::npos);
    EXPECT_NE(read_file(tmp / "mutes.json").find("\"zz\": true"), std::string::npos);

    // Removing a key that is not in the list succeeds.
    ASSERT_TRUE(remove_mute(store, "absent").ok());
    ASSERT_TRUE(remove_mute(store, "k").ok());
    EXPECT_EQ(mutes_read_strict(store).value().mutes.size(), 1u);
    ASSERT_TRUE(clear_mutes(store).ok());
    auto cleared = mutes_read_strict(store).value();
    EXPECT_TRUE(cleared.mutes.empty());
    // Clearing empties the list only; the version and the unknown member zz of the file remain.
    EXPECT_EQ(cleared.version, 2u);
    EXPECT_EQ(cleared.unknown.size(), 1u);
}

TEST(Mutes, ReadIsTolerant) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "mutes.json", "{");
    // Broken JSON gives an empty version 1 file here instead of an error, unlike load_mutes, which
    // fails on such a file.
    auto m = mutes_read(dir.path());
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->version, 1u);
    EXPECT_TRUE(m->mutes.empty());
}

TEST(Mutes, UnparsableFileFailsReadsAndIsSetAsideByUpdates) {
    TempDir tmp;
    write_file(tmp / "mutes.json", "{not json");
    StoreAccess store{tmp.path()};
    EXPECT_FALSE(load_mutes(store, at("2026-01-01T00:00:00Z")).ok());
    // A failed read leaves the broken file where it is; only an update moves it.
    EXPECT_TRUE(std::filesystem::exists(tmp / "mutes.json"));
    // The time "t" is accepted as it stands. The broken file goes to the .bad name and the new
    // list starts with this one entry.
    ASSERT_TRUE(add_mute(store, "k", "t").ok());
    EXPECT_EQ(read_file(tmp / "mutes.json.bad"), "{not json");
    EXPECT_EQ(mutes_read_strict(store).value().mutes.size(), 1u);
}

TEST(Mutes, KeysDescribed) {
    NameMaps names;
    names.statuses = {{3, "In progress"}, {4, "Done"}};
    names.trackers = {{5, "Bug"}};
    names.users = {{8, "Ann"}};
    records::Issue issue;
    issue.project = {9, "Web"};
    issue.tracker = {5, "Bug"};
    add_ticket_names(names, issue);
    // The first name seen for an id wins: the rows below still expect "Web" for project 9.
    issue.project = {9, "Later name"};
    add_ticket_names(names, issue);

    struct Case {
        std::string key;
        SuggestionKind kind;
        std::string project;
        std::vector<std::string> names;
    };
    // The project id comes first in next, receiver and owner keys, but second in role keys, after
    // the user. An id without a known name is shown as its number, such as #12 or user #7. A
    // leading plus is allowed. A key with a missing, empty, negative or non-numeric part, a
    // wrong-case prefix, or a number such as 2^64 that overflows 64 bits becomes Other, with the
    // whole key as its only name and no project.
    const std::vector<Case> cases = {
        {"next:12:3", SuggestionKind::Next, "#12", {"In progress"}},
        {"next:+9:3", SuggestionKind::Next, "Web", {"In progress"}},
        {"receiver:9:3:4", SuggestionKind::Receiver, "Web", {"In progress", "Done"}},
        {"owner:9:5", SuggestionKind::Owner, "Web", {"Bug"}},
        {"owner:9:6", SuggestionKind::Owner, "Web", {"#6"}},
        {"role:7:12:3", SuggestionKind::Role, "#12", {"user #7", "In progress"}},
        {"role:8:9:4", SuggestionKind::Role, "Web", {"Ann", "Done"}},
        {"next:12", SuggestionKind::Other, "", {"next:12"}},
        {"next:12:x", SuggestionKind::Other, "", {"next:12:x"}},
        {"next:12::3", SuggestionKind::Other, "", {"next:12::3"}},
        {"Next:12:3", SuggestionKind::Other, "", {"Next:12:3"}},
        {"next:-1:3", SuggestionKind::Other, "", {"next:-1:3"}},
        {"next:+:3", SuggestionKind::Other, "", {"next:+:3"}},
        {"next:18446744073709551616:3", SuggestionKind::Other, "", {"next:18446744073709551616:3"}},
    };
    for (const auto& c : cases) {
        auto row = describe_mute(c.key, "at", names);
        EXPECT_EQ(row.kind, c.kind) << c.key;
        EXPECT_EQ(row.project, c.project) << c.key;
        EXPECT_EQ(row.names, c.names) << c.key;
    }
    EXPECT_EQ(
        serialize_learned_suggestions(learned_rows({{"next:9:3", "t"}}, names)),
        R"([{"key":"next:9:3","at":"t","kind":"next","project":"Web","names":["In progress"]}])");
    EXPECT_EQ(serialize_mute_pairs({{"a", "b"}}), R"([{"key":"a","at":"b"}])");
}

}  // namespace
}  // namespace qo_core::mutes
