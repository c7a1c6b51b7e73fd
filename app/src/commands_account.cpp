// SPDX-License-Identifier: MIT
// The key, server, settings, snapshot and refresh commands.
#include <string>

#include "qo_tray_lib/command_table.h"

namespace qo_tray_lib::commands {

namespace {

Outcome get_snapshot(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    // SNAPSHOT: the state of a first start, until the snapshot piece answers.
    return std::string(
        R"({"state":{"kind":"needsKey"},"me":null,"items":[],"time":[],"sprint":null,)"
        R"("offDays":[],"waiting":[],"baseUrl":null,"server":"easy8"})");
}

}  // namespace

std::vector<CommandSpec> account_commands() {
    return {
        command("get_snapshot", get_snapshot),
    };
}

}  // namespace qo_tray_lib::commands
