// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/command_fixture.h"
#include "app/log_capture.h"
#include "qo_core/json/json.h"
#include "qo_core/plan/briefing.h"
#include "qo_core/plan/habit_log.h"
#include "qo_tray_lib/commands/command_table.h"
#include "support/held_lock.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

using qo_core::json::Value;
using qo_test::read_file;
using qo_test::write_file;

// Runs the plan, habit, suggestion and learning commands against store files in the shared folder
// and checks both the answers and what is left on disk. PlanCommands supplies a connected state
// with a clock fixed at noon, and its helpers read the stores back from the folder. LockedStores
// joins the plan and notice tables to try the commands that change a store while its lock is
// taken. Much of the behaviour checked here concerns failure: which damaged, busy or unwritable
// store makes a command fail, which one it works around, and that a refused command leaves the
// files as they were.
struct PlanCommands : qo_test::CommandFixture {
    PlanCommands() : CommandFixture(plan_commands()) {}

    // Just the address in the tray state is set, with no shared server record and no key. That is
    // why a test can disconnect the fixture by resetting base_url alone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        auto data = state::store_data_default();
        data.base_url = "https://tickets.example";
        manage(std::move(data));
        // Wednesday 4 March 2026, noon.
        shell.clock = std::chrono::system_clock::time_point{std::chrono::seconds{1772625600}};
    }
    qo_core::records::SkipFile briefing() {
        return qo_core::briefing::briefing_read({shared()}).value();
    }
    std::vector<qo_core::records::HabitEntry> habits() {
        return qo_core::habits::load_habits({shared()}).value();
    }
};

// The commands that change a shared store, while another program holds every store's lock.
struct LockedStores : qo_test::CommandFixture {
    // Static because the constructor calls it to initialise the base class, when the object itself
    // can't be used yet. Both tables are needed: reset_notice_limit is a notice command, while the
    // other rows of the test come from the plan table.
    static std::vector<CommandSpec> commands() {
        auto all = plan_commands();
        for (auto& c : notice_commands()) all.push_back(std::move(c));
        return all;
    }
    LockedStores() : CommandFixture(commands()) {}
};

TEST_F(LockedStores, FailBusyInTheUsersLanguageAndChangeNothing) {
    // The set serves twice: it names the locks to hold, and at the end it is the exact content
    // expected of the folder. Any store file or temporary file created by a refused command would
    // show up there.
    const std::set<std::string> locks{"habits.lock", "mutes.lock", "signals.lock",
                                      "plan_learn.tray.lock"};
    // The locks live until the test ends, so they are held through both language rounds.
    std::vector<std::unique_ptr<qo_test::HeldLock>> held;
    for (const auto& l : locks) held.push_back(std::make_unique<qo_test::HeldLock>(shared() / l));
    struct Row {
        const char* name;
        const char* args;
        const char* file;
    };
    const Row rows[] = {
        {"note_habit", R"({"kind":"opened","issueId":5})", "habits.json"},
        {"forget_learned", "{}", "habits.json"},
        {"forget_reminder_time", R"({"time":"9:00"})", "habits.json"},
        {"mute_suggestion", R"({"key":"k"})", "mutes.json"},
        {"forget_suggestion", R"({"key":"k"})", "mutes.json"},
        {"note_picks", R"({"id":1,"picks":[{"key":"m","accepted":false}]})", "signals.json"},
        {"reset_notice_limit", "{}", "signals.json"},
        {"reset_plan_learning", "{}", "plan_learn.tray.json"},
    };
    for (const auto& row : rows) {
        // None of them runs where the window runs.
        for (const auto& n : command_names())
            if (n.name == row.name) {
                // The wait for a busy lock happens inside the command, so running it on the
                // window's thread would stop the window for that long.
                EXPECT_EQ(n.mode, Mode::Async) << row.name;
            }
    }
    for (auto lang : {app::Lang::En, app::Lang::Pl}) {
        app::set_language_flag(lang);
        // All at once: each waits out the lock's limit.
        std::vector<std::string> answers(std::size(rows));
        std::vector<std::thread> calls;
        // Each thread writes to its own slot of a vector that was sized beforehand, so the answers
        // need no mutex. The index is captured by value because the loop goes on changing it.
        for (std::size_t i = 0; i < std::size(rows); ++i)
            calls.emplace_back([&, i] { answers[i] = error(rows[i].name, rows[i].args); });
        // The answers may be read, and the language switched for the next round, only once every
        // call has returned.
        for (auto& t : calls) t.join();
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const std::string file = rows[i].file;
            EXPECT_EQ(
                answers[i],
                lang == app::Lang::En
                    ? "\"" + file +
                          " is busy: another program is using it. Try again in a moment.\""
                    : "\"Plik " + file + " jest zajęty przez inny program. Spróbuj za chwilę.\"")
                << rows[i].name;
        }
    }
    app::set_language_flag(app::Lang::En);
    EXPECT_EQ(qo_test::names_in(shared()), locks);
}

TEST_F(PlanCommands, NotConnectedComesFirst) {
    state().tray.base_url.reset();
    // With the plan setting off, get_plan would answer null. Getting the connection error instead
    // shows that the address is checked before the setting.
    state().tray.settings.plan = false;
    for (auto name : {"get_plan", "skip_plan", "pick_plan", "unpick_plan", "unskip_plan"}) {
        auto r = call(name, R"({"id": 5})");
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().json, "\"Connect your API key first\"") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(shared() / "briefing.json"));
}

TEST_F(PlanCommands, PlanSettingOffStillRecordsTheChoices) {
    state().tray.settings.plan = false;
    EXPECT_EQ(ok("get_plan"), Value::parse("null"));
    // A skip lasts until the next day, so with the clock on 4 March it runs to the 5th. The plan
    // inside the answer is null because the setting is off, yet the skip is written.
    EXPECT_EQ(ok("skip_plan", R"({"id": 5})"),
              Value::parse(R"({"until": "2026-03-05", "plan": null})"));
    EXPECT_EQ(ok("pick_plan", R"({"id": 6})"), Value::parse("null"));
    ASSERT_EQ(briefing().skips.size(), 1u);
    // One habit entry for the skip and one for the pick.
    EXPECT_EQ(habits().size(), 2u);
}

TEST_F(PlanCommands, UnpickRestoresWhatThePickReplaced) {
    // The values differ from those of a skip made now: it ends on the 6th, not the 5th, its time
    // carries a +01:00 offset, and it has a team. A restored skip can therefore be told from a
    // newly made one.
    write_file(
        shared() / "briefing.json",
        R"({"version": 1, "skips": [{"issueId": 5, "until": "2026-03-06", "at": "2026-03-03T09:00:00+01:00", "team": 1}]})");
    auto plan = ok("pick_plan", R"({"id": 5})");
    EXPECT_EQ(plan["entries"].size(), 1u);
    EXPECT_EQ(plan["entries"][0]["kind"].get<std::string>(), "picked");
    EXPECT_TRUE(briefing().skips.empty());

    plan = ok("unpick_plan", R"({"id": 5})");
    EXPECT_EQ(plan["entries"].size(), 0u);
    EXPECT_EQ(plan["skipped"][0]["team"].get<std::uint64_t>(), 1u);
    ASSERT_EQ(briefing().skips.size(), 1u);
    EXPECT_EQ(qo_core::time_text::format_rfc3339(*briefing().skips[0].at),
              "2026-03-03T09:00:00+01:00");
    // Taking the pick back also removes the habit entry that the pick had logged.
    EXPECT_TRUE(habits().empty());

    // The undo belongs to the latest pick only.
    ok("pick_plan", R"({"id": 5})");
    ok("pick_plan", R"({"id": 6})");
    // Ticket 5 loses its pick, but its old skip does not return, because the later pick of ticket
    // 6 has replaced what could be undone.
    ok("unpick_plan", R"({"id": 5})");
    EXPECT_TRUE(briefing().skips.empty());
    ASSERT_EQ(briefing().picks.size(), 1u);
    EXPECT_EQ(briefing().picks[0].issue_id, 6u);

    // A second pick of the same day is put back.
    ok("pick_plan", R"({"id": 6})");
    // What the second pick of ticket 6 replaced was the first pick of the same ticket, so undoing
    // it leaves that one in place and the count stays at 1.
    ok("unpick_plan", R"({"id": 6})");
    EXPECT_EQ(briefing().picks.size(), 1u);
}

TEST_F(PlanCommands, BrokenHabitsDoNotFailThePlanChanges) {
    std::filesystem::create_directories(shared());
    write_file(shared() / "habits.json", "{broken");
    // Logging a habit is a side effect of skipping, so a damaged habits file must not stop the
    // skip, nor may it be overwritten with a new one.
    EXPECT_TRUE(call("skip_plan", R"({"id": 5})").ok());
    EXPECT_TRUE(call("unskip_plan", R"({"id": 5})").ok());
    EXPECT_TRUE(briefing().skips.empty());
    EXPECT_EQ(read_file(shared() / "habits.json"), "{broken");
    EXPECT_EQ(ok("get_habits"), Value::parse("[]"));
    // Here the habit is the whole purpose of the command, so the same damage is an error, whereas
    // get_habits answers an empty list.
    EXPECT_FALSE(call("note_habit", R"({"kind": "opened", "issueId": 5})").ok());

    write_file(shared() / "briefing.json", "{broken");
    auto r = call("get_plan");
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(call("pick_plan", R"({"id": 5})").ok());
}

TEST_F(PlanCommands, AnUnreadablePlanFileIsNamedInTheRefusalAndTheLog) {
    std::filesystem::create_directories(shared());
    for (const char* name : {"reminders.json", "briefing.json"}) {
        SCOPED_TRACE(name);
        write_file(shared() / name, "garbage");
        // Made anew for each file, so a line about reminders.json can't satisfy the check for
        // briefing.json.
        qo_test::LogCapture log{log_target};
        // The page is told the file's name in the user's language, never the folder.
        for (auto [lang, text] :
             {std::pair{app::Lang::En, "Couldn't read {}: the file is damaged"},
              {app::Lang::Pl, "Nie udało się odczytać pliku {}: plik jest uszkodzony"}}) {
            // The patterns are loop variables and not constants, so the expected text below goes
            // through fmt::runtime, which puts off the check of the format string until the call.
            app::set_language_flag(lang);
            auto r = call("get_plan");
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().json,
                      qo_core::json::to_compact(Value(fmt::format(fmt::runtime(text), name))));
        }
        app::set_language_flag(app::Lang::En);
        const std::string file = (shared() / name).string();
        EXPECT_TRUE(log.contains("reading " + file + ": expected value at line 1 column 1"))
            << log.out.str();
        // The damaged file has to go before the next round, or get_plan could fail on it instead
        // of on the file under test. After the last round both are gone, and the plan is answered:
        // a missing file is no damage.
        std::filesystem::remove(shared() / name);
    }
    EXPECT_TRUE(call("get_plan").ok());
}

TEST_F(PlanCommands, AnUnreadableHabitFileIsNamed) {
    std::filesystem::create_directories(shared());
    write_file(shared() / "habits.json", "garbage");
    qo_test::LogCapture log{log_target};
    EXPECT_EQ(error("note_habit", R"({"kind": "opened", "issueId": 5})"),
              R"("Couldn't read habits.json: the file is damaged")");
    EXPECT_TRUE(log.contains("habits.json failed: expected value at line 1 column 1"))
        << log.out.str();
    EXPECT_EQ(read_file(shared() / "habits.json"), "garbage");
}

TEST_F(PlanCommands, HabitCommands) {
    EXPECT_EQ(ok("note_habit", R"({"kind": "reminderAt", "issueId": 5, "extra": "9:00"})"),
              Value::parse("null"));
    ok("note_habit", R"({"kind": "reminderAt", "issueId": 5, "extra": "09:00"})");
    ok("note_habit", R"({"kind": "opened", "issueId": 5, "extra": null})");
    EXPECT_FALSE(call("note_habit", R"({"kind": "waved", "issueId": 5})").ok());
    // Two reminder times and one opened ticket; the unknown kind "waved" was refused and left no
    // entry.
    EXPECT_EQ(ok("get_habits").size(), 3u);
    // Times are compared as text: "9:00" goes and "09:00" stays, although both mean the same hour.
    auto left = call("forget_reminder_time", R"({"time": "9:00"})");
    ASSERT_TRUE(left.ok());
    // The raw text shows that an entry whose extra was null is written without that field.
    EXPECT_EQ(left.value(),
              R"([{"kind":"reminderAt","issueId":5,"at":"2026-03-04T12:00:00Z","extra":"09:00"},)"
              R"({"kind":"opened","issueId":5,"at":"2026-03-04T12:00:00Z"}])");
}

TEST_F(PlanCommands, PicksSignalsMutesAndForgettingEverything) {
    EXPECT_EQ(
        ok("note_picks",
           R"({"id": 5, "picks": [{"key": "next:1:2", "accepted": true}, {"key": "owner:1:3", "accepted": false}]})"),
        Value::parse("null"));
    // The pick lacks its accepted field, which refuses the call as a whole; the file still holds
    // the two entries from the call before.
    EXPECT_FALSE(call("note_picks", R"({"id": 5, "picks": [{"key": "next:1:2"}]})").ok());
    EXPECT_EQ(Value::parse(read_file(shared() / "signals.json"))["entries"].size(), 2u);

    EXPECT_EQ(ok("mute_suggestion", R"({"key": "next:1:2"})"), Value::parse("null"));
    EXPECT_EQ(ok("muted_suggestions"),
              Value::parse(R"([{"key": "next:1:2", "at": "2026-03-04T12:00:00Z"}])"));
    auto rows = ok("learned_suggestions");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["project"].get<std::string>(), "#1");

    write_file(shared() / "plan_learn.team.json", "{}");
    ok("note_habit", R"({"kind": "opened", "issueId": 5})");
    EXPECT_EQ(ok("forget_learned"), Value::parse("[]"));
    EXPECT_FALSE(std::filesystem::exists(shared() / "signals.json"));
    EXPECT_FALSE(std::filesystem::exists(shared() / "plan_learn.team.json"));
    EXPECT_EQ(ok("muted_suggestions"), Value::parse("[]"));

    write_file(shared() / "mutes.json", "{broken");
    // An unreadable mutes file is an error for both lists, so the page is not told that nothing is
    // muted.
    EXPECT_FALSE(call("learned_suggestions").ok());
    EXPECT_FALSE(call("muted_suggestions").ok());
}

// Every file of the folder but the locks, with its bytes.
std::map<std::string, std::string> records_in(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    // Locks are left out because taking one can create its file, which would make a folder look
    // changed when no record in it was.
    for (const auto& name : qo_test::names_in(folder))
        if (!name.ends_with(".lock")) out[name] = read_file(folder / name);
    return out;
}

TEST_F(PlanCommands, ForgetLearnedWithOneStoreBusyChangesNone) {
    ok("note_habit", R"({"kind":"opened","issueId":5})");
    ok("mute_suggestion", R"({"key": "next:1:2"})");
    ok("note_picks", R"({"id":1,"picks":[{"key":"m","accepted":false}]})");
    write_file(shared() / "plan_learn.team.json", "{}");
    write_file(shared() / "plan_learn.tray.json", "{}");
    const auto before = records_in(shared());
    // Habits, mutes, signals and the two learning files. The count makes sure each store has
    // something to lose before the busy rounds start.
    ASSERT_EQ(before.size(), 5u);
    // One lock is held per round and released at its end. A command that cleared each store as
    // soon as it had that store's lock would already have emptied some before meeting the busy
    // one, so the locks must be taken before the first change.
    for (const std::string store : {"habits", "mutes", "plan_learn.tray", "signals"}) {
        qo_test::HeldLock held(shared() / (store + ".lock"));
        EXPECT_EQ(
            error("forget_learned"),
            "\"" + store + ".json is busy: another program is using it. Try again in a moment.\"");
        EXPECT_EQ(records_in(shared()), before) << store;
    }
    // With every lock free again, it clears them all.
    ok("forget_learned");
    // Three of the five files are removed, signals.json and plan_learn.team.json among them; the
    // other two remain as files.
    EXPECT_EQ(records_in(shared()).size(), 2u);
}

TEST_F(PlanCommands, TheTrayStateIsFreeWhileThePlanWaitsForItsModel) {
    qo_test::HeldLock model(shared() / "plan_learn.tray.lock");
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread plan([&] {
        EXPECT_TRUE(call("get_plan").ok());
        done = true;
    });
    // Well into the model's wait, the tray state is taken while the plan is still building.
    bool taken_while_waiting = false;
    while (!done) {
        {
            // If the plan kept this mutex during its wait for the model, this line would block for
            // as long and the loop would make no turns in the meantime.
            std::lock_guard lock(state().tray_mutex);
            // The flag is read again under the lock, since the plan may have finished while this
            // thread waited for the mutex. Half the limit is late enough for the plan to have
            // reached its wait and early enough for it to be still there.
            if (!done &&
                std::chrono::steady_clock::now() - start > qo_core::store::lock_wait_limit / 2)
                taken_while_waiting = true;
        }
        std::this_thread::yield();
    }
    plan.join();
    EXPECT_TRUE(taken_while_waiting);
    // The model stayed locked, so nothing was saved, and the plan was answered without it.
    EXPECT_FALSE(std::filesystem::exists(shared() / "plan_learn.tray.json"));
}

TEST_F(PlanCommands, ForgetSuggestionRemovesOneMute) {
    ok("mute_suggestion", R"({"key": "next:1:2"})");
    ok("mute_suggestion", R"({"key": "owner:1:3"})");
    EXPECT_EQ(ok("forget_suggestion", R"({"key": "next:1:2"})"), Value::parse("null"));
    // Forgetting a key that was never muted is no error and changes nothing.
    EXPECT_EQ(ok("forget_suggestion", R"({"key": "never:9"})"), Value::parse("null"));
    EXPECT_EQ(ok("muted_suggestions"),
              Value::parse(R"([{"key": "owner:1:3", "at": "2026-03-04T12:00:00Z"}])"));

    // A store that cannot be written answers its error and keeps the mute.
    const std::string before = read_file(shared() / "mutes.json");
    std::filesystem::remove(shared() / "mutes.lock");
    // A directory in the place of the lock file can't be opened as a lock, so the command fails
    // before it touches the store.
    std::filesystem::create_directory(shared() / "mutes.lock");
    auto r = call("forget_suggestion", R"({"key": "owner:1:3"})");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().json, "\"\"");
    EXPECT_EQ(read_file(shared() / "mutes.json"), before);
}

TEST_F(PlanCommands, PlanLearningOnAFreshModel) {
    const auto fresh =
        Value::parse(R"({"observations":0,"needed":20,"mode":"cold","top":[],"hits":null})");
    EXPECT_EQ(ok("plan_learning"), fresh);
    std::filesystem::create_directories(shared());
    write_file(shared() / "plan_learn.tray.json", "{broken");
    // A damaged model counts as a new one, unlike a damaged briefing file, which makes get_plan
    // fail.
    EXPECT_EQ(ok("plan_learning"), fresh);
    // The reset removes the file without having to understand what is in it.
    EXPECT_EQ(ok("reset_plan_learning"), fresh);
    EXPECT_FALSE(std::filesystem::exists(shared() / "plan_learn.tray.json"));
}

TEST_F(PlanCommands, EveryPlanBuildRunsTheLearningStep) {
    state().tray.me = qo_core::records::Me{1, "me", "Me"};
    ok("get_plan");
    EXPECT_TRUE(std::filesystem::exists(shared() / "plan_learn.tray.json"));

    // The model can't be saved: the plan is answered all the same.
    std::filesystem::remove(shared() / "plan_learn.tray.json");
    std::filesystem::remove(shared() / "plan_learn.tray.lock");
    // As a directory, the lock path can't be locked, so the learning step is unable to save its
    // model. The plan must not depend on that.
    std::filesystem::create_directories(shared() / "plan_learn.tray.lock");
    EXPECT_TRUE(ok("get_plan").is_object());
    EXPECT_FALSE(std::filesystem::exists(shared() / "plan_learn.tray.json"));
}

}  // namespace
}  // namespace qo_tray_lib::commands
