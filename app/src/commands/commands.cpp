// SPDX-License-Identifier: MIT
#include "qo_tray_lib/commands/commands.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "qo_tray_lib/commands/command_table.h"

namespace qo_tray_lib::commands {

namespace {

// Takes a command name and its JSON arguments and gets the command run and answered. The
// dispatcher sorts its table once, finds the name by binary search, and runs the body either on
// the caller's thread or through a spawner. Both ways lead through run_guarded, which parses the
// arguments, refuses a payload the command doesn't read, and turns anything thrown into a failure
// answer. The Responder lets the first answer through and drops later ones.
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
        // If the exception came out of the send itself, the used flag is already set and this
        // second answer is dropped.
        responder.respond(false, Failure::text(e.what()).json);
    } catch (...) {
        // Catches what doesn't derive from std::exception, so that it can't leave a spawned task.
        spdlog::warn("[{}] command {} failed", log_target, spec.name);
        responder.respond(false, Failure::text("unexpected failure").json);
    }
}

}  // namespace

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void Responder::respond(const Outcome& outcome) const {
    if (outcome.ok()) {
        respond(true, outcome.value());
    } else if (outcome.error().no_answer) {
        // The used flag stays clear here, so a later respond can still send.
        return;
    } else {
        respond(false, outcome.error().json);
    }
}

void Responder::respond(bool ok, std::string json) const {
    // The exchange reads and sets the flag in one step: of two threads answering at once, one gets
    // false and sends, the other returns.
    if (m_state->used.exchange(true)) return;
    m_state->send(ok, std::move(json));
}

Dispatcher::Dispatcher(std::vector<CommandSpec> table, CommandContext& context, Spawn spawn,
                       Spawn server_spawn)
    : m_table(std::move(table)),
      m_context(context),
      m_spawn(std::move(spawn)),
      m_server_spawn(std::move(server_spawn)) {
    // The binary search in find needs this order. Running tasks point into the table, so it must
    // not be changed or sorted again later.
    std::sort(m_table.begin(), m_table.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
    // The bounds fit the table's names, from "outbox" with 6 characters to "set_calendar_country"
    // with 20. A command with a name outside them would not be found, even when it is in the
    // table.
    if (name.size() < 6 || name.size() > 20) return nullptr;
    auto it = std::lower_bound(m_table.begin(), m_table.end(), name,
                               [](const CommandSpec& s, std::string_view n) { return s.name < n; });
    // lower_bound gives the first name that isn't smaller, which may be another command's, so the
    // name is compared again.
    if (it == m_table.end() || it->name != name) return nullptr;
    return &*it;
}

// False means that no such command exists and the responder was not used. True means only that the
// command was started: an asynchronous one may answer after this returns.
bool Dispatcher::dispatch(std::string_view name, std::string args_json, Responder responder) {
    const CommandSpec* spec = find(name);
    if (spec == nullptr) return false;
    if (spec->mode == Mode::Sync) {
        run_guarded(*spec, m_context, args_json, responder);
        return true;
    }
    const Spawn& spawn = m_server_spawn && asks_server(spec->name) ? m_server_spawn : m_spawn;
    // The task owns its arguments and responder but holds the spec and the dispatcher by pointer,
    // so the dispatcher and its context must outlive the tasks it spawns.
    spawn([spec, this, args = std::move(args_json), responder = std::move(responder)] {
        run_guarded(*spec, m_context, args, responder);
    });
    return true;
}

}  // namespace qo_tray_lib::commands
