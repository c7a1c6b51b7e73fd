// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/shell_fixture.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/commands/commands.h"
#include "qo_tray_lib/lib.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {

namespace {

// The real context over the fake platform, with a count of the bodies that ran.
int g_calls = 0;

// The context is built from the fixture's application, so the fixture must stay declared first;
// members are also destroyed in reverse, which ends the context before the application.
struct Ctx {
    qo_test::ShellFixture f;
    CommandContext ctx{f.app};
};

// Joins what dispatch returned with what the responder received. The count tells a command that
// has not answered (0) from one that answered once or, wrongly, twice; json stays empty until an
// answer comes.
struct Answer {
    bool handled = false;
    bool ok = false;
    std::string json;
    int answers = 0;
};

// A table of every command name; a few of them with real argument readers.
std::vector<CommandSpec> test_table() {
    // Names and modes come from command_names(), so the table follows the real one, while the stub
    // bodies just count the call and answer null. The second loop then replaces three bodies with
    // ones that read arguments.
    std::vector<CommandSpec> table;
    for (const auto& n : command_names()) {
        table.push_back({n.name, n.mode, [](CommandContext&, const CommandArgs&) -> Outcome {
                             ++g_calls;
                             return std::string("null");
                         }});
    }
    for (auto& spec : table) {
        if (spec.name == "open_issue") {
            spec.body = [](CommandContext&, const CommandArgs& a) -> Outcome {
                // A failed read leaves the body here with the reader's error, so the count rises
                // only for a readable id.
                QO_TRY_ASSIGN(auto id, a.id("id"));
                ++g_calls;
                return fmt::format("{}", id);
            };
        } else if (spec.name == "set_accepted") {
            spec.body = [](CommandContext&, const CommandArgs& a) -> Outcome {
                // The order of the two reads decides which error is told: with both values of a
                // wrong type, the answer names id.
                QO_TRY_ASSIGN(auto id, a.id("id"));
                QO_TRY_ASSIGN(auto on, a.boolean("on"));
                return fmt::format("[{},{}]", id, on);
            };
        } else if (spec.name == "note_habit") {
            spec.body = [](CommandContext&, const CommandArgs& a) -> Outcome {
                // A missing key and an explicit null both read as no value. A text is turned into
                // the command's failure, which lets a test choose the error from outside.
                QO_TRY_ASSIGN(auto extra, a.optional_text("extra"));
                if (extra) return qo_core::Err{Failure::text(*extra)};
                return std::string("null");
            };
        }
    }
    return table;
}

// The responder writes into a local by reference, so the answer must arrive before dispatch
// returns. That holds for synchronous commands and for a spawn that runs its task at once; a task
// kept for later would write to a dead object.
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
    // The totals are fixed on purpose: adding or removing a command, or changing its mode, has to
    // be repeated here.
    EXPECT_EQ(command_names().size(), 85u);
    int sync = 0;
    // The comparison adds 1 for a synchronous command and 0 for an asynchronous one.
    for (const auto& n : command_names()) sync += n.mode == Mode::Sync;
    EXPECT_EQ(sync, 19);

    Ctx c;
    Dispatcher d(test_table(), c.ctx, [](std::function<void()> f) { f(); });
    for (const auto& n : command_names()) EXPECT_TRUE(d.find(n.name)) << n.name;
    // Near misses of real names: another case, a trailing space, a letter too many, a letter too
    // few, an empty name and an unknown one. Lookup takes the exact text only.
    for (const char* name : {"Open_issue", "open_issue ", "open_issues", "outbo",
                             "feedback_log_previews", "", "not_a_command"}) {
        EXPECT_FALSE(call(d, name, "{}").handled) << name;
    }
    EXPECT_TRUE(call(d, "outbox", "{}").handled);
    EXPECT_TRUE(call(d, "feedback_log_preview", "{}").handled);
    EXPECT_EQ(not_found_text("Open_issue"), "Command Open_issue not found");
}

// The commands that wait on a server run apart from those that need only this computer.
TEST(Dispatcher, CommandsThatAskAServerRunOnTheirOwnSpawn) {
    Ctx c;
    std::vector<std::string> local;
    std::vector<std::string> remote;
    // A spawn is given the task but not the command's name, so the loop notes the name here before
    // each call.
    std::string current;
    // The first spawn takes the commands that need only this computer, the second those that ask a
    // server. Both run the task at once, so the lists keep the order of the calls.
    Dispatcher d(
        test_table(), c.ctx,
        [&](std::function<void()> f) {
            local.push_back(current);
            f();
        },
        [&](std::function<void()> f) {
            remote.push_back(current);
            f();
        });
    for (const char* name : {"attachment_image", "get_snapshot", "open_issue", "get_settings",
                             "set_api_key", "note_habit", "public_countries", "mark_read"}) {
        current = name;
        // One body does for all eight: open_issue reads the id, and the other bodies pass over a
        // key they don't know.
        call(d, name, R"({"id":1})");
    }
    EXPECT_EQ(remote, (std::vector<std::string>{"attachment_image", "open_issue", "set_api_key",
                                                "public_countries"}));
    EXPECT_EQ(local, (std::vector<std::string>{"get_snapshot", "get_settings", "note_habit",
                                               "mark_read"}));
    // Every command named as asking a server is an asynchronous command.
    int asking = 0;
    for (const auto& n : command_names()) {
        if (!asks_server(n.name)) continue;
        ++asking;
        // A synchronous command runs inside dispatch, so waiting on a server there would hold up
        // the caller.
        EXPECT_EQ(n.mode, Mode::Async) << n.name;
    }
    EXPECT_EQ(asking, 23);
}

TEST(Dispatcher, ArgumentFailures) {
    Ctx c;
    Dispatcher d(test_table(), c.ctx, [](std::function<void()> f) { f(); });
    // The json field is the whole answer as JSON text, which is why an error carries its own
    // quotes and escapes.
    struct Row {
        const char* name;
        const char* args;
        bool ok;
        const char* json;
    };
    // A body that is not well formed fails before any argument is read, and its error names just
    // the command: with id given twice, the answer is the duplicate field, not 7. Errors from a
    // reader name the argument too. An unknown key is let through if it occurs once, even with a
    // number too large for a double, such as 1.5e+9999.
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
        // The body is one JSON value and nothing else, each key once.
        {"open_issue", R"({"id":7} x)", false,
         R"("invalid args for command `open_issue`: trailing characters")"},
        {"open_issue", R"({"id":7}{})", false,
         R"("invalid args for command `open_issue`: trailing characters")"},
        {"open_issue", R"({"id":7,"id":8})", false,
         R"("invalid args for command `open_issue`: duplicate field `id`")"},
        {"open_issue", R"({"id":7,"x":1,"x":2})", false,
         R"("invalid args for command `open_issue`: duplicate field `x`")"},
        {"open_issue", "{\"id\":7,\"x\":\"\xFF\"}", false,
         R"("invalid args for command `open_issue`: invalid unicode code point")"},
        {"open_issue", R"({"id":7,"x":"\ud800"})", false,
         R"("invalid args for command `open_issue`: lone leading surrogate in hex escape")"},
        {"open_issue", R"({"id":7,"x":"\udc00"})", false,
         R"("invalid args for command `open_issue`: lone trailing surrogate in hex escape")"},
        {"open_issue", R"({"id":7,"x":1.5e+9999})", true, "7"},
        {"open_issue", " null ", false,
         R"("invalid args `id` for command `open_issue`: command open_issue missing required key id")"},
        // A command without arguments takes an empty body, null or an object, and nothing else.
        {"refresh", "", true, "null"},
        {"refresh", " null\n", true, "null"},
        {"refresh", R"({"unknown":[1]})", true, "null"},
        {"hide_window", R"({})", true, "null"},
        {"refresh", "{}\xFF", false,
         R"("invalid args for command `refresh`: trailing characters")"},
        {"refresh", "\xFF", false, R"("invalid args for command `refresh`: expected value")"},
        {"refresh", "nul", false,
         R"("invalid args for command `refresh`: EOF while parsing a value")"},
        {"refresh", R"([1])", false,
         R"("invalid args for command `refresh`: invalid type: sequence, expected null or a map")"},
        {"hide_window", R"("x")", false,
         R"("invalid args for command `hide_window`: invalid type: string \"x\", expected null or a map")"},
    };
    for (const auto& row : rows) {
        Answer a = call(d, row.name, row.args);
        EXPECT_TRUE(a.handled);
        // Failures must answer exactly once too, or the page would wait forever or be answered
        // twice.
        EXPECT_EQ(a.answers, 1);
        EXPECT_EQ(a.ok, row.ok) << row.name << " " << row.args;
        EXPECT_EQ(a.json, row.json) << row.name << " " << row.args;
    }
}

TEST(Dispatcher, AsyncCommandsRunAsTasksAndThrowingBodiesStillAnswer) {
    Ctx c;
    auto table = test_table();
    // The body is replaced before the table is moved into the dispatcher.
    for (auto& spec : table) {
        if (spec.name == "refresh") {
            spec.body = [](CommandContext&, const CommandArgs&) -> Outcome {
                throw std::runtime_error("boom");
            };
        }
    }
    // Tasks are kept instead of run, so the test can look at the state between dispatch and the
    // run.
    std::vector<std::function<void()>> queued;
    Dispatcher d(std::move(table), c.ctx,
                 [&](std::function<void()> f) { queued.push_back(std::move(f)); });

    // The local inside call() is good enough here, as copy_text is synchronous. It also leaves the
    // queue empty, so the one task counted below belongs to refresh.
    Answer sync = call(d, "copy_text", "{}");
    EXPECT_EQ(sync.answers, 1);  // answered before dispatch returned

    // Filled by a responder of its own rather than through call(), because it has to be alive when
    // the queued task runs.
    Answer async;
    async.handled = d.dispatch("refresh", "{}", Responder([&](bool ok, std::string json) {
                                   async.ok = ok;
                                   async.json = std::move(json);
                                   ++async.answers;
                               }));
    EXPECT_TRUE(async.handled);
    EXPECT_EQ(async.answers, 0);
    ASSERT_EQ(queued.size(), 1u);
    // The exception must not leave the task: it would end the test here, before the answer is
    // checked.
    queued[0]();
    EXPECT_EQ(async.answers, 1);
    EXPECT_FALSE(async.ok);
    // The exception's text, as a JSON string, becomes the error.
    EXPECT_EQ(async.json, R"("boom")");
}

TEST(Responder, AnswersOnce) {
    int n = 0;
    Responder r([&](bool, std::string) { ++n; });
    r.respond(true, "1");
    // A second answer is dropped even when its outcome differs from the first.
    r.respond(false, "2");
    EXPECT_EQ(n, 1);
}

// The real table on the fake platform; async commands run inline.
struct Table : Ctx {
    // Base classes are built before members, so ctx is ready when the dispatcher takes it.
    Dispatcher d{command_table(), ctx, [](std::function<void()> f) { f(); }};
    Answer call(std::string_view name, std::string args) {
        // The qualified name is needed, as this member hides the free function of the same name.
        return commands::call(d, name, std::move(args));
    }
};

// Each name is served by exactly one area's own body; the table adds nothing of its own.
TEST(CommandTable, ServesEveryNameOnceWithItsMode) {
    std::vector<CommandSpec> areas;
    for (auto area : {shell_commands, account_commands, settings_commands, ticket_commands,
                      editing_commands, plan_commands, calendar_commands, notice_commands,
                      companion_commands, feedback_commands}) {
        // The bodies of every area go into one list, so a name served by two areas shows up as a
        // count of 2 below.
        for (auto& spec : area()) areas.push_back(std::move(spec));
    }
    // Together with the count of one for each name below, equal totals leave no room for a body
    // whose name is not in the list.
    EXPECT_EQ(areas.size(), command_names().size());
    EXPECT_EQ(command_table().size(), command_names().size());
    for (const auto& n : command_names()) {
        auto count = std::count_if(areas.begin(), areas.end(),
                                   [&](const CommandSpec& s) { return s.name == n.name; });
        EXPECT_EQ(count, 1) << n.name;
        auto it = std::find_if(areas.begin(), areas.end(),
                               [&](const CommandSpec& s) { return s.name == n.name; });
        // The missing name was already reported by the count; going on would read past the end.
        if (it == areas.end()) continue;
        EXPECT_EQ(it->mode, n.mode) << n.name;
        EXPECT_TRUE(it->body) << n.name;
    }
}

// A body is attached to its entry by name: an entry without a body, a second body and a body
// without an entry each stop the table from being built, naming the command.
TEST(CommandTable, AttachingRefusesABodyWithoutItsEntryAndAnEntryWithoutItsBody) {
    auto noop = [](CommandContext&, const CommandArgs&) -> Outcome { return null_answer(); };
    // Each row spoils a complete set of bodies in one way and gives the exact text of the failure.
    struct Row {
        std::function<void(std::vector<CommandSpec>&)> change;
        const char* what;
    };
    // In turn: a body taken out, a second body for refresh, a body under a name with no entry, and
    // an entry whose function is empty, which counts as having no body.
    const Row rows[] = {
        {[](auto& b) { std::erase_if(b, [](const CommandSpec& s) { return s.name == "outbox"; }); },
         "command outbox has no body"},
        {[&](auto& b) { b.push_back(command("refresh", noop)); },
         "command refresh has more than one body"},
        {[&](auto& b) { b.push_back(command("refresh_all", noop)); },
         "command refresh_all has a body but no entry in the command table"},
        {[](auto& b) {
             for (auto& s : b)
                 if (s.name == "quit_app") s.body = nullptr;
         },
         "command quit_app has no body"},
    };
    // The unspoiled set attaches, so the failures below come from the row's change alone.
    EXPECT_EQ(attach_bodies(area_bodies()).size(), command_names().size());
    for (const auto& row : rows) {
        // A new set for each row, since the last one was moved away and changes must not add up.
        auto bodies = area_bodies();
        row.change(bodies);
        try {
            (void)attach_bodies(std::move(bodies));
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "no failure for: " << row.what;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), row.what);
        }
    }
}

// The table's wrapper reads every declared parameter before the body: the body never runs
// on a call whose state or arguments do not read.
TEST(CommandTable, BodiesRunOnlyAfterTheirParametersRead) {
    Ctx c;
    // Takes the state away from the application, so commands that declare it can't read it.
    c.f.app.manage(nullptr);
    Dispatcher d(command_table(), c.ctx, [](std::function<void()> f) { f(); });
    // Without the state a plan command fails on `state` before it reads `key`.
    Answer a = call(d, "mute_suggestion", "{}");
    EXPECT_FALSE(a.ok);
    // The empty object lacks the key as well, so the parameter named in the error shows which was
    // read first.
    EXPECT_NE(a.json.find("`state`"), std::string::npos) << a.json;
    Answer b = call(d, "forget_suggestion", "{}");
    EXPECT_NE(b.json.find("`state`"), std::string::npos) << b.json;
}

// Each command's declared parameters, read in order before any body runs.
TEST(CommandTable, DeclaredArgumentsReadInOrder) {
    Ctx c;
    struct Row {
        const char* name;
        const char* args;
        const char* json;  // "null" when every parameter reads
    };
    // Errors without a closing quote are beginnings only, cut where the reader's further wording
    // starts. Some values may be given as arrays by position: the pick ["k",true] reads like an
    // object with key and accepted, while the ticket [3,1] fails with 2 of its 7 elements.
    const Row rows[] = {
        {"set_reminder", R"({"id":1,"at":"2026-03-31T09:15:00+02:00","subject":"s","project":"p"})",
         "null"},
        {"set_reminder", R"({"id":1,"at":"2026-03-31","subject":"s","project":"p"})",
         R"("invalid args `at` for command `set_reminder`: )"},
        {"update_ticket", R"({"id":1,"update":{"note":"x","note":"y"}})",
         R"("invalid args `update` for command `update_ticket`: duplicate field `note`)"},
        {"update_ticket", R"({"update":{"note":"x"}})",
         R"("invalid args `id` for command `update_ticket`: command update_ticket missing required key id")"},
        {"update_ticket", R"({"id":1,"update":{"note":"x"},"queue":null})", "null"},
        {"note_picks", R"({"id":1,"picks":[{"key":"k"}]})",
         R"("invalid args `picks` for command `note_picks`: missing field `accepted`)"},
        {"note_picks", R"({"id":1,"picks":[["k",true],{"key":"m","accepted":false}]})", "null"},
        {"note_habit", R"({"kind":"opened","issueId":1})", "null"},
        {"note_habit", R"({"kind":"walked","issueId":1})",
         R"("invalid args `kind` for command `note_habit`: )"},
        {"remove_reaction", R"({"id":5})", R"("invalid args `id` for command `remove_reaction`: )"},
        {"open_proposals", R"({"id":null})", "null"},
        {"new_ticket_options", R"({})", "null"},
        {"set_calendar_country", R"({"country":"PL"})", "null"},
        {"set_pinned", R"({"ids":[1,2,-3]})", R"("invalid args `ids` for command `set_pinned`: )"},
        {"save_settings", R"({"settings":{"pollMinutes":"3"}})",
         R"("invalid args `settings` for command `save_settings`: )"},
        {"create_ticket", R"({"ticket":[3,1]})",
         R"("invalid args `ticket` for command `create_ticket`: invalid length 2, expected struct NewTicket with 7 elements)"},
    };
    for (const auto& row : rows) {
        auto args = CommandArgs::parse(row.name, row.args);
        // Parsing has to succeed in every row, so a failure below belongs to a declared parameter
        // and not to the form of the body.
        ASSERT_TRUE(args.ok());
        // Reads the parameters without running the command, so a row that reads well sets no
        // reminder and changes no ticket.
        Outcome o = read_declared_args(c.ctx, *args);
        const std::string got = o.ok() ? o.value() : o.error().json;
        // Only as much of the answer as the row gives is compared, and the full text is shown on a
        // mismatch.
        EXPECT_EQ(got.substr(0, std::string(row.json).size()), row.json) << row.name << " " << got;
    }
}

TEST(CommandTable, StateNotRegisteredYetIsAFailureNamingTheParameter) {
    Ctx c;
    c.f.app.manage(nullptr);
    Dispatcher d(command_table(), c.ctx, [](std::function<void()> f) { f(); });
    Answer a = call(d, "get_widget", "{}");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.json.find("`state`"), std::string::npos) << a.json;
    // The error carries the name the command itself gives the parameter, which is not the same in
    // all commands.
    EXPECT_NE(call(d, "load_ui_state", "{}").json.find("`appState`"), std::string::npos);
}

TEST(ShellCommands, WidgetUpdatingLanguageAndQuit) {
    Table t;
    EXPECT_EQ(t.call("get_widget", "{}").json, "false");
    EXPECT_EQ(t.call("set_widget", R"({"on":true})").json, "null");
    EXPECT_EQ(t.call("get_widget", "{}").json, "true");

    // Opening a compose sheet keeps what is staged; closing it drops every staged file.
    auto stage = [&] {
        // The staged files are shared state under this mutex. The lock ends with the lambda, so it
        // is free again when the next command runs.
        std::lock_guard lock(t.f.state().staged_mutex);
        ASSERT_TRUE(staged::stage_pasted_file(t.f.state().staged, "a.png", "PNG").ok());
    };
    stage();
    EXPECT_EQ(t.call("set_updating", R"({"on":true})").json, "null");
    EXPECT_TRUE(t.f.state().updating);
    EXPECT_EQ(t.f.state().staged.entries.size(), 1u);
    // With this second file two are staged, so the clear below is seen to drop more than one.
    stage();
    EXPECT_EQ(t.call("set_updating", R"({"on":false})").json, "null");
    EXPECT_FALSE(t.f.state().updating);
    EXPECT_TRUE(t.f.state().staged.entries.empty());
    stage();  // ids go on after the clear
    // The two earlier files had taken ids 1 and 2. As numbering does not restart, an id kept from
    // before the clear can't come to mean a new file.
    EXPECT_EQ(t.f.state().staged.entries.begin()->first, 3u);

    Answer bad = t.call("set_language", R"({"lang":"de"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json.rfind("\"invalid args `lang` for command `set_language`: ", 0), 0u)
        << bad.json;
    // A refused value leaves the language as it was.
    EXPECT_EQ(app::language(), app::Lang::En);
    EXPECT_EQ(t.call("set_language", R"({"lang":"pl"})").json, "null");
    EXPECT_EQ(app::language(), app::Lang::Pl);
    // The language is read through a free function and not from this test's state, so it is put
    // back to English for the tests that follow.
    EXPECT_EQ(t.call("set_language", R"({"lang":"en"})").json, "null");

    Answer quit = t.call("quit_app", "{}");
    EXPECT_TRUE(quit.handled);
    // Quitting is handled but never answered; the exit code at the host is the only sign of it.
    EXPECT_EQ(quit.answers, 0);
    EXPECT_EQ(t.f.host.exit_code, 0);
}

TEST(ShellCommands, PageStateRoundTripAndRefusesNonTextValues) {
    Table t;
    qo_test::TempDir tmp;
    // Replaces the fixture's state with one whose store lies in this test's folder.
    t.f.app.manage(std::make_unique<app::AppState>(tmp.path() / "store.json", tmp.path() / "shared",
                                                   state::store_data_default()));
    // With nothing saved yet the page gets an empty object, not null.
    EXPECT_EQ(t.call("load_ui_state", "{}").json, "{}");
    EXPECT_EQ(t.call("save_ui_state", R"({"state":{"b":"2","a":"1"}})").json, "null");
    // Saved as b then a, the keys come back sorted.
    EXPECT_EQ(t.call("load_ui_state", "{}").json, R"({"a":"1","b":"2"})");
    Answer bad = t.call("save_ui_state", R"({"state":{"a":1}})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json.rfind("\"invalid args `state` for command `save_ui_state`: ", 0), 0u);
    // The refused save changed nothing: both earlier values are still there.
    EXPECT_EQ(t.call("load_ui_state", "{}").json, R"({"a":"1","b":"2"})");
}

TEST(ServeCommand, UnknownNameIsRefusedWithItsName) {
    Table t;
    // Stays empty until the callback runs, which tells a missing answer from a failed one.
    std::optional<qo_core::Result<std::string, std::string>> got;
    lib::serve_command(t.d, "Get_widget", "{}",
                       [&](qo_core::Result<std::string, std::string> r) { got = std::move(r); });
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->ok());
    // The error is JSON text, so the quotes are part of it.
    EXPECT_EQ(got->error(), R"("Command Get_widget not found")");
    // Emptied so that the next check can't pass on the first answer.
    got.reset();
    lib::serve_command(t.d, "get_widget", "{}", [&](auto r) { got = std::move(r); });
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value(), "false");
}

}  // namespace
}  // namespace qo_tray_lib::commands
