// SPDX-License-Identifier: MIT
// One area's command bodies called on an application of the fake platform whose tray state
// lives in a folder of the test's own: store.json and the shared folder in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_call.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/commands/command_table.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace qo_test {

struct CommandFixture : ::testing::Test {
    TempDir tmp;
    ShellFixture shell;
    std::vector<qo_tray_lib::commands::CommandSpec> table;
    qo_tray_lib::commands::CommandContext ctx{shell.app};

    explicit CommandFixture(std::vector<qo_tray_lib::commands::CommandSpec> commands)
        : table(std::move(commands)) {
        manage();
    }

    /// Gives the application a fresh state holding `tray`, kept in `tmp`.
    void manage(qo_tray_lib::state::StoreData tray = qo_tray_lib::state::store_data_default()) {
        shell.app.manage(std::make_unique<qo_tray_lib::app::AppState>(tmp / "store.json", shared(),
                                                                      std::move(tray)));
    }
    std::filesystem::path shared() const { return tmp / "shared"; }
    qo_tray_lib::app::AppState& state() { return *shell.app.state(); }

    qo_tray_lib::commands::Outcome call(std::string_view name, std::string_view args = "{}") {
        return call_command(table, ctx, name, args);
    }
    /// The answer of a command that must succeed, read; null when it failed.
    qo_core::json::Value ok(std::string_view name, std::string_view args = "{}") {
        auto r = call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().json);
        return r.ok() ? qo_core::json::Value::parse(r.value()) : qo_core::json::Value();
    }
    /// The error of a command that must fail.
    std::string error(std::string_view name, std::string_view args = "{}") {
        auto r = call(name, args);
        EXPECT_FALSE(r.ok()) << name;
        return r.ok() ? std::string() : r.error().json;
    }
};

}  // namespace qo_test
