// SPDX-License-Identifier: MIT
// Calls the editing commands' bodies directly, on the application of a shell fixture.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qo_tray_lib/command_table.h"
#include "shell_fixture.h"

namespace qo_test {

struct CommandAnswer {
    bool ok = false;
    std::string json;
};

inline CommandAnswer run_editing(qo_tray_lib::app::App& app, std::string_view name,
                                 std::string_view args) {
    using namespace qo_tray_lib::commands;
    for (auto& spec : editing_commands()) {
        if (spec.name != name) continue;
        CommandContext ctx{app};
        auto parsed = CommandArgs::parse(name, args);
        if (!parsed.ok()) return {false, parsed.error().json};
        Outcome out = spec.body(ctx, parsed.value());
        if (out.ok()) return {true, out.value()};
        return {false, out.error().json};
    }
    ADD_FAILURE() << "no editing command " << name;
    return {};
}

}  // namespace qo_test
