// SPDX-License-Identifier: MIT
// The shell: the window, the tray, presence, start at login, the account and the error texts.
// May use base and state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_platform/tray_host.h"
#include "qo_platform/web_host.h"
#include "qo_tray_lib/state/app.h"

// The popover and widget window `main`. Every operation runs on the desktop thread and does
// nothing when the window does not exist.
namespace qo_tray_lib::shell {

/// A logical value in physical pixels: nearest, halves away from zero, saturated; NaN gives 0.
std::int32_t to_physical(double logical_times_scale);

/// The unit of a host's icon point, told by a click on the icon. A host keeps to one unit,
/// and the pointer rests on the icon it clicks: at the click, the reading nearer the pointer
/// is the unit. Placing later (a second launch, a notice, leaving widget mode) keeps the unit
/// of the last click wherever the pointer has gone since. Without a pointer, or at scale 1
/// where both readings agree, the unit stays `before`.
app::TrayPointUnit tray_point_unit_of_click(const qo_platform::PointI& reported,
                                            const std::optional<qo_platform::PointF>& cursor,
                                            const std::optional<double>& scale,
                                            app::TrayPointUnit before);

/// The icon's rectangle as the host reports it, in physical pixels.
qo_platform::RectI icon_rect_physical(const qo_platform::RectI& reported, app::TrayPointUnit unit,
                                      const std::optional<double>& scale);

/// Where the popover goes next to the tray icon, whose point is in `unit`, or none to leave it
/// where it is.
std::optional<qo_platform::PointI> popover_position(const qo_platform::Window& window,
                                                    const qo_platform::TrayIcon* icon,
                                                    app::TrayPointUnit unit);

/// Moves the window next to the tray icon; true when a position was sent.
bool place_popover(app::App& app);

/// The window's outer position divided by its scale factor, or none.
std::optional<app::WidgetPosition> window_logical_position(const qo_platform::Window& window);

/// A logical top-left position in physical pixels of the monitor that shows it, or none.
std::optional<qo_platform::PointI> widget_position_on_monitor(const qo_platform::Window& window,
                                                              double x, double y);

void show_popover(app::App& app);
/// Shows the window, focuses it and tells the page, wherever the window is.
void present_popover(app::App& app);

/// The window centred in the work area of the monitor under the cursor (else the first
/// monitor), never above or left of it; none when a value can't be read.
std::optional<qo_platform::PointI> centred_position(const qo_platform::Window& window);
/// At start without a notification area: the popover centred on the screen, so that the
/// program is seen; nothing in widget mode, which shows itself.
void show_without_tray(app::App& app);
void hide_popover(app::App& app);
void toggle_popover(app::App& app);
void restore_widget_position(app::App& app, double x, double y);
/// Stores the window's position (or none outside widget mode) and saves when it changed.
void save_widget_position(app::App& app);
void on_window_moved(app::App& app);
void on_main_window_event(app::App& app, const qo_platform::WindowEvent& event);
/// A chooser the page opened has closed: the popover is focused, or shown where it was hidden.
void on_chooser_closed(app::App& app);
/// Files dropped on the window are staged by path while a compose form is open.
void on_files_dropped(app::App& app, const std::vector<std::string>& paths);
/// Files pasted from the clipboard are staged as dropped ones are; the window pastes as its
/// engine does when no form is open or none of them is still a file.
void on_files_pasted(app::App& app, const std::vector<std::string>& paths);
/// The command `set_widget`.
void set_widget(app::App& app, bool on);

/// The milliseconds a move waits for the next one before the widget's position is saved.
inline constexpr int widget_save_delay_ms = 500;
/// The milliseconds a show of a list older than a minute gives its first frames before the
/// refresh it asks for starts.
inline constexpr int stale_show_refresh_delay_ms = 500;

}  // namespace qo_tray_lib::shell
