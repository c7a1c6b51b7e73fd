// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/app_autostart.h"

#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_tray.h"

namespace qo_tray_lib::shell {

// Brings the autostart entry and the desktop entry in line with the program's own path, through
// the platform services. Failures are logged and not returned, so callers go on either way.
void sync_autostart(app::App& app, bool enabled) {
    auto& service = app.services.autostart;
    auto exe = app.services.paths.executable();
    // Entries under earlier names go whether autostart is on or off, or the program could be
    // started by an old entry as well. Without a known path they stay, since no new entry could
    // replace them.
    if (exe) {
        for (const char* name : earlier_autostart_names) (void)service.disable(name);
    }
    qo_platform::Status st;
    if (enabled) {
        if (!exe)
            st = qo_core::Err{std::string("the program's own path is unknown")};
        else
            st = service.enable(autostart_name, *exe);
    } else {
        st = service.disable(autostart_name);
    }
    if (!st.ok()) log::warn(app::log_target, "autostart: {}", st.error());
}

void install_app_entry(app::App& app) {
    auto exe = app.services.paths.executable();
    if (!exe) {
        log::warn(app::log_target, "desktop entry: the program's own path is unknown");
        return;
    }
    qo_platform::AppEntrySpec spec{app.definition.identifier,
                                   app.definition.product_name,
                                   *exe,
                                   {app_icon_size, app_icon_size, draw_ridi(app_icon_size, false)}};
    if (auto st = app.services.app_entry.install(spec); !st.ok())
        log::warn(app::log_target, "desktop entry: {}", st.error());
}

}  // namespace qo_tray_lib::shell
