// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "qo_tray_lib/app.h"
#include "qo_tray_lib/commands.h"

namespace qo_tray_lib::commands {

/// What every command body gets besides its arguments: the application handle, whose state
/// is set up before the page can call.
struct CommandContext {
    app::App& app;
};

// The command bodies by area; each area lives in its own source file.
std::vector<CommandSpec> shell_commands();      ///< window, tray, widget, language, page state
std::vector<CommandSpec> account_commands();    ///< key, server, settings, snapshot, refresh
std::vector<CommandSpec> ticket_commands();     ///< detail, marking, search, opening, copying
std::vector<CommandSpec> editing_commands();    ///< update, create, outbox, staged files
std::vector<CommandSpec> plan_commands();       ///< daily plan, habits, learning, mutes
std::vector<CommandSpec> calendar_commands();   ///< days off, holidays, ICS calendars
std::vector<CommandSpec> notice_commands();     ///< reminders and the notice limit
std::vector<CommandSpec> companion_commands();  ///< proposals, reactions, mentions
std::vector<CommandSpec> feedback_commands();   ///< updates and feedback reports

/// The whole table: every area's commands; a command no area serves yet answers that it is
/// not available yet.
std::vector<CommandSpec> command_table();

}  // namespace qo_tray_lib::commands
