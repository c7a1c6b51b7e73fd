// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qo_tray_lib/commands.h"

namespace qo_tray_lib::commands {

// Drives the command dispatcher with a table built from the library's own command names but with
// stub bodies, so lookup, argument errors and answer counting are checked without an app. The
// context defined here holds just a counter, and the dispatcher passes it on to the bodies. A call
// goes from dispatch through the argument readers into a body, and the outcome comes back through
// a Responder into an Answer. The function given to the Dispatcher decides when tasks run: at once
// in the first two tests, from a queue in the third.
struct CommandContext {
    int calls = 0;
};

namespace {

struct Answer {
    bool handled = false;
    bool ok = false;
    std::string json;
    int answers = 0;
};

// A table of every command name; a few of them with real argument readers.
std::vector<CommandSpec> test_table() {
    std::vector<CommandSpec> table;
    // Name and mode come from the library, so each stub runs as sync or task exactly as the real
    // command would.
    for (const auto& n : command_names()) {
        table.push_back({n.name, n.mode, [](CommandContext& c, const CommandArgs&) -> Outcome {
                             ++c.calls;
                             return std::string("null");
                         }});
    }
    for (auto& spec : table) {
        if (spec.name == "open_issue") {
            spec.body = [](CommandContext& c, const CommandArgs& a) -> Outcome {
                // A failed read returns from the body here with the reader's error, so the lines
                // after it run for a good id alone.
                QO_TRY_ASSIGN(auto id, a.id("id"));
                ++c.calls;
                return fmt::format("{}", id);
            };
        } else if (spec.name == "set_accepted") {
            spec.body = [](CommandContext&, const CommandArgs& a) -> Outcome {
                QO_TRY_ASSIGN(auto id, a.id("id"));
                // Read after id, so when both arguments are bad the error names id.
                QO_TRY_ASSIGN(auto on, a.boolean("on"));
                return fmt::format("[{},{}]", id, on);
            };
        } else if (spec.name == "note_habit") {
            spec.body = [](CommandContext&, const CommandArgs& a) -> Outcome {
                QO_TRY_ASSIGN(auto extra, a.optional_text("extra"));
                // Turns the argument into a failure on request: "x" comes back as the JSON string
                // "x" with ok false, while a missing or null extra succeeds.
                if (extra) return qo_core::Err{Failure::text(*extra)};
                return std::string("null");
            };
        }
    }
    return table;
}

// The Responder writes into the local Answer by reference, so this helper fits dispatches that
// answer before they return. A queued command needs an Answer that outlives the call, as in the
// task test below.
Answer call(Dispatcher& d, std::string_view name, std::string args) {
    Answer a;
    a.handled = d.dispatch(name, std::move(args), Responder([&a](bool ok, std::string json) {
                               a.ok = ok;
                               a.json = std::move(json);
                               ++a.answers;
                           }));
    return a;
}

TEST(Dispatcher, KnowsExactlyTheTableNames) {
    EXPECT_EQ(command_names().size(), 85u);
    int sync = 0;
    for (const auto& n : command_names()) sync += n.mode == Mode::Sync;
    // The other 58 of the 85 names run as tasks, so a command added or moved between modes must
    // change these numbers too.
    EXPECT_EQ(sync, 27);

    CommandContext ctx;
    Dispatcher d(test_table(), ctx, [](std::function<void()> f) { f(); });
    for (const auto& n : command_names()) EXPECT_TRUE(d.find(n.name)) << n.name;
    // Near misses of real names: other case, a trailing space, one letter more or less. A lookup
    // by prefix or without regard to case would accept some of them.
    for (const char* name : {"Open_issue", "open_issue ", "open_issues", "outbo", "feedback_log_previews",
                             "", "not_a_command"}) {
        EXPECT_FALSE(call(d, name, "{}").handled) << name;
    }
    EXPECT_TRUE(call(d, "outbox", "{}").handled);
    EXPECT_TRUE(call(d, "feedback_log_preview", "{}").handled);
    EXPECT_EQ(not_found_text("Open_issue"), "Command Open_issue not found");
}

TEST(Dispatcher, ArgumentFailures) {
    CommandContext ctx;
    Dispatcher d(test_table(), ctx, [](std::function<void()> f) { f(); });
    struct Row {
        const char* name;
        const char* args;
        bool ok;
        const char* json;
    };
    // The json column is the whole answer, so failure texts stand in JSON quotes with inner quotes
    // escaped. An unknown key is ignored, as id 7 with an extra list gives 7. An array in place of
    // an object fails at the first key that is read, and with two bad arguments the first one read
    // is reported.
    const Row rows[] = {
        {"open_issue", "{}", false,
         R"("invalid args `id` for command `open_issue`: command open_issue missing required key id")"},
        {"open_issue", R"({"id":"5"})", false,
         R"("invalid args `id` for command `open_issue`: invalid type: string \"5\", expected u64")"},
        {"open_issue", R"({"id":-1})", false,
         R"("invalid args `id` for command `open_issue`: invalid value: integer `-1`, expected u64")"},
        {"open_issue", R"({"id":5.5})", false,
         R"("invalid args `id` for command `open_issue`: invalid type: floating point `5.5`, expected u64")"},
        {"open_issue", R"({"id":7,"extra":[1,2]})", true, "7"},
        {"open_issue", R"([7])", false,
         R"("invalid args `id` for command `open_issue`: command open_issue expected a value for key id but the IPC call used a bytes payload")"},
        {"set_accepted", R"({"id":"1","on":"yes"})", false,
         R"("invalid args `id` for command `set_accepted`: invalid type: string \"1\", expected u64")"},
        {"set_accepted", R"({"id":1,"on":1})", false,
         R"("invalid args `on` for command `set_accepted`: invalid type: integer `1`, expected a boolean")"},
        {"note_habit", R"({})", true, "null"},
        {"note_habit", R"({"extra":null})", true, "null"},
        {"note_habit", R"({"extra":"x"})", false, R"("x")"},
        {"refresh", R"({})", true, "null"},
    };
    for (const auto& row : rows) {
        Answer a = call(d, row.name, row.args);
        EXPECT_TRUE(a.handled);
        // Failures count as answers too: one reply per call, whatever the outcome.
        EXPECT_EQ(a.answers, 1);
        EXPECT_EQ(a.ok, row.ok) << row.name << " " << row.args;
        EXPECT_EQ(a.json, row.json) << row.name << " " << row.args;
    }
}

TEST(Dispatcher, AsyncCommandsRunAsTasksAndThrowingBodiesStillAnswer) {
    CommandContext ctx;
    auto table = test_table();
    for (auto& spec : table) {
        if (spec.name == "refresh") {
            // The exception has to be caught around the task and become a failed answer; otherwise
            // it would leave queued[0]() and the caller would get no reply.
            spec.body = [](CommandContext&, const CommandArgs&) -> Outcome { throw std::runtime_error("boom"); };
        }
    }
    std::vector<std::function<void()>> queued;
    // Tasks are kept instead of run, which makes the time between dispatch and answer visible.
    Dispatcher d(std::move(table), ctx, [&](std::function<void()> f) { queued.push_back(std::move(f)); });

    Answer sync = call(d, "copy_text", "{}");
    EXPECT_EQ(sync.answers, 1);  // answered before dispatch returned

    Answer async;
    // Written out instead of using call, because the answer arrives after dispatch has returned
    // and must find this Answer still alive.
    async.handled = d.dispatch("refresh", "{}", Responder([&](bool ok, std::string json) {
                                   async.ok = ok;
                                   async.json = std::move(json);
                                   ++async.answers;
                               }));
    EXPECT_TRUE(async.handled);
    EXPECT_EQ(async.answers, 0);
    // Exactly one task: the sync command before it queued nothing. The assert also guards the
    // index on the next line.
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(async.answers, 1);
    EXPECT_FALSE(async.ok);
    EXPECT_EQ(async.json, R"("boom")");
}

TEST(Responder, AnswersOnce) {
    int n = 0;
    Responder r([&](bool, std::string) { ++n; });
    r.respond(true, "1");
    // The second answer is dropped without an error, so the callback has run once.
    r.respond(false, "2");
    EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace qo_tray_lib::commands
