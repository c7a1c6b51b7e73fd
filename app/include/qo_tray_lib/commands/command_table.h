// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "qo_core/plan/habit_record.h"
#include "qo_tray_lib/commands/commands.h"
#include "qo_tray_lib/editing/form_args.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::commands {

/// What every command body gets besides its arguments: the application handle, whose state
/// is set up before the page can call.
struct CommandContext {
    app::App& app;
};

/// A command's name with its mode.
struct CommandName {
    std::string_view name;
    Mode mode;
};
/// Every command of the table with its mode, in alphabetical order.
std::span<const CommandName> command_names();
/// Whether an asynchronous command may wait on a server (the Redmine or Easy8 server, the
/// holiday service, a calendar link, the feedback service).
bool asks_server(std::string_view name);

// The command bodies by area, each attached to its entry by name; each area lives in its own
// source file.
std::vector<CommandSpec> shell_commands();      ///< window, tray, widget, language, page state
std::vector<CommandSpec> account_commands();    ///< key and server
std::vector<CommandSpec> settings_commands();   ///< settings, snapshot, refresh
std::vector<CommandSpec> ticket_commands();     ///< detail, marking, search, opening, copying
std::vector<CommandSpec> editing_commands();    ///< update, create, outbox, staged files
std::vector<CommandSpec> plan_commands();       ///< daily plan, habits, learning, mutes
std::vector<CommandSpec> calendar_commands();   ///< days off, holidays, ICS calendars
std::vector<CommandSpec> notice_commands();     ///< reminders and the notice limit
std::vector<CommandSpec> companion_commands();  ///< proposals, reactions, mentions
std::vector<CommandSpec> feedback_commands();   ///< updates and feedback reports

/// The body of the command `name`, with the mode of its table entry.
CommandSpec command(std::string_view name, Body body);
/// The answer of a command without a result.
inline Outcome null_answer() {
    return std::string("null");
}

/// The injected application state (`param` is "state" or "appState"), or the failure that it
/// is not registered yet.
CommandResult<app::AppState*> require_state(CommandContext& ctx, const CommandArgs& args,
                                            std::string_view param);
/// Saves the tray state with the application's saver (which logs a failure); a failed save
/// fails the command in the user's words. The caller holds the tray-state lock.
qo_core::Status<Failure> save_tray(app::App& app, app::AppState& state);
/// A failed read or save of the file `file_name` ("reminders.json"): logged once as a warning
/// with the file system's own words, told to the user by `file_failure_text`.
Failure file_failure(std::string_view file_name, const qo_core::store::FsError& e,
                     error_texts::FileUse use);
/// `file_failure` of a shared store by its name ("reminders" for "reminders.json").
Failure store_failure(std::string_view store_name, const qo_core::store::FsError& e,
                      error_texts::FileUse use = error_texts::FileUse::Save);

/// A `HabitKind` argument by its name.
CommandResult<qo_core::records::HabitKind> read_habit_kind(const CommandArgs& args,
                                                           std::string_view key);
/// A list of `Pick` argument.
CommandResult<std::vector<forms::Pick>> read_picks(const CommandArgs& args, std::string_view key);
/// Reads every parameter of the command the arguments belong to, in declaration order; the
/// first one that fails gives the answer. "null" when all read.
Outcome read_declared_args(CommandContext& ctx, const CommandArgs& args);
/// Whether the command reads arguments from the page (the injected states aside); true for a
/// name the table does not declare.
bool reads_page_arguments(std::string_view name);

/// The table's entries with the given bodies attached by name, each reading its declared
/// parameters before its body runs. Throws `std::logic_error` naming the command when an entry
/// has no body or more than one, or a body has no entry.
std::vector<CommandSpec> attach_bodies(std::vector<CommandSpec> bodies);
/// Every area's bodies, area by area.
std::vector<CommandSpec> area_bodies();
/// The whole table: the entries with every area's bodies attached.
std::vector<CommandSpec> command_table();

}  // namespace qo_tray_lib::commands
