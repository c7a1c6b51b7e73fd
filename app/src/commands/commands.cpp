// SPDX-License-Identifier: MIT
#include "qo_tray_lib/commands/commands.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "qo_tray_lib/commands/command_table.h"

namespace qo_tray_lib::commands {

namespace {

// A command that takes a store's lock is asynchronous: while another program holds the lock,
// the window and the other commands go on.
constexpr CommandName k_names[] = {
    {"add_pasted_file", Mode::Async},      {"add_reaction", Mode::Async},
    {"attachment_image", Mode::Async},     {"change_server", Mode::Async},
    {"check_updates", Mode::Sync},         {"clear_reminder", Mode::Async},
    {"copy_for_chat", Mode::Async},        {"copy_link", Mode::Async},
    {"copy_text", Mode::Sync},             {"create_ticket", Mode::Async},
    {"discard_waiting", Mode::Async},      {"feedback_context", Mode::Sync},
    {"feedback_log_preview", Mode::Sync},  {"feedback_send", Mode::Async},
    {"find_tickets", Mode::Async},         {"forget_learned", Mode::Async},
    {"forget_reminder_time", Mode::Async},  {"forget_suggestion", Mode::Async},
    {"get_calendar", Mode::Sync},          {"get_habits", Mode::Sync},
    {"get_plan", Mode::Async},             {"get_reminders", Mode::Async},
    {"get_settings", Mode::Async},         {"get_snapshot", Mode::Async},
    {"get_subtasks", Mode::Async},         {"get_widget", Mode::Sync},
    {"hide_window", Mode::Sync},           {"import_ics", Mode::Async},
    {"key_hint", Mode::Async},             {"last_own_entry", Mode::Async},
    {"learned_suggestions", Mode::Async},  {"list_projects", Mode::Async},
    {"list_statuses", Mode::Async},        {"load_ui_state", Mode::Sync},
    {"mark_all_read", Mode::Async},        {"mark_read", Mode::Async},
    {"mark_reminder_seen", Mode::Async},   {"mention_login", Mode::Async},
    {"mute_suggestion", Mode::Async},       {"muted_suggestions", Mode::Sync},
    {"new_ticket_options", Mode::Async},   {"note_habit", Mode::Async},
    {"note_picks", Mode::Async},            {"notice_limit", Mode::Sync},
    {"open_attachment", Mode::Async},      {"open_external", Mode::Async},
    {"open_in_qo", Mode::Async},           {"open_in_team", Mode::Async},
    {"open_issue", Mode::Async},           {"open_my_time", Mode::Async},
    {"open_proposals", Mode::Async},       {"outbox", Mode::Async},
    {"pick_plan", Mode::Async},            {"plan_learning", Mode::Sync},
    {"proposals", Mode::Async},            {"public_countries", Mode::Async},
    {"quit_app", Mode::Sync},              {"reactions", Mode::Async},
    {"refresh", Mode::Async},              {"reminder_presets", Mode::Sync},
    {"remove_file", Mode::Sync},           {"remove_reaction", Mode::Async},
    {"reset_notice_limit", Mode::Async},    {"reset_plan_learning", Mode::Async},
    {"save_settings", Mode::Async},        {"save_ui_state", Mode::Sync},
    {"send_waiting", Mode::Async},         {"set_accepted", Mode::Async},
    {"set_api_key", Mode::Async},          {"set_calendar_choice", Mode::Async},
    {"set_calendar_country", Mode::Async}, {"set_language", Mode::Async},
    {"set_pinned", Mode::Async},           {"set_reminder", Mode::Async},
    {"set_tray_tooltip", Mode::Sync},      {"set_updating", Mode::Sync},
    {"set_widget", Mode::Async},           {"skip_plan", Mode::Async},
    {"subscribe_ics", Mode::Async},        {"unpick_plan", Mode::Async},
    {"unskip_plan", Mode::Async},          {"up_for_grabs", Mode::Async},
    {"update_options", Mode::Async},       {"update_status", Mode::Sync},
    {"update_ticket", Mode::Async},
};

// The asynchronous commands that may wait on a server, in alphabetical order; every other one
// reads and writes only what is on this computer.
constexpr std::string_view k_asking_server[] = {
    "add_reaction",   "attachment_image",   "create_ticket",        "feedback_send",
    "find_tickets",   "get_subtasks",       "last_own_entry",       "list_projects",
    "list_statuses",  "mention_login",      "new_ticket_options",   "open_attachment",
    "open_issue",     "public_countries",   "reactions",            "remove_reaction",
    "set_api_key",    "set_calendar_choice", "set_calendar_country", "subscribe_ics",
    "up_for_grabs",   "update_options",     "update_ticket",
};

void run_guarded(const CommandSpec& spec, CommandContext& context, const std::string& args_json,
                 const Responder& responder) {
    try {
        auto args = CommandArgs::parse(spec.name, args_json);
        if (!args.ok()) {
            responder.respond(Outcome(qo_core::Err{args.error()}));
            return;
        }
        // A command without arguments takes an empty body, null or an object.
        if (args->raw_payload() && !reads_page_arguments(spec.name)) {
            responder.respond(Outcome(qo_core::Err{args->unexpected_payload()}));
            return;
        }
        responder.respond(spec.body(context, *args));
    } catch (const std::exception& e) {
        spdlog::warn("[{}] command {} failed: {}", log_target, spec.name, e.what());
        responder.respond(false, Failure::text(e.what()).json);
    } catch (...) {
        spdlog::warn("[{}] command {} failed", log_target, spec.name);
        responder.respond(false, Failure::text("unexpected failure").json);
    }
}

}  // namespace

std::span<const CommandName> command_names() { return k_names; }

bool asks_server(std::string_view name) {
    return std::binary_search(std::begin(k_asking_server), std::end(k_asking_server), name);
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

void Responder::respond(const Outcome& outcome) const {
    if (outcome.ok()) {
        respond(true, outcome.value());
    } else if (outcome.error().no_answer) {
        return;
    } else {
        respond(false, outcome.error().json);
    }
}

void Responder::respond(bool ok, std::string json) const {
    if (m_state->used.exchange(true)) return;
    m_state->send(ok, std::move(json));
}

Dispatcher::Dispatcher(std::vector<CommandSpec> table, CommandContext& context, Spawn spawn,
                       Spawn server_spawn)
    : m_table(std::move(table)),
      m_context(context),
      m_spawn(std::move(spawn)),
      m_server_spawn(std::move(server_spawn)) {
    std::sort(m_table.begin(), m_table.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
    if (name.size() < 6 || name.size() > 20) return nullptr;
    auto it = std::lower_bound(m_table.begin(), m_table.end(), name,
                               [](const CommandSpec& s, std::string_view n) { return s.name < n; });
    if (it == m_table.end() || it->name != name) return nullptr;
    return &*it;
}

bool Dispatcher::dispatch(std::string_view name, std::string args_json, Responder responder) {
    const CommandSpec* spec = find(name);
    if (spec == nullptr) return false;
    if (spec->mode == Mode::Sync) {
        run_guarded(*spec, m_context, args_json, responder);
        return true;
    }
    const Spawn& spawn = m_server_spawn && asks_server(spec->name) ? m_server_spawn : m_spawn;
    spawn([spec, this, args = std::move(args_json), responder = std::move(responder)] {
        run_guarded(*spec, m_context, args, responder);
    });
    return true;
}

}  // namespace qo_tray_lib::commands
