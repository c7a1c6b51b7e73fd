// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/app_window.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"
#include "qo_tray_lib/shell/app_tray.h"

namespace qo_tray_lib::shell {

using qo_platform::Monitor;
using qo_platform::PointI;

namespace {

// Places, shows and hides the main window, and turns its events into those steps. Positions are
// worked out in logical units, physical pixels divided by a monitor's scale, and turned back into
// pixels just before the window is moved. Showing goes from choosing a place to present_popover,
// which tells the page; hiding records a time that toggle_popover reads on the next click. The
// widget flag in the shared state changes the rules: a widget stays put when focus is lost, and
// its moves are saved after a delay.
struct LogicalBounds {
    double left, top, width, height;
    bool contains(double x, double y) const {
        return x >= left && y >= top && x < left + width && y < top + height;
    }
};

LogicalBounds logical(const qo_platform::RectI& r, double s) {
    return {r.position.x / s, r.position.y / s, r.size.width / s, r.size.height / s};
}

// Converting a double outside the integer's range is undefined in C++, so the ends are clamped
// first and NaN becomes 0: 3e9 gives 2147483647. What is left loses its fraction toward zero, so
// callers round or truncate beforehand.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// NaN fails the comparison with zero, so a missing, zero, negative, infinite or NaN scale is
// refused here before anything divides by it.
bool valid_scale(const std::optional<double>& s) {
    return s && *s > 0 && std::isfinite(*s);
}

}  // namespace

// Halves round away from zero: 100.5 becomes 101 and -100.5 becomes -101.
std::int32_t to_physical(double v) {
    return saturate(std::round(v));
}

// Learns the unit of the tray's coordinates by testing which reading lies nearer the cursor, which
// is in physical pixels. With scale 2, a report of (500, 10) and the cursor at (1000, 20), the
// scaled reading is 0 away and the plain one about 500, so the unit is Logical. A tie gives
// Physical.
app::TrayPointUnit tray_point_unit_of_click(const PointI& reported,
                                            const std::optional<qo_platform::PointF>& cursor,
                                            const std::optional<double>& scale,
                                            app::TrayPointUnit before) {
    // At scale 1 both readings are the same point, so the click tells nothing and the earlier
    // answer is kept.
    if (!cursor || !valid_scale(scale) || *scale == 1.0) return before;
    const double s = *scale;
    const double as_given = std::hypot(reported.x - cursor->x, reported.y - cursor->y);
    const double scaled = std::hypot(reported.x * s - cursor->x, reported.y * s - cursor->y);
    return scaled < as_given ? app::TrayPointUnit::Logical : app::TrayPointUnit::Physical;
}

// Position and size are each rounded on their own: at scale 1.5 a logical icon 24 wide at x 101
// becomes 36 wide at x 152. Without a usable scale the rectangle passes through unchanged.
qo_platform::RectI icon_rect_physical(const qo_platform::RectI& reported, app::TrayPointUnit unit,
                                      const std::optional<double>& scale) {
    if (unit == app::TrayPointUnit::Physical || !valid_scale(scale)) return reported;
    const double s = *scale;
    return {{to_physical(reported.position.x * s), to_physical(reported.position.y * s)},
            {static_cast<std::uint32_t>(std::lround(reported.size.width * s)),
             static_cast<std::uint32_t>(std::lround(reported.size.height * s))}};
}

// The result is in physical pixels, and empty when no monitor is found or the window's size or
// scale can't be read. On a work area of 1920 by 1040 at scale 1, a 400 by 600 window with its
// anchor at (1800, 1060) would start at x 1600, is held to 1520, and sits at y 440, flush with the
// bottom.
std::optional<PointI> popover_position(const qo_platform::Window& window,
                                       const qo_platform::TrayIcon* icon, app::TrayPointUnit unit) {
    // The fallback: the monitor under the cursor, the cursor as the anchor.
    std::optional<Monitor> monitor;
    double ax = 0, ay = 0;
    if (auto c = window.cursor_position()) {
        if (auto m = window.monitor_at({saturate(std::trunc(c->x)), saturate(std::trunc(c->y))});
            m && m->scale > 0) {
            monitor = m;
            ax = c->x / m->scale;
            ay = c->y / m->scale;
        }
    }
    // The tray icon's centre, on the first monitor that holds it.
    if (auto reported = icon ? icon->rect() : std::nullopt) {
        const auto rect = icon_rect_physical(*reported, unit, window.scale_factor());
        if (auto list = window.monitors(); list && !list->empty()) {
            // Where monitors overlap, more than one can hold the icon's centre. The cursor's
            // monitor is tried first and so wins; the others follow in list order.
            std::vector<const Monitor*> order;
            std::size_t first = 0;
            if (monitor) {
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const auto& p = (*list)[i].bounds.position;
                    // The monitor is recognised in the list by the corner of its bounds. If none
                    // matches, the first entry leads the order.
                    if (p.x == monitor->bounds.position.x && p.y == monitor->bounds.position.y) {
                        first = i;
                        break;
                    }
                }
            }
            order.push_back(&(*list)[first]);
            for (std::size_t i = 0; i < list->size(); ++i)
                if (i != first) order.push_back(&(*list)[i]);
            const double cx = rect.position.x + rect.size.width * 0.5;
            const double cy = rect.position.y + rect.size.height * 0.5;
            for (const auto* m : order) {
                if (!(m->scale > 0)) continue;
                double x = cx / m->scale, y = cy / m->scale;
                // Centre and bounds are divided by the same scale, so this is the physical test in
                // logical units. If no monitor holds the centre, the anchor taken from the cursor
                // stays.
                if (logical(m->bounds, m->scale).contains(x, y)) {
                    monitor = *m;
                    ax = x;
                    ay = y;
                    break;
                }
            }
        }
    }
    if (!monitor) return std::nullopt;
    auto size = window.outer_size();
    auto wscale = window.scale_factor();
    if (!size || !valid_scale(wscale)) return std::nullopt;

    const double s = monitor->scale;
    const auto area = logical(monitor->work_area, s);
    // The window's own scale turns its size into logical units, while the target monitor's scale
    // is used for the position; the two differ when the window last stood on another monitor.
    const double w = size->width / *wscale;
    const double h = size->height / *wscale;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A window wider than the work area therefore starts at its left edge.
    const double x =
        std::clamp(ax - w * 0.5, area.left, std::max(area.left, area.left + area.width - w));
    // Flush with the edge of the half that holds the anchor, never above the work area.
    const double y = ay < area.top + area.height * 0.5
                         ? area.top
                         : std::max(area.top, area.top + area.height - h);
    return PointI{to_physical(x * s), to_physical(y * s)};
}

// Returns false when there is no window or no position could be worked out; the window then stays
// where it is.
bool place_popover(app::App& app) {
    auto* w = app.main_window();
    if (!w) return false;
    // Without a notification area there is no icon to stand by: centred, as at start.
    auto p = app.tray_hosted
                 ? popover_position(*w, app.services.tray.find("main"), app.tray_point_unit)
                 : centred_position(*w);
    if (!p) return false;
    w->set_position(*p);
    return true;
}

std::optional<app::WidgetPosition> window_logical_position(const qo_platform::Window& window) {
    auto p = window.outer_position();
    auto s = window.scale_factor();
    if (!p || !valid_scale(s)) return std::nullopt;
    return app::WidgetPosition{p->x / *s, p->y / *s};
}

// Takes a logical position and looks for a monitor that would hold it, reading it at each
// monitor's own scale. For a window 300 wide at (100, 50) the tested point is (250, 72), and on a
// monitor of scale 2 the result is (200, 100). Empty means the place is on no present monitor, and
// callers then choose another.
std::optional<PointI> widget_position_on_monitor(const qo_platform::Window& window, double x,
                                                 double y) {
    auto list = window.monitors();
    auto size = window.outer_size();
    auto wscale = window.scale_factor();
    if (!list || !size || !valid_scale(wscale)) return std::nullopt;
    // The point tested is the middle of the window a little below its top, not its corner, so a
    // window hanging partly over the left edge still counts as on the monitor.
    const double px = x + size->width / *wscale * 0.5;
    const double py = y + 22;
    // Logical bounds of monitors with different scales can overlap, so the list order decides: the
    // first match is taken.
    for (const auto& m : *list) {
        if (!(m.scale > 0)) continue;
        if (logical(m.bounds, m.scale).contains(px, py))
            return PointI{to_physical(x * m.scale), to_physical(y * m.scale)};
    }
    return std::nullopt;
}

void show_popover(app::App& app) {
    auto* w = app.main_window();
    auto* s = app.state();
    if (!w) return;
    bool stays = false;
    if (s && s->widget) {
        if (auto p = window_logical_position(*w)) {
            // Placed where it stands: a window shown again would otherwise go back to where
            // the program last put it, before the user moved it.
            if (auto at = widget_position_on_monitor(*w, p->x, p->y)) {
                w->set_position(*at);
                stays = true;
            }
        }
    }
    // Reached for a popover, and also for a widget whose present position can't be read or lies on
    // no monitor.
    if (!stays) place_popover(app);
    present_popover(app);
}

// Centres on the monitor under the cursor, or on the first one listed when the cursor gives none.
// A 400 by 600 window on a 1920 by 1040 work area at scale 1 lands at (760, 220).
std::optional<PointI> centred_position(const qo_platform::Window& window) {
    std::optional<Monitor> monitor;
    if (auto c = window.cursor_position())
        monitor = window.monitor_at({saturate(std::trunc(c->x)), saturate(std::trunc(c->y))});
    if (!monitor) {
        if (auto list = window.monitors(); list && !list->empty()) monitor = list->front();
    }
    auto size = window.outer_size();
    auto wscale = window.scale_factor();
    if (!monitor || !(monitor->scale > 0) || !size || !valid_scale(wscale)) return std::nullopt;
    const double s = monitor->scale;
    const auto area = logical(monitor->work_area, s);
    const double w = size->width / *wscale;
    const double h = size->height / *wscale;
    // A window larger than the work area would get a negative margin; the max pins it to the left
    // and top edges, so its start stays in view.
    const double x = std::max(area.left, area.left + (area.width - w) * 0.5);
    const double y = std::max(area.top, area.top + (area.height - h) * 0.5);
    return PointI{to_physical(x * s), to_physical(y * s)};
}

// A widget is left alone here, since centring would take it from the place its user gave it.
void show_without_tray(app::App& app) {
    auto* w = app.main_window();
    auto* s = app.state();
    if (!w || (s && s->widget)) return;
    if (auto p = centred_position(*w)) w->set_position(*p);
    present_popover(app);
}

// The last step of each way of showing the window; the position must be set before it. Without the
// state the window is still shown, but no event goes out and no refresh is planned.
void present_popover(app::App& app) {
    auto* w = app.main_window();
    auto* s = app.state();
    if (!w) return;
    w->show();
    w->focus();
    if (!s) return;
    app.emit("popover-shown", popover_shown_payload(popover_shown_presence(app, app.now())));
    auto now = static_cast<std::int64_t>(app.now_ms());
    // A last sync later than the present clock counts as age 0, so a clock set back doesn't start
    // a refresh.
    auto age = std::max<std::int64_t>(0, now - s->last_sync_ms.load());
    // A list older than a minute is refreshed, after the show has drawn the one it holds: the
    // cycle's reading, and the snapshot it may bring, would otherwise take the processor from
    // the show's first frames.
    if (age >= 60'001)
        app.services.dispatcher.dispatch_after(
            std::chrono::milliseconds(stale_show_refresh_delay_ms), [&app] {
                // The state is looked up when the delay ends instead of being captured, so the
                // task does nothing if it is absent by then. The app itself is captured by
                // reference and must outlive the task.
                if (auto* st = app.state()) st->poll_wake->notify_one();
            });
}

void hide_popover(app::App& app) {
    auto* w = app.main_window();
    if (!w) return;
    w->hide();
    if (auto* s = app.state()) s->hidden_ms = app.now_ms();
    app.emit("popover-hidden", "null");
    // Hidden is how the program spends its day: what showing the list cost goes back.
    app::release_free_memory_soon(app);
}

// An unreadable visibility counts as hidden, so a click leans toward showing the window.
void toggle_popover(app::App& app) {
    auto* w = app.main_window();
    auto* s = app.state();
    if (!w) return;
    // Before the stores are read a click still opens the window; the list follows.
    if (!s) {
        if (w->is_visible().value_or(false))
            hide_popover(app);
        else
            show_popover(app);
        return;
    }
    if (w->is_visible().value_or(false)) {
        // A visible widget without the focus isn't hidden: the click goes on to the show below,
        // which brings it forward.
        if (!s->widget || w->has_focus().value_or(false)) {
            hide_popover(app);
            return;
        }
    }
    if (app.now().time_since_epoch().count() < 0) return;
    auto now = app.now_ms();
    auto hidden = s->hidden_ms.load();
    // A click on the tray icon can first take the focus and so hide the window; without this wait
    // the same click would open it again. Hidden at 10000, a click at 10120 does nothing, while
    // one at 10250 shows it. A hiding time ahead of the clock counts as 0 elapsed.
    if ((now > hidden ? now - hidden : 0) >= 250) show_popover(app);
}

void restore_widget_position(app::App& app, double x, double y) {
    auto* w = app.main_window();
    if (!w) return;
    w->set_always_on_top(false);
    if (auto p = widget_position_on_monitor(*w, x, y))
        w->set_position(*p);
    else
        place_popover(app);
    present_popover(app);
}

// Outside widget mode the position to store is empty, so the same call that saves a widget's place
// also clears it once the mode ends.
void save_widget_position(app::App& app) {
    auto* s = app.state();
    if (!s) return;
    std::optional<app::WidgetPosition> now;
    if (auto* w = app.main_window(); w && s->widget) now = window_logical_position(*w);
    // Held across the comparison, the change and the save, so the tray data can't change under its
    // mutex between them.
    std::lock_guard lock(s->tray_mutex);
    const auto& old = s->tray.widget;
    bool differ =
        old.has_value() != now.has_value() || (old && (!(old->x == now->x) || !(old->y == now->y)));
    if (!differ) return;
    s->tray.widget = now;
    // A failed save is logged by the saver; the next one writes the position.
    if (app.save_store) (void)app.save_store(s->store_path, s->tray);
}

// Each move plans a save, but only the last one of a burst writes. If three moves take the counter
// from 4 to 7, the tasks holding 5 and 6 find 7 and do nothing, and the third saves.
void on_window_moved(app::App& app) {
    auto* s = app.state();
    if (!s || !s->widget) return;
    auto generation = ++s->move_counter;
    app.services.dispatcher.dispatch_after(std::chrono::milliseconds(widget_save_delay_ms),
                                           [&app, generation] {
                                               auto* st = app.state();
                                               if (st && st->move_counter == generation)
                                                   save_widget_position(app);
                                           });
}

void on_main_window_event(app::App& app, const qo_platform::WindowEvent& event) {
    using K = qo_platform::WindowEventKind;
    auto* s = app.state();
    switch (event.kind) {
        case K::Moved:
            on_window_moved(app);
            break;
        case K::FocusLost:
            // Not while a compose sheet is open, or a chooser or prompt is up: its outcome is to
            // be seen.
            if (s && !s->updating && s->prompts_up == 0 && !s->widget) hide_popover(app);
            break;
        case K::ChooserOpened:
            // Choosers are counted rather than flagged, so with two open the window stays through
            // a lost focus until both have closed.
            if (s) ++s->prompts_up;
            break;
        case K::ChooserClosed:
            on_chooser_closed(app);
            break;
        case K::DragEnter:
            app.emit("drop-hover", "true");
            break;
        case K::Dropped:
            app.emit("drop-hover", "false");
            on_files_dropped(app, event.paths);
            break;
        case K::Pasted:
            on_files_pasted(app, event.paths);
            break;
        case K::DragLeave:
            app.emit("drop-hover", "false");
            break;
        case K::ThemeChanged:
            refresh_tray_icon(app);
            break;
        default:
            break;
    }
}

void on_chooser_closed(app::App& app) {
    auto* w = app.main_window();
    auto* s = app.state();
    // A close without a matching open changes nothing, so the count can't drop below zero.
    if (!w || !s || s->prompts_up == 0) return;
    --s->prompts_up;
    // The page shows what was chosen: in a window that kept the focus back, or shown again.
    if (w->is_visible().value_or(false))
        w->focus();
    else
        show_popover(app);
}

namespace {

/// Stages `paths` by path while a compose form is open; none when no form would take them.
std::optional<staged::Dropped> stage_for_form(app::App& app,
                                              const std::vector<std::string>& paths) {
    auto* s = app.state();
    if (!s || !s->updating) return std::nullopt;
    std::vector<std::filesystem::path> files(paths.begin(), paths.end());
    std::lock_guard lock(s->staged_mutex);
    return staged::stage_dropped_files(s->staged, files);
}

}  // namespace

// The event goes out even when no file was staged, so the page can show the error text; without an
// open form nothing is sent.
void on_files_dropped(app::App& app, const std::vector<std::string>& paths) {
    if (auto staged_now = stage_for_form(app, paths))
        app.emit("files-dropped", staged::dropped_json(*staged_now));
}

// When no form is open, or the paste brought neither files nor an error, it is handed back to the
// web engine to be pasted in its usual way.
void on_files_pasted(app::App& app, const std::vector<std::string>& paths) {
    auto staged_now = stage_for_form(app, paths);
    // The page hears of a paste as of a drop: the same list, pictures and error text.
    if (staged_now && (!staged_now->files.empty() || staged_now->error)) {
        app.emit("files-dropped", staged::dropped_json(*staged_now));
    } else if (auto* w = app.main_window()) {
        w->paste_as_engine();
    }
}

void set_widget(app::App& app, bool on) {
    auto* w = app.main_window();
    auto* s = app.state();
    if (!w || !s) return;
    // The flag must be set before the save below, which reads it: switched on, the present
    // position is stored; switched off, the stored one is cleared.
    s->widget = on;
    w->set_always_on_top(!on);
    if (!on) place_popover(app);
    save_widget_position(app);
    app.emit("widget", on ? "true" : "false");
}

}  // namespace qo_tray_lib::shell
