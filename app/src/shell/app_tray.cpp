// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/app_tray.h"

#include <cairo.h>

#include <memory>
#include <utility>

#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_window.h"

namespace qo_tray_lib::shell {

namespace {

// Draws the icon with cairo and ties it to the app. draw_ridi maps 16 by 16 design points into a
// 36 by 36 space, scales that to the size asked for and returns RGBA bytes. create_tray_icon
// registers the icon with its menu and callbacks; later changes go through the dispatcher and look
// the icon up by tray_icon_id. tray_mark, under tray_mark_mutex, holds the last attention state
// handed over, so refresh_tray_icon acts only on a change.
struct Pt {
    double x, y;
};

// Design space 16 by 16; the figure is enlarged about (8, 7.55) and centred, then all × 2.25.
Pt figure(Pt p) {
    // The point (8, 7.55) lands on (18, 18), the middle of the picture. The pawn's lowest edge, y
    // = 13.7, gives 2.25 * (6.15 * 1.097561 + 8), about 33.19, which leaves room for half the
    // stroke.
    return {2.25 * ((p.x - 8.0) * 1.097561 + 8.0), 2.25 * ((p.y - 7.55) * 1.097561 + 8.0)};
}
Pt badge(Pt p) {
    // No enlargement here: the badge centre (13.5, 2.5) lands on (30.375, 5.625).
    return {2.25 * p.x, 2.25 * p.y};
}

// map moves only the centre, so scale has to be the enlargement of that same map, or size and
// place no longer fit: 2.25 * 1.097561 with figure, 2.25 with badge.
void circle(cairo_t* cr, Pt c, double r, Pt (*map)(Pt), double scale) {
    auto m = map(c);
    cairo_new_path(cr);
    cairo_arc(cr, m.x, m.y, r * scale, 0, 2 * 3.14159265358979323846);
    cairo_close_path(cr);
}

// Leaves the outline as cairo's current path and paints nothing; the caller strokes or fills it.
void pawn(cairo_t* cr) {
    auto mv = [&](double x, double y) {
        auto p = figure({x, y});
        cairo_move_to(cr, p.x, p.y);
    };
    auto ln = [&](double x, double y) {
        auto p = figure({x, y});
        cairo_line_to(cr, p.x, p.y);
    };
    auto cu = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        auto a = figure({x1, y1}), b = figure({x2, y2}), c = figure({x3, y3});
        cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
    };
    cairo_new_path(cr);
    mv(5.9, 5.75);
    ln(10.1, 5.75);
    cu(10.376143, 5.75, 10.6, 5.973857, 10.6, 6.25);
    cu(10.6, 6.526143, 10.376143, 6.75, 10.1, 6.75);
    ln(9.15, 6.75);
    cu(9.25, 8.5, 10.1, 10.0, 10.8, 11.2);
    ln(11.3, 11.2);
    cu(11.797056, 11.2, 12.2, 11.602944, 12.2, 12.1);
    ln(12.2, 12.8);
    cu(12.2, 13.297056, 11.797056, 13.7, 11.3, 13.7);
    ln(4.7, 13.7);
    cu(4.202943, 13.7, 3.8, 13.297056, 3.8, 12.8);
    ln(3.8, 12.1);
    cu(3.8, 11.602944, 4.202943, 11.2, 4.7, 11.2);
    ln(5.2, 11.2);
    cu(5.9, 10.0, 6.75, 8.5, 6.85, 6.75);
    ln(5.9, 6.75);
    cu(5.623857, 6.75, 5.4, 6.526143, 5.4, 6.25);
    cu(5.4, 5.973857, 5.623857, 5.75, 5.9, 5.75);
    cairo_close_path(cr);
}

}  // namespace

std::vector<std::uint8_t> draw_tray_icon(bool attention) {
    return draw_ridi(tray_icon_size, attention);
}

std::vector<std::uint8_t> draw_ridi(std::uint32_t size, bool attention) {
    const int n = static_cast<int>(size);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> ctx(cairo_create(surface.get()),
                                                           cairo_destroy);
    cairo_t* cr = ctx.get();
    // The picture is drawn on 36 by 36 and scaled to the size asked for.
    cairo_scale(cr, size / double(tray_icon_size), size / double(tray_icon_size));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const double figure_alpha = attention ? 217.0 / 255.0 : 1.0;
    const double figure_scale = 2.25 * 1.097561;

    cairo_set_source_rgba(cr, 0, 0, 0, figure_alpha);
    circle(cr, {8, 3.45}, 2.05, figure, figure_scale);
    cairo_fill(cr);
    if (!attention) {
        pawn(cr);
        // The width is in the 36 by 36 space, about 3.09 units, and cairo scales it along with the
        // picture.
        cairo_set_line_width(cr, 1.25 * figure_scale);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, 4);
        cairo_stroke(cr);
    } else {
        pawn(cr);
        cairo_fill(cr);
        // CLEAR makes a disc of radius 3.5 transparent, and the red disc of radius 2.5 goes inside
        // it. That leaves a gap one design unit wide between badge and figure, 2.25 of the 36.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        circle(cr, {13.5, 2.5}, 3.5, badge, 2.25);
        cairo_fill(cr);
        // Back to OVER before the red disc, which CLEAR would erase instead of paint.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 1.0, 59.0 / 255.0, 48.0 / 255.0, 1.0);
        circle(cr, {13.5, 2.5}, 2.5, badge, 2.25);
        cairo_fill(cr);
    }
    // Cairo may still hold drawing back; the flush has to come before the pixels are read
    // directly.
    cairo_surface_flush(surface.get());

    // Cairo keeps premultiplied native-endian ARGB words; emit straight-alpha RGBA bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows are found by the stride, which cairo may make longer than n * 4 bytes.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < n; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < n; ++x) {
            std::uint32_t px = row[x];
            std::uint32_t a = px >> 24;
            std::uint32_t rgb[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
            auto* o = &out[(static_cast<std::size_t>(y) * n + x) * 4];
            // A transparent pixel has no colour to recover, and the division below would be by
            // zero.
            if (a == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                if (a == 255) {
                    o[c] = static_cast<std::uint8_t>(rgb[c]);
                } else {
                    // Dividing by the alpha undoes the premultiplying, and 0.5 rounds. With a =
                    // 128, a stored 50 gives 50 / (128 / 255) + 0.5, about 100.1, so 100; a stored
                    // 128 gives 255.5, which the cap turns into 255.
                    double v = rgb[c] / (a / 255.0) + 0.5;
                    o[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
                }
            }
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// The id quit is what on_tray_menu compares with; the label alone follows the language.
qo_platform::Menu tray_menu_labels() {
    qo_platform::Menu m;
    m.items.push_back(
        {"quit", app::polish() ? "Zakończ Korvatix Ridi" : "Quit Korvatix Ridi", true});
    return m;
}

qo_platform::Status create_tray_icon(app::App& app) {
    qo_platform::TrayIconSpec spec;
    spec.id = tray_icon_id;
    spec.title = app.definition.product_name;
    spec.icon = {tray_icon_size, tray_icon_size, draw_tray_icon(false)};
    spec.tooltip = app.definition.product_name;
    spec.menu = tray_menu_labels();
    // The callbacks hold the app by reference, so it has to outlive the icon.
    spec.on_menu = [&app](const std::string& id) { on_tray_menu(app, id); };
    spec.on_click = [&app](const qo_platform::TrayClick& c) { on_tray_click(app, c); };
    // Only the first word counts: a host that comes later finds the window as it is.
    spec.on_host = [&app, first = true](bool hosted) mutable {
        app.tray_hosted = hosted;
        if (!std::exchange(first, false)) return;
        if (!hosted) show_without_tray(app);
    };
    auto r = app.services.tray.create(std::move(spec));
    if (!r.ok()) return qo_core::Err{r.error()};
    std::lock_guard lock(app.tray_mark_mutex);
    // Matches the plain picture in the spec, so the first refresh that needs attention is seen as
    // a change.
    app.tray_mark = false;
    return {};
}

void refresh_tray_icon(app::App& app) {
    const bool attention = app::tray_needs_attention(app, app.now());
    // The same mark again leaves the main thread asleep. Handed over in the lock's order, the
    // last mark recorded is the picture the icon ends with.
    std::lock_guard lock(app.tray_mark_mutex);
    if (app.tray_mark == attention) return;
    app.tray_mark = attention;
    app.services.dispatcher.dispatch([&app, attention] {
        // Looked up when the task runs, since the icon may not exist by then.
        if (auto* icon = app.services.tray.find(tray_icon_id))
            (void)icon->set_icon({tray_icon_size, tray_icon_size, draw_tray_icon(attention)});
    });
}

void on_tray_menu(app::App& app, const std::string& item_id) {
    if (item_id == "quit") app.services.host.exit(0);
}

void on_tray_click(app::App& app, const qo_platform::TrayClick& click) {
    // The pointer rests on the icon it clicks: now, and only now, it tells the unit of the
    // host's point, which every later placement keeps.
    if (auto* w = app.main_window(); w && click.position)
        app.tray_point_unit = tray_point_unit_of_click(*click.position, w->cursor_position(),
                                                       w->scale_factor(), app.tray_point_unit);
    // Acting on the release alone toggles once per click; the press and a double click are passed
    // over.
    if (click.button == qo_platform::MouseButton::Left &&
        click.state == qo_platform::ButtonState::Up && !click.double_click)
        toggle_popover(app);
}

void set_tray_tooltip_body(app::App& app, const std::string& text) {
    // The text is captured by value because the task can run after this call has returned.
    app.services.dispatcher.dispatch([&app, text] {
        if (auto* icon = app.services.tray.find(tray_icon_id)) (void)icon->set_tooltip(text);
    });
}

std::optional<std::string> set_language(app::App& app, app::Lang lang) {
    // Comes before the menu is rebuilt, because tray_menu_labels picks its words by the current
    // language.
    app::set_language_flag(lang);
    app::remember_language(app, lang);
    std::optional<std::string> failure;
    // Has to wait: the task writes to failure, a local of this call, and the result is read right
    // after.
    app.services.dispatcher.dispatch_and_wait([&] {
        if (auto* icon = app.services.tray.find(tray_icon_id)) {
            if (auto st = icon->set_menu(tray_menu_labels()); !st.ok()) failure = st.error();
        }
    });
    // Returns before the snapshot is sent, with the language already set and remembered.
    if (failure) return failure;
    if (app.emit_snapshot) app.emit_snapshot();
    return std::nullopt;
}

}  // namespace qo_tray_lib::shell
