// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_platform/tray_host.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::shell {

inline constexpr std::uint32_t tray_icon_size = 36;
inline constexpr const char* tray_icon_id = "main";

/// The Ridi picture, 36 by 36 straight-alpha RGBA (5,184 bytes), with or without the red dot.
std::vector<std::uint8_t> draw_tray_icon(bool attention);
/// The same picture at `size` by `size`.
std::vector<std::uint8_t> draw_ridi(std::uint32_t size, bool attention);

/// The tray menu in the current language: one item, `quit`.
qo_platform::Menu tray_menu_labels();

/// Creates the icon `main` with its picture, tooltip and menu; a failure fails the start-up.
qo_platform::Status create_tray_icon(app::App& app);

/// Redraws the icon for what needs the user now, when that changed; safe from any thread.
void refresh_tray_icon(app::App& app);

void on_tray_menu(app::App& app, const std::string& item_id);
void on_tray_click(app::App& app, const qo_platform::TrayClick& click);

/// The command `set_tray_tooltip`.
void set_tray_tooltip_body(app::App& app, const std::string& text);

/// The command `set_language`: sets the flag, keeps the choice for the next start, relabels the
/// menu and pushes a snapshot; the menu's failure text as the error.
std::optional<std::string> set_language(app::App& app, app::Lang lang);

}  // namespace qo_tray_lib::shell
