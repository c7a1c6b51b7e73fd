// SPDX-License-Identifier: MIT
// The popover's window: its placement on the screens, its focus and the window events it hands
// the program (focus, moves, sizes, closing, theme and scale).
#include "qo_platform_linux/main_window_gtk.h"

#include <gdk/gdkx.h>
// Xlib defines these as macros; they clash with our names.
#undef Status
#undef None

#include "qo_platform_linux/glib_util.h"

namespace qo_platform_linux {

using qo_platform::PointI;

// Drives the popover's GTK window, converting between GTK's logical pixels and the physical pixels
// its callers use. The constructor runs connect, which ties GTK's signals to fire, and fire passes
// them to the one handler from set_event_handler_impl; an event that comes while no handler is set
// is lost, not queued. The signal callbacks work on a raw pointer to this object, so the
// destructor has to disconnect them.
GtkMainWindow::GtkMainWindow(GtkWidget* window, WebKitWebView* view)
    : m_window(window), m_view(view) {
    connect();
}

GtkMainWindow::~GtkMainWindow() {
    m_alive.reset();
    // Cancelling does not wait: an operation already under way can still report back later, so its
    // callback must cope with this object being gone.
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    if (m_leave_timer) g_source_remove(m_leave_timer);
    drop_maximize_wait();
    forget_choosers();
    // The default GtkSettings outlives this object, so a handler left on it would run with a
    // dangling pointer at the next theme change.
    for (auto [obj, id] : m_handlers)
        if (G_IS_OBJECT(obj)) g_signal_handler_disconnect(obj, id);
}

// Takes back ownership of the heap-allocated ref and frees it, so a ref can be redeemed only once.
// The result is null when the lock finds nothing. The lock ends with the return statement, so the
// pointer is good only while nothing else can destroy the window.
GtkMainWindow* GtkMainWindow::take_ref(gpointer ref) {
    std::unique_ptr<WindowRef> held(static_cast<WindowRef*>(ref));
    return held->lock().get();
}

void GtkMainWindow::show_impl() {
    gtk_widget_show_all(m_window);
}

void GtkMainWindow::hide_impl() {
    gtk_widget_hide(m_window);
}

void GtkMainWindow::focus_impl() {
    GdkWindow* gw = gtk_widget_get_window(m_window);
    guint32 t = GDK_CURRENT_TIME;
    // X11 window managers may refuse focus to a request with an old or missing timestamp, so the
    // server's present time is fetched, at the cost of a round trip. Before the window is
    // realized, or on another backend, GDK_CURRENT_TIME stays.
    if (gw && GDK_IS_X11_WINDOW(gw)) t = gdk_x11_get_server_time(gw);
    gtk_window_present_with_time(gtk(), t);
}

void GtkMainWindow::set_position_impl(PointI p) {
    int s = scale();
    // The division drops the remainder: at scale 2, x = 101 becomes 50, which is physical pixel
    // 100, and outer_position_impl then reports 100.
    gtk_window_move(gtk(), p.x / s, p.y / s);
}

void GtkMainWindow::set_always_on_top_impl(bool on) {
    gtk_window_set_keep_above(gtk(), on);
}

std::optional<bool> GtkMainWindow::is_visible_impl() const {
    return gtk_widget_get_visible(m_window) != FALSE;
}

std::optional<bool> GtkMainWindow::has_focus_impl() const {
    return gtk_window_is_active(gtk()) != FALSE;
}

std::optional<PointI> GtkMainWindow::outer_position_impl() const {
    int x = 0, y = 0;
    gtk_window_get_position(gtk(), &x, &y);
    int s = scale();
    return PointI{x * s, y * s};
}

std::optional<qo_platform::SizeU> GtkMainWindow::outer_size_impl() const {
    int w = 0, h = 0;
    gtk_window_get_size(gtk(), &w, &h);
    if (w <= 0 || h <= 0) return std::nullopt;
    auto s = static_cast<std::uint32_t>(scale());
    return qo_platform::SizeU{static_cast<std::uint32_t>(w) * s, static_cast<std::uint32_t>(h) * s};
}

std::optional<double> GtkMainWindow::scale_factor_impl() const {
    return double(scale());
}

std::optional<qo_platform::PointF> GtkMainWindow::cursor_position_impl() const {
    GdkDisplay* d = gtk_widget_get_display(m_window);
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A seat can be without a pointer, and then there is no position to report.
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int s = scale();
    return qo_platform::PointF{double(x) * s, double(y) * s};
}

std::optional<qo_platform::Monitor> GtkMainWindow::monitor_at_impl(PointI p) const {
    auto list = monitors_impl();
    if (!list) return std::nullopt;
    for (const auto& m : *list) {
        const auto& b = m.bounds;
        // Left and top edges belong to the monitor, right and bottom edges to its neighbour: with
        // monitors at 0 and 1920, each 1920 wide, x = 1920 is on the second. The sizes are
        // unsigned, so the sums are made in 64 signed bits; otherwise a negative origin would turn
        // the comparison unsigned.
        if (p.x >= b.position.x && p.y >= b.position.y &&
            p.x < b.position.x + std::int64_t(b.size.width) &&
            p.y < b.position.y + std::int64_t(b.size.height))
            return m;
    }
    return std::nullopt;
}

std::optional<std::vector<qo_platform::Monitor>> GtkMainWindow::monitors_impl() const {
    GdkDisplay* d = gtk_widget_get_display(m_window);
    if (!d) return std::nullopt;
    std::vector<qo_platform::Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
        GdkMonitor* gm = gdk_display_get_monitor(d, i);
        GdkRectangle g, w;
        gdk_monitor_get_geometry(gm, &g);
        gdk_monitor_get_workarea(gm, &w);
        int s = gdk_monitor_get_scale_factor(gm);
        if (s <= 0) s = 1;
        // Each monitor is scaled by its own factor, not by the window's: a logical 1920 × 1080 at
        // scale 2 becomes 3840 × 2160. The first rectangle stored is the whole monitor, the second
        // the part left free by panels.
        auto rect = [s](const GdkRectangle& r) {
            return qo_platform::RectI{{r.x * s, r.y * s},
                                      {static_cast<std::uint32_t>(r.width * s),
                                       static_cast<std::uint32_t>(r.height * s)}};
        };
        out.push_back({rect(g), rect(w), double(s)});
    }
    return out;
}

void GtkMainWindow::set_event_handler_impl(std::function<void(const qo_platform::WindowEvent&)> h) {
    m_handler = std::move(h);
}

// At least 1, so set_position_impl can divide by it.
int GtkMainWindow::scale() const {
    int s = gtk_widget_get_scale_factor(m_window);
    return s > 0 ? s : 1;
}

void GtkMainWindow::fire(qo_platform::WindowEventKind kind, std::vector<std::string> paths) {
    if (!m_handler) return;
    qo_platform::WindowEvent e{kind, std::move(paths)};
    guarded("window event", [&] { m_handler(e); });
}

void GtkMainWindow::connect() {
    using K = qo_platform::WindowEventKind;
    on(
        m_window, "focus-in-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
            static_cast<GtkMainWindow*>(self)->fire(K::FocusGained);
            // FALSE lets GTK's own focus handling go on; the same holds for the other event
            // callbacks here.
            return FALSE;
        });
    on(
        m_window, "focus-out-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
            static_cast<GtkMainWindow*>(self)->fire(K::FocusLost);
            return FALSE;
        });
    on(
        m_window, "configure-event",
        +[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            // GTK sends this event for moves and sizes alike, so the last seen values decide what
            // is reported; one event can fire both, Moved first. The new values are stored before
            // firing, so a handler that looks again or causes another event is compared with the
            // current state.
            if (e->x != w->m_last_x || e->y != w->m_last_y) {
                w->m_last_x = e->x;
                w->m_last_y = e->y;
                w->fire(K::Moved);
            }
            if (e->width != w->m_last_w || e->height != w->m_last_h) {
                w->m_last_w = e->width;
                w->m_last_h = e->height;
                w->fire(K::Resized);
            }
            return FALSE;
        });
    on(
        m_window, "delete-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
            static_cast<GtkMainWindow*>(self)->fire(K::CloseRequested);
            // After FALSE, GTK's default for a close request follows: the window is destroyed
            // unless another handler stops it.
            return FALSE;
        });
    connect_move();
    connect_drops();
    connect_paste();
    connect_chooser();
    GtkSettings* settings = gtk_settings_get_default();
    auto theme = +[](GObject*, GParamSpec*, gpointer self) {
        static_cast<GtkMainWindow*>(self)->fire(K::ThemeChanged);
    };
    on(settings, "notify::gtk-theme-name", theme);
    on(settings, "notify::gtk-application-prefer-dark-theme", theme);
    on(
        m_window, "notify::scale-factor", +[](GObject*, GParamSpec*, gpointer self) {
            static_cast<GtkMainWindow*>(self)->fire(K::ScaleChanged);
        });
    on(
        m_window, "destroy",
        +[](GtkWidget*, gpointer self) { static_cast<GtkMainWindow*>(self)->fire(K::Destroyed); });
}

}  // namespace qo_platform_linux
