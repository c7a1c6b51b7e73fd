// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/remind/reminder_store.h"
#include "support/temp_dir.h"

namespace qo_core::reminders {

using records::OffsetTime;
using records::Reminder;

namespace {

OffsetTime at(const char* text) {
    return *records::parse_offset_time(text);
}

// Builds a reminder that has been neither notified nor seen. Its fields differ from those in the
// hand-written files, so "tray" shows that an entry was replaced.
Reminder reminder(std::uint64_t id, const char* due) {
    Reminder r;
    r.issue_id = id;
    r.at = at(due);
    r.set_at = at("2026-03-01T08:00:00+01:00");
    r.set_in = "tray";
    r.subject = "Subject";
    r.project = "Project";
    return r;
}

}  // namespace

TEST(Reminders, TakeDueStampsOnlyDueUnnotifiedOnes) {
    qo_test::TempDir dir;
    // At 16:30:05.75 on 5 March the first two reminders are due and the third waits until the next
    // day.
    ASSERT_TRUE(reminders_update_set(dir.path(), reminder(1, "2026-03-05T16:30:05+01:00")).ok());
    ASSERT_TRUE(reminders_update_set(dir.path(), reminder(2, "2026-03-05T10:00:00+01:00")).ok());
    ASSERT_TRUE(reminders_update_set(dir.path(), reminder(3, "2026-03-06T10:00:00+01:00")).ok());

    // Equal to now is due; the stamp drops the fraction and keeps the offset.
    auto taken = reminders_update_take_due(dir.path(), at("2026-03-05T16:30:05.75+01:00"));
    ASSERT_TRUE(taken.ok());
    ASSERT_EQ(taken->stamped.size(), 2u);
    // The stamped reminders come in the order of the file: ticket 1 is first although ticket 2 was
    // due earlier.
    EXPECT_EQ(taken->stamped[0].issue_id, 1u);
    EXPECT_EQ(taken->stamped[1].issue_id, 2u);
    EXPECT_EQ(records::offset_time_text(*taken->stamped[0].notified_at),
              "2026-03-05T16:30:05+01:00");

    auto again = reminders_update_take_due(dir.path(), at("2026-03-05T18:00:00+01:00"));
    ASSERT_TRUE(again.ok());
    // Tickets 1 and 2 already carry a stamp, so a later call doesn't return them again, and ticket
    // 3 is still not due.
    EXPECT_TRUE(again->stamped.empty());
    auto read = reminders_read(dir.path());
    ASSERT_TRUE(read.ok());
    // The returned file must match what was written, or a caller would go on with a state that the
    // disk doesn't have.
    EXPECT_EQ(read->reminders, again->file.reminders);
    EXPECT_FALSE(read->reminders[2].notified_at);
}

TEST(Reminders, SetReplacesInPlaceKeepingStoredUnknownKeys) {
    qo_test::TempDir dir;
    // Ticket 5 appears twice around ticket 6. The first entry has both stamps and an unknown key,
    // to show what a replacement keeps.
    qo_test::write_file(
        dir / "reminders.json",
        R"({"version":1,"reminders":[)"
        R"({"issueId":5,"at":"2026-03-05T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":"","notifiedAt":)"
        R"("2026-03-05T10:00:00Z","seenAt":"2026-03-05T11:00:00Z","team":1},)"
        R"({"issueId":6,"at":"2026-03-05T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":""},)"
        R"({"issueId":5,"at":"2026-03-05T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":""}]})");
    Reminder fresh = reminder(5, "2026-03-09T09:00:00+01:00");
    // This key must not reach the file: the unknown keys come from the stored entry, not from the
    // new reminder.
    fresh.unknown["mine"] = 2;
    auto f = reminders_update_set(dir.path(), fresh);
    ASSERT_TRUE(f.ok());
    // The first entry of ticket 5 is replaced where it stands, so the count stays at three. Its
    // stamps are cleared, which lets the new time be notified again.
    ASSERT_EQ(f->reminders.size(), 3u);
    EXPECT_EQ(f->reminders[0].set_in, "tray");
    EXPECT_FALSE(f->reminders[0].notified_at);
    EXPECT_FALSE(f->reminders[0].seen_at);
    EXPECT_EQ(f->reminders[0].unknown, (json::UnknownKeys{{"team", 1}}));
    EXPECT_EQ(f->reminders[2].set_in, "team");  // a later duplicate stays

    auto cleared = reminders_update_clear(dir.path(), 5);
    ASSERT_TRUE(cleared.ok());
    // Clearing removes both entries of ticket 5, unlike setting, which touches just the first.
    ASSERT_EQ(cleared->reminders.size(), 1u);
    EXPECT_EQ(cleared->reminders[0].issue_id, 6u);
}

TEST(Reminders, SeenStampsOnlyADueUnseenReminder) {
    qo_test::TempDir dir;
    ASSERT_TRUE(reminders_update_set(dir.path(), reminder(1, "2026-03-06T10:00:00Z")).ok());
    // A reminder that isn't due yet is left unstamped, but the call still succeeds.
    auto early = reminders_update_seen(dir.path(), 1, at("2026-03-05T10:00:00Z"));
    ASSERT_TRUE(early.ok());
    EXPECT_FALSE(early->reminders[0].seen_at);
    // The moment it falls due is late enough.
    auto seen = reminders_update_seen(dir.path(), 1, at("2026-03-06T10:00:00Z"));
    ASSERT_TRUE(seen.ok());
    // The first stamp wins: a call a day later succeeds but leaves the time as it was.
    auto later = reminders_update_seen(dir.path(), 1, at("2026-03-07T10:00:00Z"));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(records::offset_time_text(*later->reminders[0].seen_at), "2026-03-06T10:00:00Z");
}

TEST(Reminders, EveryUpdateWritesAndAnUnreadableFileFailsThemAll) {
    qo_test::TempDir dir;
    // Clearing an unknown ticket with no file present still writes one, with version 1 and an
    // empty list.
    auto cleared = reminders_update_clear(dir.path(), 9);
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(qo_test::read_file(dir / "reminders.json"),
              "{\n  \"version\": 1,\n  \"reminders\": []\n}");

    // The text is valid JSON, but a null list is refused. Every call must then fail without
    // writing, so the file keeps its bytes and no ".bad" copy appears beside it.
    qo_test::write_file(dir / "reminders.json", R"({"version":1,"reminders":null})");
    EXPECT_FALSE(reminders_update_clear(dir.path(), 9).ok());
    EXPECT_FALSE(reminders_update_take_due(dir.path(), at("2026-03-05T10:00:00Z")).ok());
    EXPECT_FALSE(reminders_read(dir.path()).ok());
    EXPECT_EQ(qo_test::read_file(dir / "reminders.json"), R"({"version":1,"reminders":null})");
    EXPECT_FALSE(std::filesystem::exists(dir / "reminders.json.bad"));
}

}  // namespace qo_core::reminders
