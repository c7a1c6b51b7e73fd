// SPDX-License-Identifier: MIT
// The status of the program's own updates, as the page sees it.
#pragma once

#include <string>

#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::update {

/// {"kind":"off"|"checking"|"upToDate"|"ready"|"failed"}, ready with "version" after the kind.
std::string update_status_json(const app::UpdateStatus& status);

/// The update task's report: the event "update" first, then the stored status.
void set_update_status(app::App& app, const app::UpdateStatus& status);
/// A copy of the stored status.
app::UpdateStatus update_status(app::App& app);

/// The page asked for a check, or for the installation of a ready package. True when the
/// update task was woken.
bool check_updates(app::App& app);

/// Whether installing now disturbs nobody: the popover is not showing and no compose sheet is
/// open.
bool can_install_update_now(app::App& app);

}  // namespace qo_tray_lib::update
