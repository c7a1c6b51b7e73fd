// SPDX-License-Identifier: MIT
// The status of the program's own updates, as the page sees it.
#pragma once

#include <string>

#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::app {

/// {"kind":"off"|"checking"|"upToDate"|"ready"|"failed"}, ready with "version" after the kind.
std::string update_status_json(const UpdateStatus& status);

/// The update task's report: the event "update" first, then the stored status.
void set_update_status(App& app, const UpdateStatus& status);
/// A copy of the stored status.
UpdateStatus update_status(App& app);

/// The page asked for a check, or for the installation of a ready package. True when the
/// update task was woken.
bool check_updates(App& app);

/// Whether installing now disturbs nobody: the popover is not showing and no compose sheet is
/// open.
bool can_install_update_now(App& app);

}  // namespace qo_tray_lib::app
