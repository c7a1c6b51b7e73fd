// SPDX-License-Identifier: MIT
#include "qo_tray_lib/command_table.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace qo_tray_lib::commands {

// Joins the commands of all areas into one table and then goes through `command_names`. A name
// that no area serves gets a body that only fails with "... is not available yet", so calling it
// gives a clear answer.
std::vector<CommandSpec> command_table() {
    std::vector<CommandSpec> table;
    for (auto area : {shell_commands, account_commands, ticket_commands, editing_commands,
                      plan_commands, calendar_commands, notice_commands, companion_commands,
                      feedback_commands}) {
        auto part = area();
        table.insert(table.end(), std::make_move_iterator(part.begin()),
                     std::make_move_iterator(part.end()));
    }
    std::set<std::string_view> served;
    for (const auto& spec : table) served.insert(spec.name);
    for (const auto& n : command_names()) {
        if (served.contains(n.name)) continue;
        // The lambda holds the name itself, because the loop's `n` is gone by the time the command
        // is called.
        table.push_back({n.name, n.mode, [name = n.name](CommandContext&, const CommandArgs&) {
                             return Outcome(qo_core::Err{
                                 Failure::text(fmt::format("{} is not available yet", name))});
                         }});
    }
    return table;
}

}  // namespace qo_tray_lib::commands
