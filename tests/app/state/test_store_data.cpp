// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "qo_tray_lib/state/store_data.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::state {

namespace {

// The tests drive StoreData through a real store.json in a temporary folder: load it, change it in
// memory, save it and load it again. k_issue holds one ticket with journals 11 and 12, with_issue
// wraps it in a store document whose last seen journal is 11, and loaded writes any text to disk
// and reads it back. Around that path the tests pin down three things: how a bad file is set
// aside, how long texts are cut to keep the file under its byte limit, and what a failed save
// leaves behind.
const char* k_issue =
    R"({"id":5,"project":{"id":1,"name":"P"},"tracker":{"id":2,"name":"T"},)"
    R"("status":{"id":3,"name":"S"},"priority":{"id":4,"name":"N"},"author":{"id":9,"name":"A"},)"
    R"("subject":"Subj","created_on":"2026-03-02T08:00:00Z","updated_on":"2026-03-03T08:00:00Z",)"
    R"("journals":[{"id":11,"user":{"id":9,"name":"A"},"created_on":"2026-03-03T08:00:00Z"},)"
    R"({"id":12,"user":{"id":9,"name":"A"},"created_on":"2026-03-03T09:00:00Z"}]})";

// The given text is spliced in right after the journal id, so it must be empty or start with a
// comma. The three closing braces end the entry of ticket 5, the issues map and the document.
// Passing just "," therefore gives malformed JSON, which one test uses on purpose.
std::string with_issue(std::string_view rest) {
    return std::string(R"({"issues":{"5":{"issue":)") + k_issue + R"(,"last_seen_journal_id":11)" +
           std::string(rest) + "}}}";
}

// Each call overwrites store.json in the same folder but does not touch a store.json.bad left by
// an earlier call.
StoreData loaded(const qo_test::TempDir& dir, std::string_view text) {
    qo_test::write_file(dir / "store.json", text);
    return load_store_data(dir / "store.json");
}

}  // namespace

TEST(StoreData, DefaultsForMissingOrUnusableFiles) {
    qo_test::TempDir dir;
    EXPECT_TRUE(load_store_data(dir / "store.json").same_stored(store_data_default()));
    // A missing file is a normal first start, so nothing is set aside for it.
    EXPECT_FALSE(std::filesystem::exists(dir / "store.json.bad"));
    for (const char* text : {"", "  \n", "{}", "[]"}) {
        EXPECT_TRUE(loaded(dir, text).same_stored(store_data_default())) << text;
    }
}

TEST(StoreData, UnreadableFileIsKeptAsideBeforeTheNextSave) {
    qo_test::TempDir dir;
    // The samples cover broken syntax, a repeated top-level key, a widget without y, ticket ids
    // that are not unsigned numbers, values of the wrong type, a null where settings must be an
    // object, a ticket without its last seen journal, and a second value after the document. One
    // bad part discards the whole document: defaults come back, not the readable rest.
    for (const std::string bad :
         {std::string(R"({"widget":null,"widget":null})"), std::string(R"({"widget":{"x":1}})"),
          with_issue(","), std::string(R"({"issues":{"abc":{}}})"),
          std::string(R"({"issues":{"-3":{}}})"), std::string(R"({"needs_you":[1.5]})"),
          std::string(R"({"time":{"sent":{"endOfDay":5}}})"), std::string(R"({"settings":null})"),
          std::string(R"({"issues":{"5":{"issue":)") + k_issue + "}}}",
          std::string("[{},null,{},{},[],false,null,{},null,null,1]"), std::string("{} {}")}) {
        StoreData d = loaded(dir, bad);
        EXPECT_TRUE(d.same_stored(store_data_default())) << bad;
        // The copy is already there after the load, before any save. The folder is shared by all
        // samples, so this also shows that a newer bad file replaces the older copy.
        EXPECT_EQ(qo_test::read_file(dir / "store.json.bad"), bad);
        ASSERT_TRUE(save_store_data(dir / "store.json", d).ok());
        // The save writes a new store.json and must leave the kept bytes alone, or the user's old
        // data would be lost.
        EXPECT_EQ(qo_test::read_file(dir / "store.json.bad"), bad);
    }
}

TEST(StoreData, AFileOverTheLimitIsMovedAsideUnread) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "store.json", with_issue(""));
    // Growing the file pads the valid document to one byte past the limit, the smallest size that
    // must be refused.
    std::filesystem::resize_file(dir / "store.json", store_data_max_bytes + 1);
    EXPECT_TRUE(load_store_data(dir / "store.json").same_stored(store_data_default()));
    EXPECT_FALSE(std::filesystem::exists(dir / "store.json"));
    EXPECT_EQ(std::filesystem::file_size(dir / "store.json.bad"), store_data_max_bytes + 1);
}

TEST(StoreData, ALongTextIsCutBeforeMarkupAndNeverInsideACharacter) {
    const std::string far(2000, 'a');
    // The limit counts bytes and includes the three bytes of the "…". With "abcdef" and 5, two
    // bytes remain for text, giving "ab…". In the link row 16 leaves 13 bytes, which end inside
    // the <a> tag, so the cut moves back before its '<'. In the entity row 12 leaves 9, which end
    // in "&am", so it moves back before the '&'. A text of exactly the limit, such as "short",
    // stays whole.
    const struct {
        std::string text;
        std::size_t max;
        std::string kept;
    } rows[] = {
        {"short", 5, "short"},
        {"abcdef", 5, "ab…"},
        // "é" is two bytes: the cut falls between them and goes back before it.
        {"aééé", 5, "a…"},
        {"<p>ab<a href=\"x\">link</a>", 16, "<p>ab…"},
        {"<p>ab &amp; cd", 12, "<p>ab …"},
        // A '<' far back is text, not a tag being cut.
        {"<" + far + "bcdefgh", 2001 + 3, "<" + far + "…"},
    };
    for (const auto& row : rows) {
        const std::string kept = cut_stored_text(row.text, row.max);
        EXPECT_EQ(kept, row.kept) << row.text.substr(0, 30);
        EXPECT_LE(kept.size(), row.max);
    }
}

TEST(StoreData, TicketsWithHugeTextsKeepTheFileReadableAndTheSettings) {
    qo_test::TempDir dir;
    const auto path = dir / "store.json";
    StoreData d = loaded(dir, with_issue(""));
    // This has to be a copy: the loop below overwrites entry 5 too, and a reference would pick up
    // its huge texts.
    const auto ticket = d.issues.at(5);
    d.settings.poll_minutes = 9;
    d.me = qo_core::records::Me{9, "a", "A"};
    // Eight tickets, each with a 5 MB description and its 5 MB source: about 84 MB written whole.
    const std::string huge = "<p>" + std::string(5'000'000, 'x') + "</p>";
    for (std::uint64_t id = 1; id <= 8; ++id) {
        auto& r = d.issues[id] = ticket;
        r.issue.id = id;
        r.issue.description = huge;
        r.issue.description_source = huge;
        r.accepted_journal_id = 12;
    }
    // A ninth whose description was rewritten: Redmine keeps the whole old and new text as a
    // change of its history.
    auto& edited = d.issues[9] = ticket;
    edited.issue.id = 9;
    // The history entry carries the text twice, as old and new value, so the cut has to reach the
    // details of a journal and not just the description.
    edited.issue.journals.at(1).details = {{"attr", "description", huge, huge}};
    // Proves the data is big enough to matter: with a text limit as long as the texts nothing is
    // cut, and 18 texts of 5,000,007 bytes make about 90 MB.
    ASSERT_GT(serialize_store_data(d, huge.size()).size(), store_data_max_bytes);
    ASSERT_TRUE(save_store_data(path, d).ok());
    const auto size = std::filesystem::file_size(path);
    std::cout << "store.json of eight 5 MB tickets: " << size << " bytes\n";
    EXPECT_LE(size, store_data_max_bytes);
    const StoreData back = load_store_data(path);
    // No file set aside means the load accepted what the save wrote.
    EXPECT_FALSE(std::filesystem::exists(dir / "store.json.bad"));
    EXPECT_EQ(back.settings.poll_minutes, 9u);
    ASSERT_EQ(back.issues.size(), 9u);
    const auto& cut = back.issues.at(8);
    // Cutting touches texts alone; the journal marks must come back exact, or read tickets would
    // look unread.
    EXPECT_EQ(cut.last_seen_journal_id, 11u);
    EXPECT_EQ(cut.accepted_journal_id, 12u);
    EXPECT_TRUE(cut.issue.description->starts_with("<p>xxx"));
    EXPECT_TRUE(cut.issue.description->ends_with("x…"));
    EXPECT_LE(cut.issue.description->size(), stored_text_max_bytes);
    const auto& change = back.issues.at(9).issue.journals.at(1).details.at(0);
    ASSERT_TRUE(change.old_value && change.new_value);
    EXPECT_TRUE(change.new_value->starts_with("<p>xxx"));
    EXPECT_LE(change.new_value->size(), stored_text_max_bytes);
    EXPECT_LE(change.old_value->size(), stored_text_max_bytes);
    // Memory keeps the whole text.
    EXPECT_EQ(d.issues.at(8).issue.description->size(), huge.size());
}

TEST(StoreData, AStoreThatWouldPassItsLimitIsCutFurtherOrNotWritten) {
    qo_test::TempDir dir;
    const auto path = dir / "store.json";
    StoreData d = loaded(dir, with_issue(""));
    auto& issue = d.issues.at(5).issue;
    // A copy, because assign replaces the vector this element lives in.
    const auto journal = issue.journals.at(0);
    // 300 comments of 250 kB: each under the usual cut, 75 MB together.
    issue.journals.assign(300, journal);
    for (std::size_t i = 0; i < issue.journals.size(); ++i) {
        issue.journals[i].id = 100 + i;
        issue.journals[i].notes = std::string(250'000, 'n');
    }
    ASSERT_TRUE(save_store_data(path, d).ok());
    EXPECT_LE(std::filesystem::file_size(path), store_data_max_bytes);
    const StoreData lean = load_store_data(path);
    // The usual cut would leave these notes whole and the file at 75 MB, so the save falls back to
    // the smaller limit for texts.
    EXPECT_LE(lean.issues.at(5).issue.journals.at(299).notes->size(), lean_text_max_bytes);
    // The ids run from 100, so the last of 300 comments is 399: texts get shorter, but no comment
    // is dropped.
    EXPECT_EQ(lean.issues.at(5).issue.journals.at(299).id, 399u);

    // 17,000 comments of 4.5 kB pass the limit even cut to 4 kB: the last good file stays.
    const std::string good = qo_test::read_file(path);
    issue.journals.assign(17'000, journal);
    for (auto& j : issue.journals) j.notes = std::string(4'500, 'n');
    d.settings.poll_minutes = 30;
    auto saved = save_store_data(path, d);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, qo_core::store::FsErrorKind::TooLarge);
    EXPECT_NE(saved.error().text.find("more than the 64000000 bytes it may hold; the file is kept"),
              std::string::npos)
        << saved.error().text;
    // The size is settled before the old file is replaced, so a refused save leaves it byte for
    // byte as it was.
    EXPECT_EQ(qo_test::read_file(path), good);
}

TEST(StoreData, ReadingRulesAndWrittenForm) {
    qo_test::TempDir dir;
    // Reading is lenient where nothing is lost: repeated ids collapse, extra keys such as "z" and
    // "extra" are skipped, and a record may be an array of its fields in order, as in the "today"
    // row.
    StoreData d = loaded(
        dir, R"({"needs_you":[5,3,5],"widget":{"x":10,"y":20,"z":1},"me":null,"base_url":null,)"
             R"("time":{"sent":{"endOfDay":"2026-03-05","q":1},"today":[["2026-03-05",1,7.5]]},)"
             R"("issues":{"5":{"issue":)" +
                 std::string(k_issue) + R"(,"last_seen_journal_id":11},"5":{"issue":)" + k_issue +
                 R"(,"last_seen_journal_id":12,"extra":[]}},"unknown":{"a":[1,2]}})");
    EXPECT_EQ(d.needs_you, (std::set<std::uint64_t>{3, 5}));
    ASSERT_TRUE(d.widget);
    EXPECT_EQ(d.widget->x, 10.0);
    ASSERT_EQ(d.issues.size(), 1u);
    // A repeated ticket id is accepted and the later entry wins, unlike a repeated top-level key,
    // which makes the file unreadable.
    EXPECT_EQ(d.issues.at(5).last_seen_journal_id, 12u);
    EXPECT_EQ(d.issues.at(5).accepted_journal_id, 0u);
    const std::string text = serialize_store_data(d);
    // The written form is fuller than what was read: absent fields appear with defaults, the array
    // row becomes an object, whole numbers gain ".0", and the bare date of endOfDay becomes the
    // last second of that day.
    for (const char* part :
         {R"({"settings":{"pollMinutes":3,)", R"(,"me":null,"lookups":{"statuses":{})",
          R"("needs_you":[3,5],"baseline_done":false,"last_sync":null,)",
          R"("time":{"sent":{"gaps":null,"endOfDay":"2026-03-05T23:59:59"},"earlier":[],)"
          R"("today":[{"day":"2026-03-05","logged":1.0,"missing":7.5}]},"base_url":null,)"
          R"("widget":{"x":10.0,"y":20.0}})",
          R"("last_seen_journal_id":12,"accepted_journal_id":0})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("unknown"), std::string::npos);

    // The document itself may also be an array; fields past its end take their defaults.
    auto partial = store_data_from_json(R"([{"pollMinutes":9},{"id":1,"login":"l","name":"n"}])");
    ASSERT_TRUE(partial.ok()) << partial.error().text();
    EXPECT_EQ(partial->settings.poll_minutes, 9u);
    EXPECT_EQ(partial->me->login, "l");
}

TEST(StoreData, SaveCreatesTheFolderAndLoadsBackEqual) {
    qo_test::TempDir dir;
    StoreData d = loaded(dir, with_issue(",\"accepted_journal_id\":12"));
    d.base_url = "https://redmine.example/";
    d.last_sync = "2026-03-05T14:07:31Z";
    d.baseline_done = true;
    // A set that is present but empty differs from one that is absent, and the round trip must
    // keep the two apart.
    d.lookups.closed_status_ids = Ids{};
    d.time.earlier = {{*qo_core::records::parse_date("2026-03-04"), 2.5, 5.5}};
    const auto path = dir / "app" / "nested" / "store.json";
    ASSERT_TRUE(save_store_data(path, d).ok());
    EXPECT_EQ(qo_test::names_in(dir / "app" / "nested"), std::set<std::string>{"store.json"});
    EXPECT_TRUE(load_store_data(path).same_stored(d));
}

TEST(StoreData, AFailedSaveLeavesNoTemporaryFileAndASavedOneIsPrivate) {
    qo_test::TempDir dir;
    const auto path = dir / "app" / "store.json";
    // A non-empty folder in the place of store.json makes the final replacement fail.
    std::filesystem::create_directories(path / "inside");
    EXPECT_FALSE(save_store_data(path, store_data_default()).ok());
    // The one entry left is that folder, so the failed save removed its temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "app"),
                            std::filesystem::directory_iterator{}),
              1);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(save_store_data(path, store_data_default()).ok());
    EXPECT_EQ(qo_test::mode_of(path), 0600);
}

TEST(StoreData, NumbersThatAreNotFiniteNeverMakeTheFileUnreadable) {
    qo_test::TempDir dir;
    StoreData d;
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no form for NaN or infinity. The damage must stay local: the widget comes back
    // absent and the infinite day is dropped, while the other day and the settings survive.
    d.widget = Widget{std::nan(""), 3};
    d.time.today = {{*qo_core::records::parse_date("2026-03-05"), inf, 1},
                    {*qo_core::records::parse_date("2026-03-06"), 1, 2}};
    d.settings.poll_minutes = 7;
    ASSERT_TRUE(save_store_data(dir / "store.json", d).ok());
    StoreData back = load_store_data(dir / "store.json");
    EXPECT_EQ(back.settings.poll_minutes, 7u);
    EXPECT_FALSE(back.widget);
    ASSERT_EQ(back.time.today.size(), 1u);
    EXPECT_EQ(back.time.today[0].logged, 1.0);
}

TEST(StoreData, ResetAndSeenMarks) {
    qo_test::TempDir dir;
    StoreData d = loaded(dir, with_issue(""));
    d.settings.poll_minutes = 9;
    d.settings.roles = {{1, 2}};
    d.widget = Widget{1, 2};
    d.me = qo_core::records::Me{1, "l", "n"};
    d.base_url = "https://a/";
    // An id that is not in the store changes nothing and adds no entry.
    mark_issue_seen(d, 99);
    EXPECT_EQ(d.issues.at(5).last_seen_journal_id, 11u);
    mark_issue_seen(d, 5);
    EXPECT_EQ(d.issues.at(5).last_seen_journal_id, 12u);
    d.issues.at(5).issue.journals.clear();
    mark_all_issues_seen(d);
    // Seen means equal to the newest journal held, so a ticket without journals goes back to 0,
    // even from 12.
    EXPECT_EQ(d.issues.at(5).last_seen_journal_id, 0u);

    // What belongs to the old server goes, including role rules, which name its project and status
    // ids. The poll interval and widget position are the user's own and stay.
    reset_store_for_server(d);
    EXPECT_EQ(d.settings.poll_minutes, 9u);
    EXPECT_TRUE(d.settings.roles.empty());
    EXPECT_EQ(d.widget, (Widget{1, 2}));
    EXPECT_FALSE(d.me);
    EXPECT_FALSE(d.base_url);
    EXPECT_TRUE(d.issues.empty());
    EXPECT_FALSE(d.baseline_done);
}

}  // namespace qo_tray_lib::state
