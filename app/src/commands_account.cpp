// SPDX-License-Identifier: MIT
// The key, server, settings, snapshot and refresh commands.
#include <string>

#include "qo_tray_lib/command_table.h"
#include "qo_tray_lib/snapshot.h"

namespace qo_tray_lib::commands {

namespace {

Outcome get_snapshot(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    return snapshot::get_snapshot_json(ctx.app);
}

}  // namespace

std::vector<CommandSpec> account_commands() {
    return {
        command("get_snapshot", get_snapshot),
    };
}

}  // namespace qo_tray_lib::commands
