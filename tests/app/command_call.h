// SPDX-License-Identifier: MIT
// Calls one command body of a table the way the dispatcher does, without the run time.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "qo_tray_lib/commands/command_table.h"

namespace qo_test {

inline qo_tray_lib::commands::Outcome call_command(
    const std::vector<qo_tray_lib::commands::CommandSpec>& table,
    qo_tray_lib::commands::CommandContext& ctx, std::string_view name, std::string_view args) {
    using namespace qo_tray_lib::commands;
    for (const auto& spec : table) {
        if (spec.name != name) continue;
        auto parsed = CommandArgs::parse(name, args);
        if (!parsed.ok()) return qo_core::Err{parsed.error()};
        return spec.body(ctx, parsed.value());
    }
    ADD_FAILURE() << "no command " << name;
    return std::string();
}

}  // namespace qo_test
