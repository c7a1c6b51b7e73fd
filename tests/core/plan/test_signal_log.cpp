// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/plan/signal_log.h"
#include "support/temp_dir.h"

namespace qo_core::signals {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The offset in the text is kept with the time. The tests below depend on that, because the same
// instant can fall on different days at different offsets.
time_text::OffsetTime at(std::string_view text) {
    return *time_text::parse_rfc3339(text);
}
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}

// Reads the file back from disk, so the checks see what was really stored and not a list held in
// memory.
json::Value written_entries(const TempDir& tmp) {
    return json::Value::parse(read_file(tmp / "signals.json"))["entries"];
}

TEST(Signals, RecordPrunesByTheNewSignalsDayAndCutsSeconds) {
    TempDir tmp;
    // The new signal is dated 2026-03-01 and the oldest day kept is 2026-01-04, 56 days earlier.
    // Days are compared at the new signal's offset: 23:30 on January 3 at +00:00 is 00:30 on
    // January 4 at +01:00 and stays, while 23:30 at +01:00 goes. Entries whose time cannot be read
    // from an `at` member are kept whatever their age, as is the positional entry from 2020.
    write_file(tmp / "signals.json", R"({"version": 2, "zeta": true, "entries": [
        {"at": "2026-01-04T00:30:00+01:00", "id": "kept: cut-off day"},
        {"at": "2026-01-03T23:30:00+01:00", "id": "gone"},
        {"at": "2026-01-03T23:30:00+00:00", "id": "kept: next day at +01:00"},
        {"at": "2025-01-01 09:00:00z", "id": "gone: blank separator reads"},
        {"at": "2025-01-01T09:00:00+0100", "id": "kept: no colon"},
        {"at": 5, "id": "kept: number"},
        {"id": "kept: no at"},
        ["notice", "yourMove", "accepted", 1, "2020-01-01T00:00:00Z"]]})");
    auto s = new_pick_signal("next:1:2", 9, true, at("2026-03-01T12:00:00.750+01:00"));
    auto written = signals_update_record(StoreAccess{tmp.path()}, s);
    ASSERT_TRUE(written.ok());
    auto entries = written_entries(tmp);
    // Eight entries minus two pruned plus the new one gives seven. The new signal is appended
    // last.
    ASSERT_EQ(entries.size(), 7u);
    // The bound stops before the last two entries, which are the positional one, with no `id` to
    // look up, and the new signal. Indexes 0 to 4 are checked.
    for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["id"].get<std::string>().substr(0, 4), "kept") << i;
    }
    EXPECT_TRUE(entries[5].is_array());
    // The .750 of the input is gone while the +01:00 offset survives, and `true` in the
    // constructor call became the outcome "accepted".
    EXPECT_EQ(
        json::to_compact(entries[6]),
        R"({"at":"2026-03-01T12:00:00+01:00","feature":"picker","issueId":9,"kind":"next:1:2","outcome":"accepted"})");
    // Recording changes only the entries: a version of 2 is not set back to 1, and an unknown
    // top-level member is carried over.
    const auto file = json::Value::parse(read_file(tmp / "signals.json"));
    EXPECT_EQ(file["version"], 2);
    EXPECT_EQ(file["zeta"], true);
}

TEST(Signals, ResetRemovesOnlyReadableSignalsOfTheFeature) {
    TempDir tmp;
    // Two of the six elements go: the positional notice and the complete object. The first element
    // names the same feature but lacks the other members, so it does not read as a signal and is
    // left in place, as is the bare number.
    write_file(tmp / "signals.json", R"({"version": 1, "entries": [
        {"feature": "notice"},
        ["notice", "yourMove", "dismissed", 1, "2026-03-01T09:00:00Z"],
        {"feature": "notice", "kind": "yourMove", "outcome": "dismissed", "issueId": 1, "at": "2026-03-01T09:00:00Z"},
        {"feature": "picker", "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z", "b": 1, "a": 2},
        {"feature": "nothing", "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z"},
        3]})");
    StoreAccess store{tmp.path()};
    ASSERT_TRUE(reset_signals_of_feature(store, Feature::Notice).ok());
    auto entries = written_entries(tmp);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(json::to_compact(entries[0]), R"({"feature":"notice"})");
    // Members unknown to a signal, here `a` and `b`, survive the rewrite of an entry that is kept.
    EXPECT_EQ(
        json::to_compact(entries[1]),
        R"({"a":2,"at":"2026-03-01T09:00:00Z","b":1,"feature":"picker","issueId":1,"kind":"k","outcome":"accepted"})");
    EXPECT_EQ(entries[3], 3);

    // A reset with nothing to remove still rewrites, keys in byte order.
    const std::string before = read_file(tmp / "signals.json");
    // The text compared against was itself written by the first reset, so equality shows that
    // rewriting is stable, not that the layout of a hand-written file is preserved.
    ASSERT_TRUE(reset_signals_of_feature(store, Feature::Draft).ok());
    EXPECT_EQ(read_file(tmp / "signals.json"), before);
}

TEST(Signals, UnparsableFileFailsAndStays) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(tmp / "signals.json", "not json");
    // Both writers have to read the file before they change it, so a parse failure stops them
    // ahead of any write. Starting over with an empty list here would destroy content that someone
    // could still repair.
    EXPECT_FALSE(
        record_signal(store, new_pick_signal("k", 1, false, at("2026-03-01T09:00:00Z"))).ok());
    EXPECT_FALSE(reset_signals_of_feature(store, Feature::Notice).ok());
    EXPECT_FALSE(load_signals(store).ok());
    // Unlike `load_signals`, the tallies report no error: an unreadable file gives the same empty
    // result as having no signals.
    EXPECT_TRUE(suggestion_tallies(store, day("2026-03-01")).empty());
    EXPECT_EQ(read_file(tmp / "signals.json"), "not json");

    // The second call finds no file and still succeeds, so deleting is repeatable. It is also the
    // way out of the unreadable state: the next record starts a new file at version 1.
    ASSERT_TRUE(delete_signals(store).ok());
    ASSERT_TRUE(delete_signals(store).ok());
    ASSERT_TRUE(
        record_signal(store, new_pick_signal("k", 1, false, at("2026-03-01T09:00:00Z"))).ok());
    EXPECT_EQ(json::Value::parse(read_file(tmp / "signals.json"))["version"], 1);
}

TEST(Signals, ElementForms) {
    struct Row {
        const char* element;
        bool reads;
    };
    // A positional signal needs its first five elements and may have up to nine, so the rows with
    // four and ten fail. In the object form null stands for an absent `value` or `on`, but not for
    // `edited`, which must be a boolean when present. A feature may also be written as an object
    // with one key and a null value.
    const Row rows[] = {
        {R"(["draft", "k", "accepted", 1, "2026-03-01T09:00:00Z"])", true},
        {R"(["draft", "k", "accepted", 1, "2026-03-01T09:00:00Z", true, 1.5, 2, "2026-03-02"])",
         true},
        {R"(["draft", "k", "accepted", 1])", false},
        {R"(["draft", "k", "accepted", 1, "2026-03-01T09:00:00Z", true, 1.5, 2, "2026-03-02", 0])",
         false},
        {R"({"feature": "draft", "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z", "value": null, "on": null})",
         true},
        {R"({"feature": "draft", "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z", "edited": "yes"})",
         false},
        {R"({"feature": "draft", "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z", "edited": null})",
         false},
        {R"({"feature": "draft", "kind": 4, "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z"})",
         false},
        {R"({"feature": {"draft": null}, "kind": "k", "outcome": "accepted", "issueId": 1, "at": "2026-03-01T09:00:00Z"})",
         true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(records::signal_from_value(json::Value::parse(row.element)).has_value(),
                  row.reads)
            << row.element;
    }
    // The row with all nine elements shows what the optional positions mean: true is `edited`, 1.5
    // is `value`, 2 is `suggested` and the last date is `on`. Writing turns the positional form
    // into an object, and the whole number 2 into 2.0.
    auto full = records::signal_from_value(json::Value::parse(rows[1].element));
    EXPECT_EQ(
        json::to_compact(records::signal_to_value(*full)),
        R"({"at":"2026-03-01T09:00:00Z","edited":true,"feature":"draft","issueId":1,"kind":"k","on":"2026-03-02","outcome":"accepted","suggested":2.0,"value":1.5})");
}

TEST(Signals, TalliesAndDamping) {
    std::vector<Signal> list;
    // The helper reads `when` at its own offset. The default lies well inside the window, so only
    // the calls that pass a time test the boundary.
    auto add = [&](std::string kind, bool accepted,
                   std::string_view when = "2026-03-01T09:00:00+01:00") {
        list.push_back(new_pick_signal(std::move(kind), 1, accepted, at(when)));
    };
    add("b", true);
    add("a", false);
    add("c", false);
    add("c", false);
    add("c", false, "2026-01-04T00:30:00+01:00");  // on `since` in its own offset: counted
    add("c", false, "2026-01-03T23:30:00+00:00");  // before `since` in its own offset
    // A copy of the accepted "b" under another feature. If the feature were ignored, the tally for
    // "b" would be 2 of 2 rather than 1 of 1.
    list.push_back(list[0]);
    list.back().feature = Feature::Notice;
    // Each signal's day is taken at its own offset here, unlike the pruning on record. 23:30 on
    // January 3 at +00:00 is therefore left out, although pruning for a signal at +01:00 would
    // keep the same instant. That leaves three signals for "c".
    const auto tallies = tally_signals(list, Feature::Picker, day("2026-01-04"));
    EXPECT_EQ(tallies, (std::vector<SignalTally>{{"c", 0, 3}, {"a", 0, 1}, {"b", 1, 1}}));

    struct Row {
        std::uint64_t accepted, total;
        bool damped;
    };
    // Damping needs both enough signals and a low share accepted. None of 3 is too few to judge
    // while none of 4 is enough, and 1 of 10 is low enough while 2 of 10 is not.
    for (const Row& row :
         {Row{0, 4, true}, Row{0, 3, false}, Row{1, 10, true}, Row{2, 10, false}}) {
        EXPECT_EQ(is_damped(SignalTally{"k", row.accepted, row.total}), row.damped)
            << row.accepted << "/" << row.total;
    }
    // This brings "c" from 0 of 3 to 0 of 4, which crosses the limit checked above. "a" and "b"
    // have one signal each and stay out of the set.
    add("c", false);
    EXPECT_EQ(signal_tally_map(list, Feature::Picker, day("2026-01-04")),
              std::set<std::string>{"c"});
}

}  // namespace
}  // namespace qo_core::signals
