// SPDX-License-Identifier: MIT
#include "qo_tray_lib/commands/command_table.h"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "qo_core/plan/habit_record.h"
#include "qo_tray_lib/editing/form_args.h"
#include "qo_tray_lib/feedback/feedback.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/state/settings.h"

namespace qo_tray_lib::commands {

namespace {

namespace json = qo_core::json;

// What a command reads from its call, in declaration order.
enum class Arg {
    State,     // the injected `state`
    AppState,  // the injected `appState`
    Id,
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
    std::string_view key;
    Arg type;
};

struct Declared {
    std::string_view name;
    std::initializer_list<Param> params;
};

constexpr Param st{"state", Arg::State};
constexpr Param id{"id", Arg::Id};

// Every command's parameters (the application handle never fails and is left out).
const Declared k_declared[] = {
    {"add_pasted_file", {st, {"name", Arg::Text}, {"data", Arg::Text}}},
    {"add_reaction", {st, {"journalId", Arg::Id}, {"unicode", Arg::Text}}},
    {"attachment_image", {st, id, {"full", Arg::Bool}}},
    {"change_server", {st}},
    {"check_updates", {st}},
    {"clear_reminder", {st, id}},
    {"copy_for_chat", {st, id}},
    {"copy_link", {id}},
    {"copy_text", {{"text", Arg::Text}}},
    {"create_ticket", {st, {"ticket", Arg::NewTicket}}},
    {"discard_waiting", {st, id}},
    {"feedback_context", {st}},
    {"feedback_log_preview", {st}},
    {"feedback_send", {st, {"draft", Arg::Draft}, {"files", Arg::Ids}}},
    {"find_tickets", {st, {"query", Arg::Text}}},
    {"forget_learned", {st}},
    {"forget_reminder_time", {st, {"time", Arg::Text}}},
    {"forget_suggestion", {st, {"key", Arg::Text}}},
    {"get_calendar", {st}},
    {"get_habits", {st}},
    {"get_plan", {st}},
    {"get_reminders", {st}},
    {"get_settings", {st}},
    {"get_snapshot", {st}},
    {"get_subtasks", {st, id}},
    {"get_widget", {st}},
    {"hide_window", {}},
    {"import_ics", {st, {"name", Arg::Text}, {"text", Arg::Text}}},
    {"key_hint", {}},
    {"last_own_entry", {{"issueId", Arg::Id}}},
    {"learned_suggestions", {st}},
    {"list_projects", {}},
    {"list_statuses", {}},
    {"load_ui_state", {{"appState", Arg::AppState}}},
    {"mark_all_read", {st}},
    {"mark_read", {st, id}},
    {"mark_reminder_seen", {st, id}},
    {"mention_login", {st, id}},
    {"mute_suggestion", {st, {"key", Arg::Text}}},
    {"muted_suggestions", {st}},
    {"new_ticket_options", {st, {"projectId", Arg::OptId}}},
    {"note_habit", {st, {"kind", Arg::HabitKind}, {"issueId", Arg::Id}, {"extra", Arg::OptText}}},
    {"note_picks", {st, id, {"picks", Arg::Picks}}},
    {"notice_limit", {st}},
    {"open_attachment", {st, id}},
    {"open_external", {{"url", Arg::Text}}},
    {"open_in_qo", {id}},
    {"open_in_team", {id}},
    {"open_issue", {st, id}},
    {"open_my_time", {st}},
    {"open_proposals", {{"id", Arg::OptId}}},
    {"outbox", {st}},
    {"pick_plan", {st, id}},
    {"plan_learning", {st}},
    {"proposals", {st}},
    {"public_countries", {st}},
    {"quit_app", {}},
    {"reactions", {st, {"issueId", Arg::Id}}},
    {"refresh", {st}},
    {"reminder_presets", {st}},
    {"remove_file", {st, id}},
    {"remove_reaction", {{"id", Arg::Text}}},
    {"reset_notice_limit", {st}},
    {"reset_plan_learning", {st}},
    {"save_settings", {st, {"settings", Arg::Settings}}},
    {"save_ui_state", {{"appState", Arg::AppState}, {"state", Arg::UiState}}},
    {"send_waiting", {st, id}},
    {"set_accepted", {st, id, {"on", Arg::Bool}}},
    {"set_api_key", {st, {"url", Arg::Text}, {"key", Arg::Text}}},
    {"set_calendar_choice", {st, {"choice", Arg::Text}}},
    {"set_calendar_country", {st, {"country", Arg::Text}, {"region", Arg::OptText}}},
    {"set_language", {{"lang", Arg::Lang}}},
    {"set_pinned", {st, {"ids", Arg::Ids}}},
    {"set_reminder",
     {st, id, {"at", Arg::DateTime}, {"subject", Arg::Text}, {"project", Arg::Text}}},
    {"set_tray_tooltip", {{"text", Arg::Text}}},
    {"set_updating", {st, {"on", Arg::Bool}}},
    {"set_widget", {{"on", Arg::Bool}}},
    {"skip_plan", {st, id}},
    {"subscribe_ics", {st, {"url", Arg::Text}}},
    {"unpick_plan", {st, id}},
    {"unskip_plan", {st, id}},
    {"up_for_grabs", {st}},
    {"update_options", {st, id}},
    {"update_status", {st}},
    {"update_ticket", {st, id, {"update", Arg::TicketUpdate}, {"queue", Arg::OptBool}}},
};

// A text is checked without copying it: pasted files and calendars arrive as long texts.
CommandResult<bool> check_text(const CommandArgs& args, std::string_view key, bool optional) {
    const auto raw = args.value_text(key);
    if (optional && (!raw || *raw == "null")) return true;
    if (!raw) return qo_core::Err{args.missing(key)};
    json::Reader r(*raw);
    if (r.peek() != json::Token::String) {
        return qo_core::Err{args.invalid(key, r.invalid_type("a string").message)};
    }
    if (auto st = r.skip_value(); !st.ok()) return qo_core::Err{args.invalid(key, st.error().message)};
    return true;
}

CommandResult<bool> read_param(CommandContext& ctx, const CommandArgs& args, const Param& p) {
    using qo_core::Err;
    switch (p.type) {
    case Arg::State:
    case Arg::AppState: {
        QO_TRY(require_state(ctx, args, p.key));
        return true;
    }
    case Arg::Id: QO_TRY(args.id(p.key)); return true;
    case Arg::OptId: QO_TRY(args.optional_id(p.key)); return true;
    case Arg::Ids: QO_TRY(args.ids(p.key)); return true;
    case Arg::Bool: QO_TRY(args.boolean(p.key)); return true;
    case Arg::OptBool: QO_TRY(args.optional_boolean(p.key)); return true;
    case Arg::Text: QO_TRY(check_text(args, p.key, false)); return true;
    case Arg::OptText: QO_TRY(check_text(args, p.key, true)); return true;
    case Arg::DateTime: QO_TRY(args.date_time(p.key)); return true;
    case Arg::Lang: QO_TRY(args.record<state::Lang>(p.key, state::read_lang)); return true;
    case Arg::HabitKind: QO_TRY(read_habit_kind(args, p.key)); return true;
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
    case Arg::UiState: QO_TRY(args.text_map(p.key)); return true;
    case Arg::Picks: QO_TRY(read_picks(args, p.key)); return true;
    }
    return true;
}

}  // namespace

CommandSpec command(std::string_view name, Body body) {
    for (const auto& n : command_names()) {
        if (n.name == name) return {n.name, n.mode, std::move(body)};
    }
    return {name, Mode::Async, std::move(body)};
}

CommandResult<app::AppState*> require_state(CommandContext& ctx, const CommandArgs& args,
                                            std::string_view param) {
    if (auto* s = ctx.app.state()) return s;
    return qo_core::Err{Failure::text(fmt::format(
        "command {} needs the application state `{}`, which is not registered yet",
        args.command(), param))};
}

qo_core::Status<Failure> save_tray(app::App& app, app::AppState& state) {
    if (!app.save_store) return {};
    auto st = app.save_store(state.store_path, state.tray);
    if (!st.ok()) {
        return qo_core::Err{Failure::text(error_texts::file_failure_text(
            state.store_path.filename().string(), st.error(), error_texts::FileUse::Save))};
    }
    return {};
}

Failure file_failure(std::string_view file_name, const qo_core::store::FsError& e,
                     error_texts::FileUse use) {
    log::warn(log_target, "{} {} failed: {}",
              use == error_texts::FileUse::Read ? "reading" : "saving", file_name, e.text);
    return Failure::text(error_texts::file_failure_text(file_name, e, use));
}

Failure store_failure(std::string_view store_name, const qo_core::store::FsError& e,
                      error_texts::FileUse use) {
    return file_failure(fmt::format("{}.json", store_name), e, use);
}

CommandResult<qo_core::records::HabitKind> read_habit_kind(const CommandArgs& args,
                                                           std::string_view key) {
    return args.record<qo_core::records::HabitKind>(
        key, [](json::Reader& r, qo_core::records::HabitKind& out) -> json::Status {
            if (r.peek() != json::Token::String) return qo_core::Err{r.invalid_type("a string")};
            QO_TRY_ASSIGN(auto text, r.read_string());
            auto kind = qo_core::records::habit_kind_from_text(text);
            if (!kind) return qo_core::Err{r.data_error(fmt::format("unknown habit kind `{}`", text))};
            out = *kind;
            return {};
        });
}

CommandResult<std::vector<forms::Pick>> read_picks(const CommandArgs& args, std::string_view key) {
    return args.record<std::vector<forms::Pick>>(key, forms::read_picks);
}

Outcome read_declared_args(CommandContext& ctx, const CommandArgs& args) {
    for (const auto& d : k_declared) {
        if (d.name != args.command()) continue;
        for (const auto& p : d.params) QO_TRY(read_param(ctx, args, p));
        return std::string("null");
    }
    return std::string("null");
}

bool reads_page_arguments(std::string_view name) {
    for (const auto& d : k_declared) {
        if (d.name != name) continue;
        return std::any_of(d.params.begin(), d.params.end(), [](const Param& p) {
            return p.type != Arg::State && p.type != Arg::AppState;
        });
    }
    return true;
}

std::vector<CommandSpec> command_table() {
    std::vector<CommandSpec> table;
    for (auto area : {shell_commands, account_commands, ticket_commands, editing_commands,
                      plan_commands, calendar_commands, notice_commands, companion_commands,
                      feedback_commands}) {
        for (auto& spec : area()) {
            // Every parameter is read, in declaration order, before the body runs.
            table.push_back({spec.name, spec.mode,
                             [body = std::move(spec.body)](CommandContext& ctx,
                                                           const CommandArgs& args) -> Outcome {
                                 QO_TRY(read_declared_args(ctx, args));
                                 return body(ctx, args);
                             }});
        }
    }
    return table;
}

}  // namespace qo_tray_lib::commands
