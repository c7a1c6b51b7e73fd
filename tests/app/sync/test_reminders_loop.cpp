// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/log_capture.h"
#include "app/shell_fixture.h"
#include "qo_core/remind/ticket_reminders.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/sync/reminders_loop.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::remind {
namespace {

using namespace std::chrono_literals;
using qo_test::LogCapture;
using qo_test::write_file;

// Builds one stored reminder. The subject goes in unescaped, so it must not contain quotes or
// backslashes.
std::string reminder_json(std::uint64_t id, const char* at, const char* subject) {
    return fmt::format(R"({{"issueId":{},"at":"{}","setAt":"2026-03-01T10:00:00Z",)"
                       R"("setIn":"team","subject":"{}","project":"P"}})",
                       id, at, subject);
}

struct RemindersLoopTest : ::testing::Test {
    qo_test::TempDir tmp;
    qo_test::ShellFixture shell;

    void SetUp() override {
        // Notices show the local time of day; with UTC the "09:05Z" of a reminder reads as 9:05 on
        // any machine.
        setenv("TZ", "UTC", 1);
        auto data = state::store_data_default();
        state::IssueRecord rec;
        rec.issue.id = 4;
        // Differs from the subjects in the store on purpose, so a notice shows whether it was
        // built from the mirrored ticket or from the reminder's own copy.
        rec.issue.subject = "[Web] Login broken";
        rec.issue.status = {2, "In progress"};
        rec.issue.assigned_to = qo_core::records::Named{9, "Anna Nowak"};
        data.issues[4] = rec;
        shell.app.manage(
            std::make_unique<app::AppState>(tmp / "store.json", tmp / "shared", std::move(data)));
        // Thursday 5 March 2026, 10:00 UTC.
        shell.clock = std::chrono::system_clock::time_point{std::chrono::seconds{1772704800}};
        // icon_sets() dereferences the icon without a check, so it has to exist before any test
        // runs.
        ASSERT_TRUE(shell::create_tray_icon(shell.app).ok());
    }
    app::AppState& state() { return *shell.app.state(); }
    // Replaces the whole file, as another application would; reminders left out of the list are
    // gone. The comma goes before each item but the first.
    void store(const std::vector<std::string>& reminders) {
        std::string body;
        for (const auto& r : reminders) body += (body.empty() ? "" : ",") + r;
        write_file(tmp / "shared" / "reminders.json",
                   R"({"version":1,"reminders":[)" + body + "]}");
    }
    int icon_sets() { return shell.tray.icon(shell::tray_icon_id)->icon_sets; }
    std::vector<std::string> reminder_events() {
        std::vector<std::string> out;
        for (const auto& e : shell.host.events())
            if (e.name == "reminders") out.push_back(e.payload);
        return out;
    }
    // Reads the file again instead of the state in memory, so it shows what a pass wrote back. It
    // needs a readable store.
    std::vector<qo_core::records::Reminder> stored() {
        return qo_core::ticket_reminders::load_reminders(tmp / "shared").value();
    }
};

TEST_F(RemindersLoopTest, ThePageAndTheTrayFollowTheStore) {
    store({reminder_json(4, "2026-03-06T09:00:00Z", "Mirrored")});
    reminders_pass(shell.app);
    auto events = reminder_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], qo_core::ticket_reminders::serialize_reminder_list(stored()));
    EXPECT_FALSE(state().poll_wake->try_take());  // ticket 4 is mirrored
    EXPECT_TRUE(shell.notifier.shown().empty());  // not due yet

    // Unchanged: no event, and the icon is left as it is.
    const int sets = icon_sets();
    reminders_pass(shell.app);
    EXPECT_EQ(reminder_events().size(), 1u);
    EXPECT_EQ(icon_sets(), sets);

    // The companion application adds one for a ticket the mirror lacks: the poll loop is woken
    // once, in the pass that saw the change.
    store({reminder_json(4, "2026-03-06T09:00:00Z", "Mirrored"),
           reminder_json(8, "2026-03-06T09:00:00Z", "Elsewhere")});
    reminders_pass(shell.app);
    EXPECT_EQ(reminder_events().size(), 2u);
    // Taking the wake-up also clears it, so the check after the next pass would see a second one.
    EXPECT_TRUE(state().poll_wake->try_take());
    reminders_pass(shell.app);
    EXPECT_FALSE(state().poll_wake->try_take());

    // The next morning both are due: the pass marks the icon.
    shell.clock += 24h;
    reminders_pass(shell.app);
    EXPECT_EQ(shell.tray.icon(shell::tray_icon_id)->spec.icon.rgba, shell::draw_tray_icon(true));
}

TEST_F(RemindersLoopTest, DueRemindersAreAnnouncedOnceInTheUsersLanguage) {
    // Due 55 minutes before the test's clock, so the first pass announces it.
    store({reminder_json(4, "2026-03-05T09:05:00Z", "Stored")});
    reminders_pass(shell.app);
    auto shown = shell.notifier.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Login broken [Web]");
    EXPECT_EQ(shown[0].body, "Reminder for 9:05. In progress, Anna Nowak");
    // The mark is kept in the store, and it is what stops the second pass from announcing the
    // reminder again.
    EXPECT_TRUE(stored()[0].notified_at);
    reminders_pass(shell.app);
    EXPECT_EQ(shell.notifier.shown().size(), 1u);

    app::set_language_flag(app::Lang::Pl);
    // Neither ticket is mirrored, so the subjects come from the store. Two reminders due in the
    // same pass share one notice, with the count in the title and one line each in the body.
    store({reminder_json(8, "2026-03-05T09:00:00Z", "A"),
           reminder_json(9, "2026-03-05T09:30:00Z", "B")});
    reminders_pass(shell.app);
    // The language is global to the process; it is set back before the assertions, since a failed
    // ASSERT would leave the test and skip it.
    app::set_language_flag(app::Lang::En);
    shown = shell.notifier.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, "Przypomnienia: 2 zgłoszenia");
    EXPECT_EQ(shown[1].body, "#8 A\n#9 B");
}

TEST_F(RemindersLoopTest, NothingIsTakenWhileNotificationsAreOffOrTheUserIsAway) {
    store({reminder_json(4, "2026-03-05T09:05:00Z", "Stored")});
    state().tray.settings.notifications = false;
    reminders_pass(shell.app);
    EXPECT_TRUE(shell.notifier.shown().empty());
    // Left unmarked, so the reminder is still due and can be announced once notifications are on
    // again.
    EXPECT_FALSE(stored()[0].notified_at);
    EXPECT_EQ(reminder_events().size(), 1u);  // the copy still follows the store
    state().tray.settings.notifications = true;

    shell::presence_event(shell.app, {2, 0}, shell.clock);  // a system condition: away
    reminders_pass(shell.app);
    EXPECT_TRUE(shell.notifier.shown().empty());
    // Going away must not wake the loop; only the return does, below.
    EXPECT_FALSE(state().reminders_wake.pending());

    // Back: the loop is woken and the next pass announces it.
    shell::presence_event(shell.app, {3, 0}, shell.clock);
    EXPECT_TRUE(state().reminders_wake.try_take());
    reminders_pass(shell.app);
    EXPECT_EQ(shell.notifier.shown().size(), 1u);
}

TEST_F(RemindersLoopTest, FailuresAreLoggedAndTheReminderStaysDueForTheTray) {
    LogCapture log;
    store({reminder_json(4, "2026-03-05T09:05:00Z", "Stored")});
    // The notice fails but the reminder is still due, so the tray icon has to go on asking for
    // attention.
    shell.notifier.fail_with = "no notification service";
    reminders_pass(shell.app);
    EXPECT_TRUE(log.contains("showing the reminder notice failed: no notification service"));
    EXPECT_TRUE(app::tray_needs_attention(shell.app, shell.clock));
    EXPECT_EQ(reminder_events().size(), 1u);

    // An unreadable store: both warnings, no event, the copy kept.
    write_file(tmp / "shared" / "reminders.json", "{");
    reminders_pass(shell.app);
    EXPECT_TRUE(log.contains("ticket reminder check failed: "));
    EXPECT_TRUE(log.contains("reading ticket reminders failed: "));
    EXPECT_EQ(reminder_events().size(), 1u);
    // The loop shares this copy with other threads, so it is read under its mutex.
    std::lock_guard lock(state().reminders_mutex);
    EXPECT_EQ(state().reminders.size(), 1u);
}

TEST_F(RemindersLoopTest, TheLoopPassesWhenWokenAndStops) {
    store({reminder_json(4, "2026-03-05T09:05:00Z", "Stored")});
    {
        // The inner block ends the loop before the counts are read, so no further pass can change
        // them.
        RemindersLoop loop(shell.app);
        state().reminders_wake.notify_one();
        // Waits at most 500 times 10 ms, five seconds, and goes on as soon as the notice is shown.
        for (int i = 0; i < 500 && shell.notifier.shown().empty(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(shell.notifier.shown().size(), 1u);
    EXPECT_EQ(reminder_events().size(), 1u);
}

}  // namespace
}  // namespace qo_tray_lib::remind
