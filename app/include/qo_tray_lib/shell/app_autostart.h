// SPDX-License-Identifier: MIT
#pragma once

#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::shell {

/// The start-at-login entry name, and the names of earlier editions removed on every sync.
inline constexpr const char* autostart_name = "Korvatix Ridi";
inline constexpr const char* earlier_autostart_names[] = {"QO Ridi", "ZQ Ridi"};

/// Makes start at login follow the setting; removes the entries of the earlier names first.
void sync_autostart(app::App& app, bool enabled);

/// The side of the application's icon in its desktop entry.
inline constexpr std::uint32_t app_icon_size = 128;

/// Writes the application's desktop entry and icon, which notifications name; a failure is
/// logged.
void install_app_entry(app::App& app);

}  // namespace qo_tray_lib::shell
