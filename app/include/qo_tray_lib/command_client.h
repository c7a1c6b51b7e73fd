// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_core/qo_client.h"
#include "qo_core/result.h"
#include "qo_tray_lib/app.h"

namespace qo_tray_lib::commands {

/// The server client of a command: the application's hook when one is set, else the shared
/// client for the saved address (as the shared instance record settles it), the key of the
/// credential store and the stored server kind. Without address or key, the connect-first
/// text. Makes no request; takes the tray-state lock itself.
qo_core::Result<qo_core::qo_client::ClientPtr, std::string> command_client(app::App& app);

/// The saved server address, settled with the shared instance record, or the connect-first
/// text. Checks no key and makes no request; takes the tray-state lock itself.
qo_core::Result<std::string, std::string> require_key(app::App& app);

}  // namespace qo_tray_lib::commands
