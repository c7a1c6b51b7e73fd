// SPDX-License-Identifier: MIT
#include "qo_tray_lib/commands/command_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

#include "qo_core/plan/habit_record.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/editing/form_args.h"
#include "qo_tray_lib/feedback/feedback.h"
#include "qo_tray_lib/state/settings.h"

namespace qo_tray_lib::commands {

namespace {

namespace json = qo_core::json;

// What a command reads from its call, in declaration order.
enum class Arg {
    State,     // the injected `state`
    AppState,  // the injected `appState`
    Id,
    // The Opt types accept a missing key or `null`; the others require a value.
    OptId,
    Ids,
    Bool,
    OptBool,
    Text,
    OptText,
    DateTime,
    Lang,
    HabitKind,
    TicketUpdate,
    NewTicket,
    Settings,
    Draft,
    UiState,
    Picks,
};

struct Param {
    // The member's name in the page's arguments. For the two state types nothing is read from the
    // page, and the key only appears in the failure message.
    std::string_view key;
    Arg type;
};

// Where a command's body runs: in the dispatcher, or as a task that reads and writes only what
// is on this computer, or as a task that may wait on a server (the Redmine or Easy8 server, the
// holiday service, a calendar link, the feedback service).
enum class Runs { Sync, Local, Server };

// One command: its name, where it runs and its parameters.
struct Entry {
    std::string_view name;
    Runs runs;
    // An initializer_list does not own its elements. Here their arrays live as long as
    // `k_commands`, so entries are handed round as pointers into that table; one built in a
    // function and kept would dangle.
    std::initializer_list<Param> params;
};

// Shorthands for the two parameters that recur most in the table below.
constexpr Param st{"state", Arg::State};
constexpr Param id{"id", Arg::Id};

using enum Runs;

// Every command the page can call, in alphabetical order; the application handle never fails
// and is left out of the parameters. A command that takes a store's lock is asynchronous: while
// another program holds the lock, the window and the other commands go on.
const Entry k_commands[] = {
    {"add_pasted_file", Local, {st, {"name", Arg::Text}, {"data", Arg::Text}}},
    {"add_reaction", Server, {st, {"journalId", Arg::Id}, {"unicode", Arg::Text}}},
    {"attachment_image", Server, {st, id, {"full", Arg::Bool}}},
    {"change_server", Local, {st}},
    {"check_updates", Sync, {st}},
    {"clear_reminder", Local, {st, id}},
    {"copy_for_chat", Local, {st, id}},
    {"copy_link", Local, {id}},
    {"copy_text", Sync, {{"text", Arg::Text}}},
    {"create_ticket", Server, {st, {"ticket", Arg::NewTicket}}},
    {"discard_waiting", Local, {st, id}},
    {"feedback_context", Sync, {st}},
    {"feedback_log_preview", Sync, {st}},
    {"feedback_send", Server, {st, {"draft", Arg::Draft}, {"files", Arg::Ids}}},
    {"find_tickets", Server, {st, {"query", Arg::Text}}},
    {"forget_learned", Local, {st}},
    {"forget_reminder_time", Local, {st, {"time", Arg::Text}}},
    {"forget_suggestion", Local, {st, {"key", Arg::Text}}},
    {"get_calendar", Sync, {st}},
    {"get_habits", Sync, {st}},
    {"get_plan", Local, {st}},
    {"get_reminders", Local, {st}},
    {"get_settings", Local, {st}},
    {"get_snapshot", Local, {st}},
    {"get_subtasks", Server, {st, id}},
    {"get_widget", Sync, {st}},
    {"hide_window", Sync, {}},
    {"import_ics", Local, {st, {"name", Arg::Text}, {"text", Arg::Text}}},
    {"key_hint", Local, {}},
    {"last_own_entry", Server, {{"issueId", Arg::Id}}},
    {"learned_suggestions", Local, {st}},
    {"list_projects", Server, {}},
    {"list_statuses", Server, {}},
    {"load_ui_state", Sync, {{"appState", Arg::AppState}}},
    {"mark_all_read", Local, {st}},
    {"mark_read", Local, {st, id}},
    {"mark_reminder_seen", Local, {st, id}},
    {"mention_login", Server, {st, id}},
    {"mute_suggestion", Local, {st, {"key", Arg::Text}}},
    {"muted_suggestions", Sync, {st}},
    {"new_ticket_options", Server, {st, {"projectId", Arg::OptId}}},
    {"note_habit",
     Local,
     {st, {"kind", Arg::HabitKind}, {"issueId", Arg::Id}, {"extra", Arg::OptText}}},
    {"note_picks", Local, {st, id, {"picks", Arg::Picks}}},
    {"notice_limit", Sync, {st}},
    {"open_attachment", Server, {st, id}},
    {"open_external", Local, {{"url", Arg::Text}}},
    {"open_in_qo", Local, {id}},
    {"open_in_team", Local, {id}},
    {"open_issue", Server, {st, id}},
    {"open_my_time", Local, {st}},
    {"open_proposals", Local, {{"id", Arg::OptId}}},
    {"outbox", Local, {st}},
    {"pick_plan", Local, {st, id}},
    {"plan_learning", Sync, {st}},
    {"proposals", Local, {st}},
    {"public_countries", Server, {st}},
    {"quit_app", Sync, {}},
    {"reactions", Server, {st, {"issueId", Arg::Id}}},
    {"refresh", Local, {st}},
    {"reminder_presets", Sync, {st}},
    {"remove_file", Sync, {st, id}},
    {"remove_reaction", Server, {{"id", Arg::Text}}},
    {"reset_notice_limit", Local, {st}},
    {"reset_plan_learning", Local, {st}},
    {"save_settings", Local, {st, {"settings", Arg::Settings}}},
    {"save_ui_state", Sync, {{"appState", Arg::AppState}, {"state", Arg::UiState}}},
    {"send_waiting", Local, {st, id}},
    {"set_accepted", Local, {st, id, {"on", Arg::Bool}}},
    {"set_api_key", Server, {st, {"url", Arg::Text}, {"key", Arg::Text}}},
    {"set_calendar_choice", Server, {st, {"choice", Arg::Text}}},
    {"set_calendar_country", Server, {st, {"country", Arg::Text}, {"region", Arg::OptText}}},
    {"set_language", Local, {{"lang", Arg::Lang}}},
    {"set_pinned", Local, {st, {"ids", Arg::Ids}}},
    {"set_reminder",
     Local,
     {st, id, {"at", Arg::DateTime}, {"subject", Arg::Text}, {"project", Arg::Text}}},
    {"set_tray_tooltip", Sync, {{"text", Arg::Text}}},
    {"set_updating", Sync, {st, {"on", Arg::Bool}}},
    {"set_widget", Local, {{"on", Arg::Bool}}},
    {"skip_plan", Local, {st, id}},
    {"subscribe_ics", Server, {st, {"url", Arg::Text}}},
    {"unpick_plan", Local, {st, id}},
    {"unskip_plan", Local, {st, id}},
    {"up_for_grabs", Server, {st}},
    {"update_options", Server, {st, id}},
    {"update_status", Sync, {st}},
    {"update_ticket", Server, {st, id, {"update", Arg::TicketUpdate}, {"queue", Arg::OptBool}}},
};

// Searches by halving, which needs the names in strictly ascending order; `attach_bodies` checks
// that. The pointer stays valid for the whole run, and an unknown name gives null.
const Entry* find_entry(std::string_view name) {
    auto it = std::lower_bound(std::begin(k_commands), std::end(k_commands), name,
                               [](const Entry& e, std::string_view n) { return e.name < n; });
    if (it == std::end(k_commands) || it->name != name) return nullptr;
    return &*it;
}

// Local and Server commands both run as tasks; what separates them shows only in `asks_server`.
Mode mode_of(const Entry& e) {
    return e.runs == Runs::Sync ? Mode::Sync : Mode::Async;
}

// A text is checked without copying it: pasted files and calendars arrive as long texts.
CommandResult<bool> check_text(const CommandArgs& args, std::string_view key, bool optional) {
    const auto raw = args.value_text(key);
    // The raw text is compared, so only the bare word null counts as not given. The string "null"
    // has its quotes here and goes on to the checks below.
    if (optional && (!raw || *raw == "null")) return true;
    if (!raw) return qo_core::Err{args.missing(key)};
    json::Reader r(*raw);
    // A value of another type is refused with the type it has: {"text":5} fails for `copy_text`.
    if (r.peek() != json::Token::String) {
        return qo_core::Err{args.invalid(key, r.invalid_type("a string").message)};
    }
    if (auto st = r.skip_value(); !st.ok())
        return qo_core::Err{args.invalid(key, st.error().message)};
    return true;
}

// Only tests that the parameter can be read. The value is dropped and the command's body reads it
// again from `args`; `true` merely means success.
CommandResult<bool> read_param(CommandContext& ctx, const CommandArgs& args, const Param& p) {
    using qo_core::Err;
    switch (p.type) {
        case Arg::State:
        case Arg::AppState: {
            // Nothing comes from the page here; the test is whether the application state is
            // registered yet.
            QO_TRY(require_state(ctx, args, p.key));
            return true;
        }
        case Arg::Id:
            QO_TRY(args.id(p.key));
            return true;
        case Arg::OptId:
            QO_TRY(args.optional_id(p.key));
            return true;
        case Arg::Ids:
            QO_TRY(args.ids(p.key));
            return true;
        case Arg::Bool:
            QO_TRY(args.boolean(p.key));
            return true;
        case Arg::OptBool:
            QO_TRY(args.optional_boolean(p.key));
            return true;
        case Arg::Text:
            QO_TRY(check_text(args, p.key, false));
            return true;
        case Arg::OptText:
            QO_TRY(check_text(args, p.key, true));
            // With `true`, a missing or null text passes; with `false`, as for Text above, it is a
            // failure.
            return true;
        case Arg::DateTime:
            QO_TRY(args.date_time(p.key));
            return true;
        case Arg::Lang:
            QO_TRY(args.record<state::Lang>(p.key, state::read_lang));
            return true;
        case Arg::HabitKind:
            QO_TRY(read_habit_kind(args, p.key));
            return true;
        case Arg::TicketUpdate:
            QO_TRY(args.record<forms::TicketUpdate>(p.key, forms::read_ticket_update));
            return true;
        case Arg::NewTicket:
            QO_TRY(args.record<forms::NewTicket>(p.key, forms::read_new_ticket));
            return true;
        case Arg::Settings:
            QO_TRY(args.record<state::Settings>(p.key, state::read_settings_arg));
            return true;
        case Arg::Draft:
            QO_TRY(args.record<feedback::Draft>(p.key, feedback::read_feedback_draft));
            return true;
        case Arg::UiState:
            QO_TRY(args.text_map(p.key));
            return true;
        case Arg::Picks:
            QO_TRY(read_picks(args, p.key));
            return true;
    }
    // Each Arg value returns inside the switch. As there is no default branch, a compiler can warn
    // when a new value is added without its case.
    return true;
}

}  // namespace

std::span<const CommandName> command_names() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<CommandName> names = [] {
        std::vector<CommandName> out;
        for (const auto& e : k_commands) out.push_back({e.name, mode_of(e)});
        return out;
    }();
    return names;
}

// True for the commands that may wait on a server. Local ones are asynchronous as well but give
// false, and so does an unknown name.
bool asks_server(std::string_view name) {
    const Entry* e = find_entry(name);
    return e != nullptr && e->runs == Runs::Server;
}

// Takes the mode from the table, so an area names a command and gives its body without repeating
// how it runs. An unknown name gets through here as asynchronous, and `attach_bodies` refuses it
// later.
CommandSpec command(std::string_view name, Body body) {
    if (const Entry* e = find_entry(name)) return {e->name, mode_of(*e), std::move(body)};
    return {name, Mode::Async, std::move(body)};
}

// Returns the registered state, or a failure that names the command and the parameter while there
// is none.
CommandResult<app::AppState*> require_state(CommandContext& ctx, const CommandArgs& args,
                                            std::string_view param) {
    if (auto* s = ctx.app.state()) return s;
    return qo_core::Err{Failure::text(
        fmt::format("command {} needs the application state `{}`, which is not registered yet",
                    args.command(), param))};
}

// Writes the tray's data to its store. The failure text names only the file, not the folder it
// lies in.
qo_core::Status<Failure> save_tray(app::App& app, app::AppState& state) {
    // Without a save function on the app nothing is written, and the call still counts as a
    // success.
    if (!app.save_store) return {};
    auto st = app.save_store(state.store_path, state.tray);
    if (!st.ok()) {
        return qo_core::Err{Failure::text(error_texts::file_failure_text(
            state.store_path.filename().string(), st.error(), error_texts::FileUse::Save))};
    }
    return {};
}

// Puts the system's error text in the log and returns the failure for the page, so a caller needs
// no log line of its own.
Failure file_failure(std::string_view file_name, const qo_core::store::FsError& e,
                     error_texts::FileUse use) {
    log::warn(log_target, "{} {} failed: {}",
              use == error_texts::FileUse::Read ? "reading" : "saving", file_name, e.text);
    return Failure::text(error_texts::file_failure_text(file_name, e, use));
}

// Takes the store's bare name: "plan" is reported as "plan.json".
Failure store_failure(std::string_view store_name, const qo_core::store::FsError& e,
                      error_texts::FileUse use) {
    return file_failure(fmt::format("{}.json", store_name), e, use);
}

// Fails in two ways: a value that is not a string is a wrong type, and a string that names no
// known kind is quoted in the message.
CommandResult<qo_core::records::HabitKind> read_habit_kind(const CommandArgs& args,
                                                           std::string_view key) {
    return args.record<qo_core::records::HabitKind>(
        key, [](json::Reader& r, qo_core::records::HabitKind& out) -> json::Status {
            if (r.peek() != json::Token::String) return qo_core::Err{r.invalid_type("a string")};
            QO_TRY_ASSIGN(auto text, r.read_string());
            auto kind = qo_core::records::habit_kind_from_text(text);
            if (!kind)
                return qo_core::Err{r.data_error(fmt::format("unknown habit kind `{}`", text))};
            // `out` is set only once the text has proved to be a known kind.
            out = *kind;
            return {};
        });
}

CommandResult<std::vector<forms::Pick>> read_picks(const CommandArgs& args, std::string_view key) {
    return args.record<std::vector<forms::Pick>>(key, forms::read_picks);
}

// Tests the parameters in the order the table lists them and stops at the first failure, so that
// one is reported when several are wrong. A command without an entry passes unchecked.
Outcome read_declared_args(CommandContext& ctx, const CommandArgs& args) {
    if (const Entry* e = find_entry(args.command())) {
        for (const auto& p : e->params) QO_TRY(read_param(ctx, args, p));
    }
    // JSON's null: success with nothing to tell.
    return std::string("null");
}

// Tells whether a command takes anything from the page itself. `copy_text` does; `get_plan` takes
// only the state and `quit_app` nothing, so both give false.
bool reads_page_arguments(std::string_view name) {
    const Entry* e = find_entry(name);
    // For a name outside the table nothing is known about its parameters, so the answer is that it
    // may read some.
    if (e == nullptr) return true;
    return std::any_of(e->params.begin(), e->params.end(), [](const Param& p) {
        return p.type != Arg::State && p.type != Arg::AppState;
    });
}

// Pairs each table entry with exactly one body and throws when they do not match, so a mistake
// shows when the table is built and not when a command is first called. The result follows the
// order of `k_commands`, not that of the bodies.
std::vector<CommandSpec> attach_bodies(std::vector<CommandSpec> bodies) {
    // Entries are found by halving, so the names are kept in order.
    const auto unordered =
        std::adjacent_find(std::begin(k_commands), std::end(k_commands),
                           [](const Entry& a, const Entry& b) { return a.name >= b.name; });
    // The test uses >=, so a name listed twice in a row is caught like a wrong order. Once each
    // neighbouring pair ascends, the whole table does and holds no name twice.
    if (unordered != std::end(k_commands)) {
        throw std::logic_error(fmt::format(
            "the command table names each command once, in alphabetical order, but {} comes "
            "before {}",
            unordered->name, std::next(unordered)->name));
    }
    // This comes after the order check, because `find_entry` could miss names in an unsorted
    // table.
    for (const auto& spec : bodies) {
        if (find_entry(spec.name) == nullptr) {
            throw std::logic_error(
                fmt::format("command {} has a body but no entry in the command table", spec.name));
        }
    }
    std::vector<CommandSpec> table;
    for (const auto& e : k_commands) {
        auto named = [&](const CommandSpec& s) { return s.name == e.name; };
        auto it = std::find_if(bodies.begin(), bodies.end(), named);
        // A spec that carries an empty body counts as having none; calling it would fail only
        // later.
        if (it == bodies.end() || !it->body) {
            throw std::logic_error(fmt::format("command {} has no body", e.name));
        }
        // The search goes on behind the first match. Without it a second body for the same name
        // would be dropped silently.
        if (std::find_if(std::next(it), bodies.end(), named) != bodies.end()) {
            throw std::logic_error(fmt::format("command {} has more than one body", e.name));
        }
        // Every parameter is read, in declaration order, before the body runs.
        table.push_back(
            {e.name, mode_of(e),
             [body = std::move(it->body)](CommandContext& ctx, const CommandArgs& args) -> Outcome {
                 // On a failure the wrapper returns here, so a body never starts with arguments
                 // that do not read. It also means a body has had no effect yet when its arguments
                 // are refused.
                 QO_TRY(read_declared_args(ctx, args));
                 return body(ctx, args);
             }});
    }
    return table;
}

// Collects the bodies area by area. Their order does not matter, since `attach_bodies` looks each
// one up by name.
std::vector<CommandSpec> area_bodies() {
    std::vector<CommandSpec> bodies;
    for (auto area : {shell_commands, account_commands, settings_commands, ticket_commands,
                      editing_commands, plan_commands, calendar_commands, notice_commands,
                      companion_commands, feedback_commands}) {
        // The list returned by `area` lives until the loop ends, so its specs can be moved out
        // instead of copied.
        for (auto& spec : area()) bodies.push_back(std::move(spec));
    }
    return bodies;
}

// Builds a new table on each call and throws `std::logic_error` if entries and bodies do not
// match.
std::vector<CommandSpec> command_table() {
    return attach_bodies(area_bodies());
}

}  // namespace qo_tray_lib::commands
