// SPDX-License-Identifier: MIT
// The application on the Linux desktop services. Header-only: only the program and the start-up
// benchmark link the Linux platform.
#pragma once

#include <functional>
#include <string>

#include "qo_config/app_info.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/lib.h"

namespace qo_tray_lib::lib {

/// Makes the Linux platform, lets `prepare` see it, then runs the application on its services
/// until it quits and calls `finish` while the platform is still there; answers the exit status.
inline int run_on_linux(const std::function<void(qo_platform_linux::LinuxPlatform&)>& prepare = {},
                        const std::function<void()>& finish = {}) {
    qo_platform_linux::set_warning_sink(
        [](const std::string& text) { qo_tray_lib::log::warn("qo_tray_lib", "{}", text); });
    auto platform =
        qo_platform_linux::make_linux_platform(qo_config::product_name, qo_config::identifier);
    if (prepare) prepare(*platform);
    app::Services services{platform->web_host(),    platform->tray_host(),   platform->notifier(),
                           platform->opener(),      platform->clipboard(),   platform->autostart(),
                           platform->zone_marker(), platform->locale(),      platform->paths(),
                           platform->dispatcher(),  platform->credentials(), platform->app_entry()};
    const int status = run(services);
    if (finish) finish();
    return status;
}

}  // namespace qo_tray_lib::lib
