// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_core/base/result.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::commands {

/// The server client of a command: the application's hook when one is set, else the account's
/// command client. Without address or key, the connect-first text. Makes no request.
qo_core::Result<qo_core::qo_client::ClientPtr, std::string> command_client(app::App& app);

using account::require_key;

}  // namespace qo_tray_lib::commands
