// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qo_platform/status.h"
#include "qo_platform/web_host.h"
#include "qo_tray_lib/app.h"
#include "qo_tray_lib/commands.h"

namespace qo_tray_lib::lib {

/// The shared folder's name inside the user data folder.
inline constexpr const char* shared_folder_name = "pl.dravolt.zq-shared";

/// The folders the application uses, derived from the user's base folders.
struct Folders {
    std::optional<std::filesystem::path> app_data;  ///< holds store.json
    std::optional<std::filesystem::path> shared;
    std::optional<std::filesystem::path> log_file;
};
Folders resolve_folders(const qo_platform::Paths& paths, const definition::AppDefinition& def);

/// Builds the definition on a thread with an 8 MiB stack, then runs the application on the
/// services until it ends; answers the exit code.
int run(app::Services services);

/// Hands one call of the page to the dispatcher and answers it through `reply`: the command's
/// answer, or "Command {} not found" for a name outside the table.
void serve_command(commands::Dispatcher& dispatcher, std::string name, std::string args,
                   qo_platform::CommandReply reply);

/// The set-up step, once the event loop is ready and the window `main` exists.
qo_platform::Status setup(app::App& app, std::vector<std::string> migration_notes);

}  // namespace qo_tray_lib::lib
