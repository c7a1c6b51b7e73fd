// SPDX-License-Identifier: MIT
#include "qo_tray_lib/commands/command_client.h"

namespace qo_tray_lib::commands {

// Uses the client factory set on the app, if there is one, and otherwise the account area's
// client.
qo_core::Result<qo_core::qo_client::ClientPtr, std::string> command_client(app::App& app) {
    if (app.command_client) return app.command_client();
    return account::command_client(app);
}

}  // namespace qo_tray_lib::commands
