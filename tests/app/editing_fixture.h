// SPDX-License-Identifier: MIT
// Calls the editing commands' bodies directly, on the application of a shell fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "command_call.h"
#include "qo_tray_lib/commands/command_table.h"
#include "shell_fixture.h"

namespace qo_test {

struct CommandAnswer {
    bool ok = false;
    std::string json;
};

inline CommandAnswer run_editing(qo_tray_lib::app::App& app, std::string_view name,
                                 std::string_view args) {
    qo_tray_lib::commands::CommandContext ctx{app};
    auto out = call_command(qo_tray_lib::commands::editing_commands(), ctx, name, args);
    return out.ok() ? CommandAnswer{true, out.value()} : CommandAnswer{false, out.error().json};
}

}  // namespace qo_test
