// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/command_fixture.h"
#include "app/log_capture.h"
#include "qo_core/json/json.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/secret.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

using qo_core::json::Value;
using qo_test::read_file;
using qo_test::write_file;

// Runs the reminder and notice-limit commands by name with JSON arguments and compares the JSON
// that comes back with the traces each command leaves. SetUp builds the common ground: a managed
// state, a stored key, a saved server address and a fixed clock, from which the expected
// timestamps follow. A test then looks at up to three places that have to agree: the files under
// shared(), the reminder copy in the state, and the events sent to the page. Some tests damage or
// remove one of these first, to separate what is refused from what falls back to a default.
struct NoticeCommands : qo_test::CommandFixture {
    NoticeCommands() : CommandFixture(notice_commands()) {}

    // The zone is pinned to UTC because the presets are wall-clock times: "15:00" is expected as
    // 15:00Z, which would shift on a machine in another zone. The state is managed before the key,
    // the address and the tray icon are set up on top of it.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        auto data = state::store_data_default();
        data.base_url = "https://tickets.example";
        manage(std::move(data));
        qo_core::secret::ApiKeys keys(
            shell.credentials, qo_core::secret::credential_user(qo_core::secret::process_env));
        ASSERT_TRUE(keys.replace_api_key("https://tickets.example", "key").ok());
        save_address("https://tickets.example");
        // Thursday 5 March 2026, 10:17:45 UTC.
        shell.clock = std::chrono::system_clock::time_point{std::chrono::seconds{1772705865}};
        ASSERT_TRUE(shell::create_tray_icon(shell.app).ok());
    }

    /// The shared server record names this address.
    void save_address(const std::string& address) {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper;
        // the calling test runs on with the failure recorded.
        ASSERT_TRUE(qo_core::instance::instance_update_tray({shared()}, address,
                                                            qo_core::server_kind::ServerKind::Easy8)
                        .ok());
    }
};

// 10:00:00.5 at +01:00 is 09:00:00.5 UTC, over an hour before the fixture's clock of 10:17:45, so
// this reminder is already due at the moment it is set.
constexpr const char* k_set =
    R"({"id": 7, "at": "2026-03-05T10:00:00.5+01:00", "subject": "[Ops] Disk", "project": "Ops"})";

TEST_F(NoticeCommands, TheGuardAsksForTheAddressOnly) {
    const std::pair<const char*, const char*> commands[] = {{"get_reminders", "{}"},
                                                            {"set_reminder", k_set},
                                                            {"clear_reminder", R"({"id": 7})"},
                                                            {"mark_reminder_seen", R"({"id": 7})"}};
    // Both places that hold the address are emptied, the shared record and the copy in the tray
    // state. Further down save_address brings back the shared record alone, and that is enough for
    // the commands to run again.
    ASSERT_TRUE(qo_core::instance::forget_server({shared()}).ok());
    state().tray.base_url.reset();
    for (auto [name, args] : commands)
        EXPECT_EQ(error(name, args), "\"Connect your API key first\"") << name;
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(error("get_reminders"), "\"Najpierw podłącz klucz API\"");
    app::set_language_flag(app::Lang::En);
    EXPECT_FALSE(std::filesystem::exists(shared() / "reminders.json"));
    // The presets need no server.
    EXPECT_TRUE(call("reminder_presets").ok());

    // A saved address without a stored key is enough: the key is the server requests' business.
    save_address("https://other.example");
    // The order of the table matters here: clear_reminder removes ticket 7 before
    // mark_reminder_seen names it, so the last call also shows that marking an absent reminder
    // succeeds.
    for (auto [name, args] : commands) EXPECT_TRUE(call(name, args).ok()) << name;
    EXPECT_TRUE(std::filesystem::exists(shared() / "reminders.json"));
}

TEST_F(NoticeCommands, ReminderCommandsAnswerTheListAndKeepTheStateCopy) {
    EXPECT_EQ(ok("get_reminders"), Value::parse("[]"));

    auto list = ok("set_reminder", k_set);
    ASSERT_EQ(list.size(), 1u);
    // The reminder's own offset is kept and .5 is written out as .500, while setAt comes from the
    // fixture's clock in UTC.
    EXPECT_EQ(list[0], Value::parse(R"({"issueId": 7, "at": "2026-03-05T10:00:00.500+01:00",
        "setAt": "2026-03-05T10:17:45Z", "setIn": "tray", "subject": "[Ops] Disk",
        "project": "Ops", "notifiedAt": null, "seenAt": null})"));
    EXPECT_TRUE(read_file(shared() / "reminders.json").starts_with("{\n  \"version\": 1,"));
    {
        // The block limits the lock to this check. The commands below update the same copy, so
        // holding the mutex any longer could block them on this very thread.
        std::lock_guard lock(state().reminders_mutex);
        ASSERT_EQ(state().reminders.size(), 1u);
    }
    // The change goes to the page as its event; a read that finds the same list sends none.
    auto events = shell.host.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "reminders");
    EXPECT_EQ(Value::parse(events.back().payload), list);
    const auto sent = events.size();
    ok("get_reminders");
    EXPECT_EQ(shell.host.events().size(), sent);
    // Due and unseen: the tray shows attention; ticket 7 is not mirrored, so the poll loop is
    // asked to fetch it.
    EXPECT_TRUE(app::tray_needs_attention(shell.app, shell.clock));
    EXPECT_TRUE(state().poll_wake->try_take());

    list = ok("mark_reminder_seen", R"({"id": 7})");
    EXPECT_EQ(list[0]["seenAt"].get<std::string>(), "2026-03-05T10:17:45Z");
    EXPECT_FALSE(app::tray_needs_attention(shell.app, shell.clock));

    // Moving a due reminder counts as putting it off; clearing a due one as done.
    ok("set_reminder",
       R"({"id": 7, "at": "2026-03-05T09:00:00Z", "subject": "s", "project": "p"})");
    // The move to 09:00Z still lies before 10:17:45, so the reminder is due both when it is moved
    // and when it is cleared. That gives one Snoozed and one ReminderDone entry, in this order;
    // the very first set_reminder logged nothing.
    EXPECT_EQ(ok("clear_reminder", R"({"id": 7})"), Value::parse("[]"));
    EXPECT_EQ(shell.host.events().back().payload, "[]");
    auto habits = qo_core::habits::load_habits({shared()}).value();
    ASSERT_EQ(habits.size(), 2u);
    EXPECT_EQ(habits[0].kind, qo_core::records::HabitKind::Snoozed);
    EXPECT_EQ(habits[1].kind, qo_core::records::HabitKind::ReminderDone);
    std::lock_guard lock(state().reminders_mutex);
    EXPECT_TRUE(state().reminders.empty());
}

TEST_F(NoticeCommands, ACorruptStoreIsNamedAndStaysUnchanged) {
    // The first text is not JSON at all; the second parses but holds an object where the list of
    // reminders belongs. Both have to count as damage.
    for (const char* corrupt : {"garbage", R"({"version": 1, "reminders": {}})"}) {
        write_file(shared() / "reminders.json", corrupt);
        for (auto [name, args] : {std::pair{"get_reminders", "{}"},
                                  {"set_reminder", k_set},
                                  {"clear_reminder", R"({"id": 7})"},
                                  {"mark_reminder_seen", R"({"id": 7})"}}) {
            SCOPED_TRACE(name);
            // A new capture for each command keeps the line count below exact: one English call
            // and one Polish call make two lines.
            qo_test::LogCapture log{log_target};
            EXPECT_EQ(error(name, args), R"("Couldn't read reminders.json: the file is damaged")");
            app::set_language_flag(app::Lang::Pl);
            EXPECT_EQ(error(name, args),
                      R"("Nie udało się odczytać pliku reminders.json: plik jest uszkodzony")");
            app::set_language_flag(app::Lang::En);
            // One line a call, with the parser's own words.
            const std::string lines = log.out.str();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
            EXPECT_NE(lines.find("reminders.json failed: "), std::string::npos) << lines;
        }
        EXPECT_EQ(read_file(shared() / "reminders.json"), corrupt);
    }
}

TEST_F(NoticeCommands, ArgumentsAreReadBeforeTheKeyCheck) {
    state().tray.base_url.reset();
    // The error is a JSON string, so its opening quote takes position 0 and the message itself
    // starts at 1.
    EXPECT_EQ(
        error("set_reminder", R"({"id": 7, "at": "tomorrow", "subject": "s", "project": "p"})")
            .find("invalid args `at` for command `set_reminder`"),
        1u);
}

TEST_F(NoticeCommands, PresetsWithTheLearnedTimeFirst) {
    const qo_core::store_catalogue::StoreAccess store{shared()};
    const auto at = *qo_core::records::parse_offset_time("2026-03-01T10:00:00Z");
    // Three reminders for three different tickets, each at 16:00, are the habit that the learned
    // preset is drawn from.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(qo_core::habits::record_habit(store, qo_core::records::HabitKind::ReminderAt,
                                                  i + 1, "16:00", at)
                        .ok());
    // From Thursday 10:17:45, an hour ahead is 11:17:45 with its seconds dropped; the morning is
    // Friday the 6th, hence "monday" false, and next week is Monday the 9th.
    EXPECT_EQ(ok("reminder_presets"), Value::parse(R"([
        {"kind": "learned", "at": "2026-03-05T16:00:00Z"},
        {"kind": "inHour", "at": "2026-03-05T11:17:00Z"},
        {"kind": "afternoon", "at": "2026-03-05T15:00:00Z"},
        {"kind": "morning", "monday": false, "at": "2026-03-06T09:00:00Z"},
        {"kind": "nextWeek", "at": "2026-03-09T09:00:00Z"}])"));
    // An unreadable habits store leaves only the fixed presets.
    write_file(shared() / "habits.json", "{");
    EXPECT_EQ(ok("reminder_presets").size(), 4u);
}

TEST_F(NoticeCommands, NoticeLimitFromTheLastFourteenDaysAndItsReset) {
    EXPECT_EQ(ok("notice_limit"), Value::parse("null"));
    const qo_core::store_catalogue::StoreAccess store{shared()};
    auto signal = [&](const char* when, bool accepted, const char* kind = "yourMove") {
        qo_core::records::Signal s;
        s.feature = qo_core::records::Feature::Notice;
        s.kind = kind;
        s.outcome = accepted ? qo_core::records::SignalOutcome::Accepted
                             : qo_core::records::SignalOutcome::Dismissed;
        s.at = *qo_core::records::parse_offset_time(when);
        ASSERT_TRUE(qo_core::signals::record_signal(store, s).ok());
    };
    signal("2026-02-18T10:00:00Z", false);  // 15 days back: outside the window
    // Four entries with the same kind and time count as four, so equal signals are not merged.
    for (int i = 0; i < 4; ++i) signal("2026-03-02T10:00:00Z", false);
    signal("2026-03-02T10:00:00Z", false, "digest");
    // With nothing accepted the share is (0 + 1) / (4 + 2), about 0.17 and below 0.25, so the
    // limit applies. The total stays at 4 because the old signal falls outside the window and the
    // "digest" one is of another kind.
    EXPECT_EQ(ok("notice_limit"),
              Value::parse(R"({"perDay": 2, "ignored": 4, "total": 4, "days": 14})"));
    // Comparing the raw text also fixes the order of the fields, which a comparison of parsed
    // values leaves open.
    EXPECT_EQ(call("notice_limit").value(), R"({"perDay":2,"ignored":4,"total":4,"days":14})");
    signal("2026-03-03T10:00:00Z", true);  // (1 + 1) / (5 + 2) is not below 0.25
    EXPECT_EQ(ok("notice_limit"), Value::parse("null"));
    signal("2026-03-03T10:00:00Z", false);
    signal("2026-03-03T10:00:00Z", false);
    // One accepted out of seven gives (1 + 1) / (7 + 2), about 0.22, which is below 0.25 again.
    EXPECT_FALSE(ok("notice_limit").is_null());

    EXPECT_EQ(ok("reset_notice_limit"), Value::parse("null"));
    EXPECT_EQ(ok("notice_limit"), Value::parse("null"));
    write_file(shared() / "signals.json", "{");
    EXPECT_EQ(ok("notice_limit"), Value::parse("null"));
    // Reading a damaged signals file answers no limit, but the reset has to change that file and
    // therefore reports the failure.
    EXPECT_NE(error("reset_notice_limit"), "");
}

}  // namespace
}  // namespace qo_tray_lib::commands
