// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/plan/habit_log.h"
#include "qo_core/remind/ticket_reminders.h"
#include "support/temp_dir.h"

namespace qo_core::ticket_reminders {

namespace {

using records::HabitKind;

OffsetTime at(const char* text) {
    return *records::parse_offset_time(text);
}

// The quarter second shows where fractions count: comparisons with a due time use it, while the
// stamps written to the file drop it.
const OffsetTime k_now = at("2026-03-05T12:00:00.250+01:00");

// A log that can't be loaded reads as empty here, as does one without entries.
std::vector<HabitEntry> habits_of(const qo_test::TempDir& dir) {
    auto h = habits::load_habits(store_catalogue::StoreAccess{dir.path()});
    return h.ok() ? *h : std::vector<HabitEntry>{};
}

// A fatal assertion needs a function returning void and leaves just this helper, so the calling
// test goes on after a failure here.
void set(const qo_test::TempDir& dir, std::uint64_t id, const char* when) {
    ASSERT_TRUE(set_ticket_reminder(dir.path(), id, at(when), "S", "P", "tray", k_now).ok());
}

// Keeps the order of the list, so a comparison checks the positions as well as the tickets.
std::vector<std::uint64_t> ids(const std::vector<Reminder>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& r : list) out.push_back(r.issue_id);
    return out;
}

}  // namespace

TEST(TicketReminders, SettingReplacesInPlaceAndSnoozesOnlyADueOne) {
    qo_test::TempDir dir;
    // With no file yet, loading succeeds and gives an empty list.
    auto first = load_reminders(dir.path());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->empty());

    set(dir, 1, "2026-03-06T09:00:00+01:00");
    set(dir, 2, "2026-03-05T12:00:00.250+01:00");  // due: equal to now
    set(dir, 3, "2026-03-04T09:00:00+01:00");
    // Tickets 2 and 3 were already due when set, but they replaced nothing, so no put-off is
    // recorded.
    EXPECT_TRUE(habits_of(dir).empty());

    // A waiting reminder is replaced in place without a habit.
    auto moved = set_ticket_reminder(dir.path(), 1, at("2026-03-07T09:00:00.5+01:00"), "S2", "P2",
                                     "tray", k_now);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(ids(*moved), (std::vector<std::uint64_t>{1, 2, 3}));
    // The chosen time keeps its fraction, written with three digits, while the time of setting
    // loses the .250 of now.
    EXPECT_EQ(records::offset_time_text((*moved)[0].at), "2026-03-07T09:00:00.500+01:00");
    EXPECT_EQ(records::offset_time_text((*moved)[0].set_at), "2026-03-05T12:00:00+01:00");
    EXPECT_EQ((*moved)[0].subject, "S2");
    EXPECT_TRUE(habits_of(dir).empty());

    // A due, notified and seen one starts afresh and counts as put off.
    ASSERT_TRUE(take_due_reminders(dir.path(), k_now).ok());
    // The reminder now has both stamps, so the checks below can show that setting it again removes
    // them.
    ASSERT_TRUE(mark_ticket_reminder_seen(dir.path(), 2, k_now).ok());
    auto snoozed = set_ticket_reminder(dir.path(), 2, at("2026-03-06T09:00:00+01:00"), "S", "P",
                                       "tray", k_now);
    ASSERT_TRUE(snoozed.ok());
    // Index 1 is still ticket 2. Without the cleared stamps the new time would be taken as already
    // notified and seen.
    EXPECT_FALSE((*snoozed)[1].notified_at);
    EXPECT_FALSE((*snoozed)[1].seen_at);
    auto h = habits_of(dir);
    // Just the replacement of the due reminder is logged; moving the waiting ticket 1 added
    // nothing.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, HabitKind::Snoozed);
    EXPECT_EQ(h[0].issue_id, 2u);
}

TEST(TicketReminders, ClearingRemovesEveryReminderOfTheTicket) {
    qo_test::TempDir dir;
    // Two reminders of ticket 5 from the companion application, the second one due.
    qo_test::write_file(
        dir / "reminders.json",
        R"({"version":3,"reminders":[)"
        R"({"issueId":5,"at":"2026-03-09T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":""},)"
        R"({"issueId":6,"at":"2026-03-09T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":""},)"
        R"({"issueId":5,"at":"2026-03-01T10:00:00Z","setAt":"2026-03-01T10:00:00Z",)"
        R"("setIn":"team","subject":"","project":""}]})");
    // Both reminders of ticket 5 go in one call. The first still waits and the second is due, so a
    // due one is found even when it isn't the first.
    auto left = clear_ticket_reminder(dir.path(), 5, k_now);
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(ids(*left), std::vector<std::uint64_t>{6});
    auto h = habits_of(dir);
    // Two reminders were removed, but the ticket gets one entry in the log.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, HabitKind::ReminderDone);

    // No reminder of the ticket: the file is written anyway and nothing is recorded.
    const auto before = qo_test::read_file(dir / "reminders.json");
    auto same = clear_ticket_reminder(dir.path(), 77, k_now);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(ids(*same), std::vector<std::uint64_t>{6});
    // Reading the file and writing it back gives the same bytes, so a call that changes nothing
    // leaves the contents alone.
    EXPECT_EQ(qo_test::read_file(dir / "reminders.json"), before);
    EXPECT_EQ(habits_of(dir).size(), 1u);
}

TEST(TicketReminders, AFailedUpdateRecordsNoHabit) {
    qo_test::TempDir dir;
    set(dir, 4, "2026-03-01T10:00:00Z");
    // The store's lock can't be taken, though the file still reads.
    std::filesystem::remove(dir / "reminders.lock");
    // A directory under the lock's name can't be opened as a lock file. Reading still works, so it
    // is the update that fails and not the load before it.
    std::filesystem::create_directory(dir / "reminders.lock");
    EXPECT_TRUE(load_reminders(dir.path()).ok());
    EXPECT_FALSE(clear_ticket_reminder(dir.path(), 4, k_now).ok());
    EXPECT_FALSE(set_ticket_reminder(dir.path(), 4, k_now, "S", "P", "tray", k_now).ok());
    // Ticket 4 is long due, so either call would have recorded a habit had it succeeded. The log
    // must not tell of a change that the file doesn't have.
    EXPECT_TRUE(habits_of(dir).empty());
}

TEST(TicketReminders, TakingStampsOnceEarliestFirstAndWritesOnlyWhenSomethingIsDue) {
    qo_test::TempDir dir;
    set(dir, 1, "2026-03-05T11:00:00+01:00");
    set(dir, 2, "2026-03-05T08:00:00Z");  // 09:00 at +01:00, earlier than ticket 1
    set(dir, 3, "2026-03-06T11:00:00+01:00");

    auto taken = take_due_reminders(dir.path(), k_now);
    ASSERT_TRUE(taken.ok());
    // The result is sorted by the instant and not by the file's order or the clock text: 08:00Z
    // comes before 10:00Z, which is 11:00 at +01:00. Ticket 3 isn't due and is left out.
    EXPECT_EQ(ids(*taken), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(records::offset_time_text(*(*taken)[0].notified_at), "2026-03-05T12:00:00+01:00");

    // The modification time is compared as well as the bytes, because rewriting the same contents
    // would leave the bytes equal.
    const auto written = std::filesystem::last_write_time(dir / "reminders.json");
    const auto bytes = qo_test::read_file(dir / "reminders.json");
    auto again = take_due_reminders(dir.path(), k_now);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(std::filesystem::last_write_time(dir / "reminders.json"), written);
    EXPECT_EQ(qo_test::read_file(dir / "reminders.json"), bytes);
}

TEST(TicketReminders, SeenOnlyOnceAndOnlyWhenDue) {
    qo_test::TempDir dir;
    set(dir, 1, "2026-03-05T13:00:00+01:00");
    // At 12:00 the reminder for 13:00 isn't due, so the call succeeds without a stamp.
    auto early = mark_ticket_reminder_seen(dir.path(), 1, k_now);
    ASSERT_TRUE(early.ok());
    EXPECT_FALSE((*early)[0].seen_at);
    // Being due includes the exact moment, so this call sets the stamp, and the one two hours
    // later must not move it.
    ASSERT_TRUE(mark_ticket_reminder_seen(dir.path(), 1, at("2026-03-05T13:00:00+01:00")).ok());
    auto later = mark_ticket_reminder_seen(dir.path(), 1, at("2026-03-05T15:00:00+01:00"));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(records::offset_time_text(*(*later)[0].seen_at), "2026-03-05T13:00:00+01:00");
}

TEST(TicketReminders, ACorruptFileFailsEveryOperationAndStaysAsItWas) {
    qo_test::TempDir dir;
    // The ticket number is text instead of a number, so the whole file is refused and not just
    // this entry.
    const std::string corrupt = R"({"version":1,"reminders":[{"issueId":"7"}]})";
    qo_test::write_file(dir / "reminders.json", corrupt);
    EXPECT_FALSE(load_reminders(dir.path()).ok());
    EXPECT_FALSE(set_ticket_reminder(dir.path(), 7, k_now, "S", "P", "tray", k_now).ok());
    EXPECT_FALSE(clear_ticket_reminder(dir.path(), 7, k_now).ok());
    EXPECT_FALSE(mark_ticket_reminder_seen(dir.path(), 7, k_now).ok());
    EXPECT_FALSE(take_due_reminders(dir.path(), k_now).ok());
    // A failed call must leave the file byte for byte, so that its contents aren't replaced by an
    // empty or partial list.
    EXPECT_EQ(qo_test::read_file(dir / "reminders.json"), corrupt);
    EXPECT_FALSE(std::filesystem::exists(dir / "reminders.json.bad"));
}

TEST(TicketReminders, DueUnseenCountIgnoresTheNotifiedStamp) {
    Reminder due_notified;
    due_notified.at = at("2026-03-05T12:00:00.250+01:00");
    due_notified.notified_at = k_now;
    Reminder due_seen = due_notified;
    due_seen.seen_at = k_now;
    Reminder waiting;
    // One millisecond after now, so it isn't due in the first count.
    waiting.at = at("2026-03-05T12:00:00.251+01:00");
    const std::vector<Reminder> list{due_notified, due_seen, waiting};
    // The notified reminder counts, since a notice alone doesn't mean it was seen; the seen one
    // doesn't. An hour later the waiting one is due too, which gives 2.
    EXPECT_EQ(count_due_unseen(list, k_now.utc), 1u);
    EXPECT_EQ(count_due_unseen(list, at("2026-03-05T13:00:00+01:00").utc), 2u);
}

}  // namespace qo_core::ticket_reminders
