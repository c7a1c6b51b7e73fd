// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/plan/habit_log.h"
#include "support/temp_dir.h"

namespace qo_core::habits {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The parse result is dereferenced unchecked, so pass only well-formed RFC 3339 text. The offset
// is kept beside the instant, and the tests below rely on it because the store judges days in that
// offset.
time_text::OffsetTime at(std::string_view text) {
    return *time_text::parse_rfc3339(text);
}

// The entries are spliced in verbatim, so the caller supplies the commas between them. The result
// is compact, unlike the indented layout the store writes, so a rewritten file can't be compared
// with it byte for byte.
std::string file_with(std::string_view entries) {
    return "{\"version\": 1, \"entries\": [" + std::string(entries) + "]}";
}

// Parses the file afresh from disk. This shows elements that the operations keep in the file but
// leave out of the entries they return, such as those of an unknown kind.
json::Value written_entries(const TempDir& tmp) {
    return json::Value::parse(read_file(tmp / "habits.json"))["entries"];
}

TEST(Habits, MissingFileThenOncePerDayKinds) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    const auto now = at("2026-03-01T10:00:00+01:00");
    ASSERT_TRUE(record_habit(store, HabitKind::Opened, 7, std::nullopt, now).ok());
    // A missing file counts as an empty log and is created by the first record. Inside an entry
    // the keys are in alphabetical order, while "version" comes before "entries", and no newline
    // ends the file.
    EXPECT_EQ(read_file(tmp / "habits.json"),
              "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"at\": "
              "\"2026-03-01T10:00:00+01:00\",\n"
              "      \"issueId\": 7,\n      \"kind\": \"opened\"\n    }\n  ]\n}");

    // 18:00 falls on the same local day as the entry of 10:00, so the call succeeds without adding
    // a second "opened".
    ASSERT_TRUE(
        record_habit(store, HabitKind::Opened, 7, std::nullopt, at("2026-03-01T18:00:00+01:00"))
            .ok());
    ASSERT_TRUE(record_habit(store, HabitKind::Acted, 7, std::nullopt, now).ok());
    ASSERT_TRUE(record_habit(store, HabitKind::Acted, 7, std::nullopt, now).ok());
    // Picked is not limited to one a day: even two records with the same issue and the same moment
    // both stay, while the repeated Acted above is dropped.
    ASSERT_TRUE(record_habit(store, HabitKind::Picked, 7, std::nullopt, now).ok());
    auto entries = record_habit(store, HabitKind::Picked, 7, std::nullopt, now);
    ASSERT_TRUE(entries.ok());
    std::vector<HabitKind> kinds;
    for (const auto& e : *entries) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector{HabitKind::Opened, HabitKind::Acted, HabitKind::Picked,
                                  HabitKind::Picked}));

    // An "opened" of the next local day is a new entry; 23:30Z is already the next day at +01:00.
    entries = record_habit(store, HabitKind::Opened, 7, std::nullopt, at("2026-03-01T23:30:00Z"));
    ASSERT_TRUE(entries.ok());
    // Still four: the day is taken in the offset of the passed moment. At offset Z, 23:30 belongs
    // to 1 March, and so does the stored 10:00+01:00, which is 09:00Z. The same instant passed
    // below as 00:30+01:00 falls on 2 March and becomes the fifth entry.
    EXPECT_EQ(entries->size(), 4u);
    entries =
        record_habit(store, HabitKind::Opened, 7, std::nullopt, at("2026-03-02T00:30:00+01:00"));
    EXPECT_EQ(entries->size(), 5u);
}

TEST(Habits, RecordedMomentIsCutToWholeSecondsInItsOffset) {
    TempDir tmp;
    auto entries = record_habit(StoreAccess{tmp.path()}, HabitKind::Acted, 3, std::nullopt,
                                at("2026-03-01T23:59:59.900+01:00"));
    ASSERT_TRUE(entries.ok());
    // The fraction is cut off, not rounded. Rounding 23:59:59.900 up would move the entry to 2
    // March and so change the day it counts for.
    EXPECT_EQ(written_entries(tmp)[0]["at"], "2026-03-01T23:59:59+01:00");
}

TEST(Habits, RecordPrunesByLocalDateOnly) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // Recorded on 1 March, the cut-off day is 4 January, 56 days earlier, and that day itself is
    // kept. Entries 1 and 2 are one second apart across its midnight. Entry 3 is dated 3 January
    // in its own offset but is 00:30 on 4 January at +01:00, the offset of the recording moment.
    const std::string initial =
        file_with(R"({"kind":"picked","issueId":1,"at":"2026-01-04T00:00:00+01:00"},)"
                  R"({"kind":"picked","issueId":2,"at":"2026-01-03T23:59:59+01:00"},)"
                  R"({"kind":"picked","issueId":3,"at":"2026-01-03T23:30:00+00:00"},)"
                  R"({"kind":"picked","issueId":4,"at":"2026-01-01T09:00:00+0100"},)"
                  R"({"kind":"strange","issueId":5,"at":"2026-01-01T09:00:00+0100"},)"
                  R"({"kind":"strange","issueId":6,"at":"2026-01-01 09:00:00Z"},)"
                  R"({"kind":"strange","issueId":7})");
    write_file(tmp / "habits.json", initial);

    // Nothing but recording prunes by age.
    ASSERT_TRUE(undo_habit(store, HabitKind::Opened, 99, at("2026-03-01T12:00:00+01:00")).ok());
    ASSERT_TRUE(forget_reminder_time_habits(store, "9:00").ok());
    // Both calls above match nothing and still succeed. All seven elements remain, though three of
    // them are old enough for the next record to drop.
    EXPECT_EQ(written_entries(tmp).size(), 7u);

    ASSERT_TRUE(
        record_habit(store, HabitKind::Opened, 8, std::nullopt, at("2026-03-01T12:00:00+01:00"))
            .ok());
    // The order matters as well as the selection: the new entry 8 goes behind the readable
    // survivors, and the unreadable elements follow at the end.
    std::vector<std::uint64_t> ids;
    for (const auto& v : written_entries(tmp)) ids.push_back(v["issueId"].get<std::uint64_t>());
    // Readable entries 1 and 3 stay (cut-off day and, at +01:00, the cut-off day); 2 and the
    // readable 4 age out; the unreadable 5 has an offset without colon and never ages out;
    // the unreadable 6 ages out; 7 has no "at".
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 8, 5, 7}));
}

// The stored elements mix readable and unreadable ones in several spellings. A rewrite puts the
// readable ones first in one object form and moves the others behind them unchanged, each group in
// its stored order.
TEST(Habits, RewriteNormalisesEntries) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(tmp / "habits.json",
               R"({"version": 4, "owner": "team", "entries": [
                   {"kind": "strange", "issueId": 1, "zz": 1, "at": "2026-03-01T09:00:00+01:00"},
                   7,
                   {"kind": "opened", "issueId": 2, "at": "2026-03-01T09:00:00+01:00", "note": "x"},
                   ["picked", 12, "2026-03-01T09:00:00+01:00"],
                   ["picked", 12, "2026-03-01T09:00:00+01:00", null, 5],
                   {"kind": {"nudged": null}, "issueId": 3, "at": "2026-03-01t09:00:00z", "extra": "x"}]})");
    // No readable entry is an Acted of issue 1, so nothing is removed and every difference in the
    // file comes from the rewrite itself.
    ASSERT_TRUE(undo_habit(store, HabitKind::Acted, 1, at("2026-03-01T12:00:00+01:00")).ok());
    // The unknown top-level "owner" and the version 4 survive, but the unknown "note" of a
    // readable entry is lost. The three-element array becomes an object, {"nudged": null} becomes
    // "nudged", and the lower-case t and z become capitals. The five-element array can't be read,
    // so it stays an array, just as the strange entry keeps its "zz".
    EXPECT_EQ(read_file(tmp / "habits.json"), R"({
  "version": 4,
  "entries": [
    {
      "at": "2026-03-01T09:00:00+01:00",
      "issueId": 2,
      "kind": "opened"
    },
    {
      "at": "2026-03-01T09:00:00+01:00",
      "issueId": 12,
      "kind": "picked"
    },
    {
      "at": "2026-03-01T09:00:00Z",
      "extra": "x",
      "issueId": 3,
      "kind": "nudged"
    },
    {
      "at": "2026-03-01T09:00:00+01:00",
      "issueId": 1,
      "kind": "strange",
      "zz": 1
    },
    7,
    [
      "picked",
      12,
      "2026-03-01T09:00:00+01:00",
      null,
      5
    ]
  ],
  "owner": "team"
})");
}

// A file of one entry in the layout the store writes.
std::string pretty_file_with(std::string_view entry) {
    // Only the first line of the entry gets its indent here. Its other lines must bring their own:
    // six spaces for members, four for the closing brace. Several entries fit in one call when
    // joined by a comma, a newline and four spaces.
    return "{\n  \"version\": 1,\n  \"entries\": [\n    " + std::string(entry) + "\n  ]\n}";
}

TEST(Habits, AnEntryIsWrittenBackInItsOneWrittenForm) {
    struct Row {
        const char* entry;
        const char* written;  // nullptr: the entry as it stands
        // Whether the element comes back as an entry. One that doesn't read is still kept in the
        // file.
        bool reads;
    };
    const Row rows[] = {
        {"{\n      \"at\": \"2026-03-01T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         nullptr, true},
        {"{\n      \"at\": \"2026-03-01T09:00:00Z\",\n      \"extra\": \"9:30\",\n      "
         "\"issueId\": 0,\n"
         "      \"kind\": \"reminderAt\"\n    }",
         nullptr, true},
        {"{\n      \"at\": \"2026-03-01T09:00:00-05:30\",\n      \"issueId\": "
         "18446744073709551615,\n"
         "      \"kind\": \"acted\"\n    }",
         nullptr, true},
        {"{\n      \"at\": \"2026-03-01T09:00:00.250+01:00\",\n      \"issueId\": 7,\n      "
         "\"kind\": \"opened\"\n    }",
         nullptr, true},
        {"{\n      \"at\": \"2026-03-01T09:00:00Z\",\n      \"extra\": \"a\\\"b\\u0001 "
         "\\u00e9\",\n      \"issueId\": 7,\n"
         "      \"kind\": \"snoozed\"\n    }",
         "{\n      \"at\": \"2026-03-01T09:00:00Z\",\n      \"extra\": \"a\\\"b\\u0001 "
         "\xc3\xa9\",\n      \"issueId\": 7,\n"
         "      \"kind\": \"snoozed\"\n    }",
         true},
        {"{\n      \"at\": \"2026-03-01t09:00:00+00:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         "{\n      \"at\": \"2026-03-01T09:00:00Z\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         true},
        {"{\n      \"at\": \"2026-03-01T09:59:60+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         "{\n      \"at\": \"2026-03-01T10:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         true},
        {R"({"kind": "opened", "issueId": 7, "extra": null, "at": "2026-03-01T09:00:00+01:00", "zz": 1})",
         "{\n      \"at\": \"2026-03-01T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         true},
        {"{\n      \"at\": \"2026-03-01T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\",\n"
         "      \"zz\": 1\n    }",
         "{\n      \"at\": \"2026-03-01T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         true},
        {"{\n      \"at\": \"2026-02-30T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"opened\"\n    }",
         nullptr, false},
        {"{\n      \"at\": \"2026-03-01T09:00:00+01:00\",\n      \"issueId\": 7,\n      \"kind\": "
         "\"strange\"\n    }",
         nullptr, false},
    };
    for (const auto& row : rows) {
        TempDir tmp;
        write_file(tmp / "habits.json", pretty_file_with(row.entry));
        // No row has this text as its "extra", so the call removes nothing and only writes the
        // file back.
        auto entries = forget_reminder_time_habits(StoreAccess{tmp.path()}, "never chosen");
        ASSERT_TRUE(entries.ok()) << row.entry;
        EXPECT_EQ(read_file(tmp / "habits.json"),
                  pretty_file_with(row.written ? row.written : row.entry));
        ASSERT_EQ(entries->size(), row.reads ? 1u : 0u) << row.entry;
        // An unreadable row returns no entries, and front() must not be called on an empty vector.
        if (!row.reads) continue;
        // What the entry reads as is the same, whichever way it was read.
        auto element = json::Value::parse(row.entry);
        // The right-hand side is an optional, so the comparison also fails if the element doesn't
        // read on its own.
        EXPECT_EQ(entries->front(), records::habit_entry_from_value(element)) << row.entry;
    }
}

TEST(Habits, EntriesKeepTheirTextsThroughRemovalsAndAdditions) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // Builds an entry exactly in the written layout, so the expected file can be put together from
    // the same strings and compared byte for byte.
    auto entry = [](std::string_view at, int id, std::string_view kind) {
        return "{\n      \"at\": \"" + std::string(at) +
               "\",\n      \"issueId\": " + std::to_string(id) + ",\n      \"kind\": \"" +
               std::string(kind) + "\"\n    }";
    };
    const std::string old = entry("2025-12-01T09:00:00+01:00", 1, "picked");
    const std::string kept = entry("2026-02-01T09:00:00+01:00", 2, "picked");
    const std::string undone = entry("2026-03-01T08:00:00+01:00", 3, "skipped");
    const std::string strange = entry("2026-03-01T09:00:00+01:00", 4, "strange");
    const std::string last = entry("2026-03-01T09:30:00+01:00", 5, "acted");
    write_file(tmp / "habits.json", pretty_file_with(old + ",\n    " + strange + ",\n    " + kept +
                                                     ",\n    " + undone + ",\n    " + last));
    const auto now = at("2026-03-01T12:00:00+01:00");
    // Removes entry 3 alone. The entry of December is past the age limit but outlives this call,
    // because undoing doesn't prune.
    ASSERT_TRUE(undo_habit(store, HabitKind::Skipped, 3, now).ok());
    auto entries = record_habit(store, HabitKind::Opened, 6, std::nullopt, now);
    ASSERT_TRUE(entries.ok());
    // The record has dropped the December entry and put the new one behind entry 5. The strange
    // entry was second in the file and is now last, behind the readable ones.
    EXPECT_EQ(
        read_file(tmp / "habits.json"),
        pretty_file_with(kept + ",\n    " + last + ",\n    " +
                         entry("2026-03-01T12:00:00+01:00", 6, "opened") + ",\n    " + strange));
    std::vector<std::uint64_t> ids;
    for (const auto& e : *entries) ids.push_back(e.issue_id);
    // Entry 4 is missing here although it is still in the file: the returned list holds just the
    // readable entries.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 5, 6}));
}

// Clearing keeps the nudged entries and drops the others, including the unreadable one. It doesn't
// normalise what it keeps: the first stays an array and the second keeps its unknown "by", which
// the rewrite after an undo would have lost.
TEST(Habits, ClearKeepsNudgedEntriesAsStored) {
    TempDir tmp;
    write_file(
        tmp / "habits.json",
        file_with(R"(["nudged", 1, "2026-03-01T09:00:00+01:00"],)"
                  R"({"kind":"nudged","issueId":2,"at":"2026-03-01T09:00:00+01:00","by":"ann"},)"
                  R"({"kind":"opened","issueId":3,"at":"2026-03-01T09:00:00+01:00"},)"
                  R"({"kind":"strange"})"));
    auto entries = clear_habits(StoreAccess{tmp.path()});
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->size(), 2u);
    auto written = written_entries(tmp);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].is_array());
    EXPECT_EQ(written[1]["by"], "ann");
}

TEST(Habits, UndoRemovesOnlyTheLatestMatchOfToday) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(
        tmp / "habits.json",
        file_with(R"({"kind":"picked","issueId":5,"at":"2026-02-28T09:00:00+01:00"},)"
                  R"({"kind":"picked","issueId":5,"at":"2026-03-01T09:00:00+01:00","extra":"a"},)"
                  R"({"kind":"picked","issueId":5,"at":"2026-03-01T10:00:00+01:00","extra":"b"},)"
                  R"({"kind":"skipped","issueId":5,"at":"2026-03-01T11:00:00+01:00"})"));
    auto entries = undo_habit(store, HabitKind::Picked, 5, at("2026-03-01T12:00:00+01:00"));
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 3u);
    // Of the two picks of 1 March, the one at 10:00 with "b" is gone. The pick of the day before
    // stays at index 0, and the skip at 11:00 is later but of another kind.
    EXPECT_EQ((*entries)[1].extra, "a");
    EXPECT_EQ((*entries)[2].kind, HabitKind::Skipped);
}

// "9:00" and "09:00" name the same time but are different texts, so only the first entry is
// forgotten. An entry without "extra" never matches a time.
TEST(Habits, ForgetMatchesTheTimeTextExactly) {
    TempDir tmp;
    write_file(
        tmp / "habits.json",
        file_with(
            R"({"kind":"reminderAt","issueId":1,"at":"2026-03-01T09:00:00Z","extra":"9:00"},)"
            R"({"kind":"reminderAt","issueId":1,"at":"2026-03-01T09:00:00Z","extra":"09:00"},)"
            R"({"kind":"reminderAt","issueId":1,"at":"2026-03-01T09:00:00Z"})"));
    auto entries = forget_reminder_time_habits(StoreAccess{tmp.path()}, "9:00");
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].extra, "09:00");
    EXPECT_FALSE((*entries)[1].extra);
}

TEST(Habits, UnparsableFileFailsEveryOperationAndStays) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // The array is closed by a brace, so the whole text fails to parse. This differs from a single
    // odd element, which the other operations carry along.
    const std::string broken = "{\"version\": 1, \"entries\": [}";
    write_file(tmp / "habits.json", broken);
    const auto now = at("2026-03-01T12:00:00+01:00");
    EXPECT_FALSE(load_habits(store).ok());
    EXPECT_FALSE(record_habit(store, HabitKind::Opened, 1, std::nullopt, now).ok());
    EXPECT_FALSE(undo_habit(store, HabitKind::Opened, 1, now).ok());
    EXPECT_FALSE(forget_reminder_time_habits(store, "9:00").ok());
    EXPECT_FALSE(clear_habits(store).ok());
    // Every operation must give up before it writes, even clearing, which would discard most
    // content anyway. The bytes stay as they were, and no copy is set aside under a ".bad" name.
    EXPECT_EQ(read_file(tmp / "habits.json"), broken);
    EXPECT_FALSE(std::filesystem::exists(tmp / "habits.json.bad"));
}

TEST(Habits, UsualReminderTimes) {
    std::vector<HabitEntry> entries;
    auto add = [&](std::string time, int n) {
        for (int i = 0; i < n; ++i) entries.push_back({HabitKind::ReminderAt, 1, {}, time});
    };
    add("9:00", 3);
    add("10:00", 2);
    add("8:00", 5);
    add("16:30", 3);
    // An Opened entry carrying "8:00" must not count as a reminder. If it did, "8:00" would reach
    // six and the last check, with a minimum of 6, would not come out empty.
    entries.push_back({HabitKind::Opened, 1, {}, "8:00"});
    // Higher counts come first: "8:00" has five. "16:30" and "9:00" tie at three and are ordered
    // as text, where "1" sorts before "9". "10:00" has two, below the minimum of 3.
    EXPECT_EQ(usual_reminder_times(entries, 3),
              (std::vector<std::string>{"8:00", "16:30", "9:00"}));
    EXPECT_TRUE(usual_reminder_times(entries, 6).empty());
}

}  // namespace
}  // namespace qo_core::habits
