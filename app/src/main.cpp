// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "qo_config/app_info.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/lib.h"
#include "qo_tray_lib/log.h"

int main() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.\n"
                     "Start it from a desktop, or under a virtual display (xvfb-run).\n",
                     qo_config::product_name);
        return 1;
    }
    qo_platform_linux::set_warning_sink(
        [](const std::string& text) { qo_tray_lib::log::warn("qo_tray_lib", "{}", text); });
    auto platform = qo_platform_linux::make_linux_platform(qo_config::product_name);
    qo_tray_lib::app::Services services{
        platform->web_host(),  platform->tray_host(), platform->notifier(),
        platform->opener(),    platform->clipboard(), platform->autostart(),
        platform->zone_marker(), platform->locale(),  platform->paths(),
        platform->dispatcher(), platform->credentials()};
    int code = qo_tray_lib::lib::run(services);
    if (code != 0) std::fprintf(stderr, "error while running %s\n", qo_config::product_name);
    return code;
}
