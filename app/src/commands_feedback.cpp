// SPDX-License-Identifier: MIT
#include "qo_tray_lib/command_table.h"

namespace qo_tray_lib::commands {

std::vector<CommandSpec> feedback_commands() { return {}; }

}  // namespace qo_tray_lib::commands
