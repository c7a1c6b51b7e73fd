// SPDX-License-Identifier: MIT
// The start-up, which wires every area: the commands, the poll, reminder and update tasks and
// the views.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qo_platform/status.h"
#include "qo_platform/web_host.h"
#include "qo_tray_lib/commands/commands.h"
#include "qo_tray_lib/state/app.h"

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

/// The loopback test host of the page and its commands (headless runs and page tests).
struct BridgeOptions {
    std::uint16_t port = 0;  ///< 0 picks a free port
    /// Hands a call to the desktop host, which runs it on its thread as it would a page's call.
    std::function<void(std::string name, std::string args, qo_platform::CommandReply reply)>
        deliver;
    /// Connects the host's events to the bridge's event streams.
    std::function<void(std::function<void(std::string_view, const std::string&)>)> connect_events;
};

/// Builds the definition on a thread with an 8 MiB stack, then runs the application on the
/// services until it ends; answers the exit code. With a bridge it also serves the page and
/// its commands on 127.0.0.1 and prints "bridge http://127.0.0.1:<port>/ token <token>".
int run(app::Services services, std::optional<BridgeOptions> bridge = std::nullopt);

/// Hands one call of the page to the dispatcher and answers it through `reply`: the command's
/// answer, or "Command {} not found" for a name outside the table.
void serve_command(commands::Dispatcher& dispatcher, std::string name, std::string args,
                   qo_platform::CommandReply reply);

/// What the start reads from the stores: the application state and what the desktop takes
/// from it.
struct StartState {
    std::unique_ptr<app::AppState> state;
    bool launch_at_login = false;
    std::optional<state::Widget> widget;
};

/// The two folders the start works in, both known.
struct StartFolders {
    std::filesystem::path app_data;  ///< holds store.json
    std::filesystem::path shared;
};

/// The set-up's first step, on the desktop thread once the window `main` exists: the notes
/// logged, the folders checked and the tray icon made; answers the folders. It waits on no
/// store.
qo_platform::Result<StartFolders> begin_setup(app::App& app,
                                              const std::vector<std::string>& migration_notes);
/// Reads the stores the start needs, on any thread: other programs' locks on the shared
/// stores may keep it waiting.
StartState read_start_state(app::App& app, const StartFolders& folders);
/// The set-up's last step, on the desktop thread: the state taken over, the window and the
/// autostart set from it, the tray icon's mark drawn.
void finish_setup(app::App& app, StartState start);
/// The three steps at once.
qo_platform::Status setup(app::App& app, std::vector<std::string> migration_notes);

}  // namespace qo_tray_lib::lib
