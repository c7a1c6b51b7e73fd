// SPDX-License-Identifier: MIT
// The application on GTK 3 and WebKitGTK 4.1: single instance through GtkApplication, the
// window `main` with the page served from the embedded files on the "qo" scheme and its
// command channel on the "ipc" scheme.
#include <gdk/gdkx.h>
#include <glib-unix.h>
// Xlib defines these as macros; they clash with our names.
#undef Status
#undef None
#include <fmt/format.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "qo_platform_linux/desktop_font.h"
#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/page_engine.h"
#include "qo_platform_linux/posted_call.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

void platform_warn(const std::string& text);

namespace {

using qo_core::Err;
using qo_platform::PointI;

constexpr const char* origin = page_origin;

// Set only by the program's test option; see `allow_page_automation`.
std::atomic<bool> g_automation{false};
// Set only by the desktop benchmark; see `allow_page_probes`.
std::string g_probe_folder;

bool is_app_uri(const char* uri) {
    return uri && g_str_has_prefix(uri, origin);
}

// Answers a request of one of the view's schemes with `body` of type `mime` and `headers`.
void finish_request(WebKitURISchemeRequest* request, std::string body, const char* mime,
                    std::initializer_list<std::pair<const char*, const char*>> headers) {
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, held);
    const auto size = gint64(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, mime);
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(list, name, value);
    webkit_uri_scheme_response_set_http_headers(response, list);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, why.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

/// A user agent that names Linux, so that nothing in the page takes this window for a Mac (some
/// WebKitGTK builds claim macOS by default for the sake of web sites).
std::string linux_user_agent(const std::string& version) {
    struct utsname u {};
    std::string machine = uname(&u) == 0 ? u.machine : "x86_64";
    return fmt::format(
        "Mozilla/5.0 (X11; Linux {}) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "KorvatixRidi/{}",
        machine, version.empty() ? "0" : version);
}

std::string json_text(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class GtkMainWindow;

class WebKitHost : public qo_platform::WebHost {
public:
    ~WebKitHost() override;

    void dispatch(std::function<void()> fn) {
        auto* f = new std::function<void()>(std::move(fn));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer d) -> gboolean {
                guarded("host", [&] { (*static_cast<std::function<void()>*>(d))(); });
                return G_SOURCE_REMOVE;
            },
            f, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    }

protected:
    int run_impl(const qo_platform::HostConfig& config,
                 std::function<qo_platform::Status()> on_ready,
                 std::function<void()> on_second_instance) override;
    void exit_impl(int code) override;
    qo_platform::Window* window_impl(std::string_view label) override;
    void set_command_handler_impl(qo_platform::CommandHandler h) override {
        std::lock_guard lock(m_mutex);
        m_commands = std::make_shared<qo_platform::CommandHandler>(std::move(h));
    }
    void set_shell_gate_impl(qo_platform::ShellCommandGate g) override {
        std::lock_guard lock(m_mutex);
        m_gate = std::move(g);
    }
    void emit_impl(std::string_view event, std::string payload_json) override;
    void run_probe_impl(std::string body,
                        std::function<void(std::optional<std::string>)> done) override;

private:
    static void on_startup(GApplication* app, gpointer self);
    static void on_activate(GApplication* app, gpointer self);
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    // The page's command channel; the page's own messages never go through a script context
    // in this process, which would cost it a script engine of its own.
    static void serve_channel(WebKitURISchemeRequest* request, gpointer self);
    // A command call, the text {"cmd": name, "args": {...}}.
    void on_call(WebKitURISchemeRequest* request, const std::string& body, bool local);
    // The shell's own requests of the page ("version", "start_dragging", …).
    void on_shell_request(WebKitURISchemeRequest* request, const std::string& body, bool local);
    // The page asks for its next event, naming the one it ran last.
    void on_event_request(WebKitURISchemeRequest* request, const std::string& ran);
    static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self);
    void build_window();
    // Answers the page's held event request with the first waiting event; see `emit_impl`.
    void hand_next_event();
    // Lets go of the held event request unanswered: its page is gone or asked again.
    void drop_event_request();
    std::optional<std::string> shell_command(const std::string& key, const nlohmann::json& args);
    qo_core::Result<std::string, std::string> admit_shell_command(
        const std::string& key, const nlohmann::json& args, const qo_platform::CallOrigin& from);

    qo_platform::HostConfig m_config;
    std::function<qo_platform::Status()> m_on_ready;
    std::function<void()> m_on_second;
    GtkApplication* m_app = nullptr;
    std::unique_ptr<GtkMainWindow> m_window;
    WebKitWebView* m_view = nullptr;
    bool m_activated = false;
    bool m_ready = false;
    std::optional<std::string> m_failure;
    std::atomic<int> m_exit_code{0};
    std::mutex m_mutex;
    std::shared_ptr<qo_platform::CommandHandler> m_commands;
    qo_platform::ShellCommandGate m_gate;
    std::uint64_t m_next_listener = 1;
    // Events in order, each name with its payload's JSON text (desktop thread only).
    std::deque<std::pair<std::string, std::string>> m_pending;
    // The page's event request, held until an event waits, and the event it was last handed.
    WebKitURISchemeRequest* m_event_request = nullptr;
    std::optional<std::string> m_handed;
};

class GtkMainWindow : public qo_platform::Window {
public:
    GtkMainWindow(GtkWidget* window, WebKitWebView* view) : m_window(window), m_view(view) {
        connect();
    }
    ~GtkMainWindow() override {
        for (auto [obj, id] : m_handlers)
            if (G_IS_OBJECT(obj)) g_signal_handler_disconnect(obj, id);
    }

    GtkWindow* gtk() const { return GTK_WINDOW(m_window); }

    /// The page asks to move the window with the pointer (a press in a drag region): the move
    /// starts once the held pointer passes the drag threshold, so that a click or a double
    /// click there stays one.
    void arm_move() { m_move_armed = m_press.button > 0 && m_press.held; }

    /// Maximises the window or gives it back its size. A window manager maximises only a
    /// window that may change its size: the popover may while it is maximised.
    void toggle_maximize() {
        if (m_maximize_after) return;  // already on its way
        if (gtk_window_is_maximized(gtk())) {
            gtk_window_unmaximize(gtk());
            return;
        }
        // The size hints go out with the window's next layout; the request after them.
        gtk_window_get_size(gtk(), &m_restore_w, &m_restore_h);
        gtk_window_set_resizable(gtk(), TRUE);
        GdkFrameClock* clock = gtk_widget_get_frame_clock(m_window);
        if (!clock) return gtk_window_maximize(gtk());
        m_maximize_after =
            g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer self) {
                                 auto* w = static_cast<GtkMainWindow*>(self);
                                 g_signal_handler_disconnect(c, w->m_maximize_after);
                                 w->m_maximize_after = 0;
                                 gtk_window_maximize(w->gtk());
                             }),
                             this);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    }

protected:
    void show_impl() override { gtk_widget_show_all(m_window); }
    void hide_impl() override { gtk_widget_hide(m_window); }
    void focus_impl() override {
        GdkWindow* gw = gtk_widget_get_window(m_window);
        guint32 t = GDK_CURRENT_TIME;
        if (gw && GDK_IS_X11_WINDOW(gw)) t = gdk_x11_get_server_time(gw);
        gtk_window_present_with_time(gtk(), t);
    }
    void set_position_impl(PointI p) override {
        int s = scale();
        gtk_window_move(gtk(), p.x / s, p.y / s);
    }
    void set_always_on_top_impl(bool on) override { gtk_window_set_keep_above(gtk(), on); }
    std::optional<bool> is_visible_impl() const override {
        return gtk_widget_get_visible(m_window) != FALSE;
    }
    std::optional<bool> has_focus_impl() const override {
        return gtk_window_is_active(gtk()) != FALSE;
    }
    std::optional<PointI> outer_position_impl() const override {
        int x = 0, y = 0;
        gtk_window_get_position(gtk(), &x, &y);
        int s = scale();
        return PointI{x * s, y * s};
    }
    std::optional<qo_platform::SizeU> outer_size_impl() const override {
        int w = 0, h = 0;
        gtk_window_get_size(gtk(), &w, &h);
        if (w <= 0 || h <= 0) return std::nullopt;
        auto s = static_cast<std::uint32_t>(scale());
        return qo_platform::SizeU{static_cast<std::uint32_t>(w) * s,
                                  static_cast<std::uint32_t>(h) * s};
    }
    std::optional<double> scale_factor_impl() const override { return double(scale()); }
    std::optional<qo_platform::PointF> cursor_position_impl() const override {
        GdkDisplay* d = gtk_widget_get_display(m_window);
        GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::nullopt;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        int s = scale();
        return qo_platform::PointF{double(x) * s, double(y) * s};
    }
    std::optional<qo_platform::Monitor> monitor_at_impl(PointI p) const override {
        auto list = monitors_impl();
        if (!list) return std::nullopt;
        for (const auto& m : *list) {
            const auto& b = m.bounds;
            if (p.x >= b.position.x && p.y >= b.position.y &&
                p.x < b.position.x + std::int64_t(b.size.width) &&
                p.y < b.position.y + std::int64_t(b.size.height))
                return m;
        }
        return std::nullopt;
    }
    std::optional<std::vector<qo_platform::Monitor>> monitors_impl() const override {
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
            auto rect = [s](const GdkRectangle& r) {
                return qo_platform::RectI{{r.x * s, r.y * s},
                                          {static_cast<std::uint32_t>(r.width * s),
                                           static_cast<std::uint32_t>(r.height * s)}};
            };
            out.push_back({rect(g), rect(w), double(s)});
        }
        return out;
    }
    void set_event_handler_impl(std::function<void(const qo_platform::WindowEvent&)> h) override {
        m_handler = std::move(h);
    }

private:
    int scale() const {
        int s = gtk_widget_get_scale_factor(m_window);
        return s > 0 ? s : 1;
    }

    void fire(qo_platform::WindowEventKind kind, std::vector<std::string> paths = {}) {
        if (!m_handler) return;
        qo_platform::WindowEvent e{kind, std::move(paths)};
        guarded("window event", [&] { m_handler(e); });
    }

    template <class F>
    void on(gpointer obj, const char* signal, F f) {
        m_handlers.push_back({obj, g_signal_connect(obj, signal, G_CALLBACK(f), this)});
    }

    void connect() {
        using K = qo_platform::WindowEventKind;
        on(
            m_window, "focus-in-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                static_cast<GtkMainWindow*>(self)->fire(K::FocusGained);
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
            m_window, "window-state-event",
            +[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                auto* w = static_cast<GtkMainWindow*>(self);
                if (w->m_restore_w > 0 && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
                    !(e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
                    // Back to the popover's own size, fixed again.
                    gtk_window_resize(w->gtk(), w->m_restore_w, w->m_restore_h);
                    gtk_window_set_resizable(w->gtk(), FALSE);
                    w->m_restore_w = 0;
                }
                return FALSE;
            });
        on(
            m_window, "delete-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                static_cast<GtkMainWindow*>(self)->fire(K::CloseRequested);
                return FALSE;
            });
        on(
            m_view, "button-press-event",
            +[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                auto* w = static_cast<GtkMainWindow*>(self);
                if (e->type == GDK_BUTTON_PRESS)
                    w->m_press = {int(e->button), e->x_root, e->y_root, true};
                return FALSE;
            });
        on(
            m_view, "button-release-event",
            +[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                auto* w = static_cast<GtkMainWindow*>(self);
                w->m_press.held = false;
                w->m_move_armed = false;
                return FALSE;
            });
        on(
            m_view, "motion-notify-event",
            +[](GtkWidget* view, GdkEventMotion* e, gpointer self) -> gboolean {
                auto* w = static_cast<GtkMainWindow*>(self);
                if (!w->m_move_armed) return FALSE;
                int threshold = 8;
                g_object_get(gtk_widget_get_settings(view), "gtk-dnd-drag-threshold", &threshold,
                             nullptr);
                const auto& p = w->m_press;
                if (std::abs(e->x_root - p.x_root) < threshold &&
                    std::abs(e->y_root - p.y_root) < threshold)
                    return FALSE;
                w->m_move_armed = false;
                gtk_window_begin_move_drag(w->gtk(), p.button, int(p.x_root), int(p.y_root),
                                           e->time);
                return TRUE;
            });

        // Files dropped on the window go to the application, never to the page.
        gtk_drag_dest_unset(GTK_WIDGET(m_view));
        static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
        gtk_drag_dest_set(m_window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
        on(
            m_window, "drag-motion",
            +[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
                auto* w = static_cast<GtkMainWindow*>(self);
                if (!w->m_hovering) {
                    w->m_hovering = true;
                    w->fire(K::DragEnter);
                } else {
                    w->fire(K::DragOver);
                }
                return FALSE;
            });
        on(
            m_window, "drag-leave", +[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                // GTK sends a leave before every drop too; only a leave without a drop counts.
                g_timeout_add(
                    100,
                    +[](gpointer s) -> gboolean {
                        auto* w = static_cast<GtkMainWindow*>(s);
                        if (w->m_hovering && !w->m_dropping) {
                            w->m_hovering = false;
                            w->fire(K::DragLeave);
                        }
                        return G_SOURCE_REMOVE;
                    },
                    self);
            });
        on(
            m_window, "drag-drop",
            +[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
                static_cast<GtkMainWindow*>(self)->m_dropping = true;
                return FALSE;
            });
        on(
            m_window, "drag-data-received",
            +[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                gpointer self) {
                auto* w = static_cast<GtkMainWindow*>(self);
                std::vector<std::string> paths;
                if (gchar** uris = gtk_selection_data_get_uris(data)) {
                    for (gchar** u = uris; *u; ++u) {
                        if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
                            paths.emplace_back(p);
                            g_free(p);
                        }
                    }
                    g_strfreev(uris);
                }
                w->m_hovering = false;
                w->m_dropping = false;
                w->fire(K::Dropped, std::move(paths));
            });
        // WebKitGTK gives a paste event no files; the window hands the page the clipboard's
        // picture or copied files in one of its own, and else pastes as WebKit does.
        on(
            m_view, "key-press-event", +[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
                const bool paste = ((e->keyval == GDK_KEY_v || e->keyval == GDK_KEY_V) &&
                                    mods == GDK_CONTROL_MASK) ||
                                   (e->keyval == GDK_KEY_Insert && mods == GDK_SHIFT_MASK);
                if (!paste) return FALSE;
                static_cast<GtkMainWindow*>(self)->paste();
                return TRUE;
            });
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
            m_window, "destroy", +[](GtkWidget*, gpointer self) {
                static_cast<GtkMainWindow*>(self)->fire(K::Destroyed);
            });
    }

    /// A file for the page's paste event: its name, type and contents.
    struct PastedFile {
        std::string name, type, data;
    };

    void paste() {
        GtkClipboard* cb = gtk_widget_get_clipboard(GTK_WIDGET(m_view), GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_request_targets(
            cb,
            +[](GtkClipboard* cb, GdkAtom* targets, gint n, gpointer self) {
                auto* w = static_cast<GtkMainWindow*>(self);
                if (targets && gtk_targets_include_image(targets, n, FALSE))
                    gtk_clipboard_request_image(
                        cb,
                        +[](GtkClipboard*, GdkPixbuf* image, gpointer s) {
                            static_cast<GtkMainWindow*>(s)->paste_image(image);
                        },
                        self);
                else if (targets && gtk_targets_include_uri(targets, n))
                    gtk_clipboard_request_uris(
                        cb,
                        +[](GtkClipboard*, gchar** uris, gpointer s) {
                            static_cast<GtkMainWindow*>(s)->paste_uris(uris);
                        },
                        self);
                else
                    w->paste_as_webkit();
            },
            this);
    }

    void paste_as_webkit() {
        webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
    }

    void paste_image(GdkPixbuf* image) {
        gchar* png = nullptr;
        gsize size = 0;
        if (!image || !gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr))
            return paste_as_webkit();
        // Named as a browser names a pasted screenshot; the page gives it its dated name.
        std::vector<PastedFile> files{{"image.png", "image/png", std::string(png, size)}};
        g_free(png);
        paste_files(std::move(files));
    }

    void paste_uris(gchar** uris) {
        // Pasted files are read whole, as a browser reads them; one larger than the page could
        // stage goes the way of a dropped file, which says why it is not taken.
        constexpr goffset most_read = 100 * 1024 * 1024;
        std::vector<PastedFile> files;
        std::vector<std::string> large;
        for (gchar** u = uris; u && *u; ++u) {
            gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
            if (!path) continue;
            GStatBuf st;
            if (g_stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
                gchar* data = nullptr;
                gsize size = 0;
                if (st.st_size > most_read) {
                    large.emplace_back(path);
                } else if (g_file_get_contents(path, &data, &size, nullptr)) {
                    gchar* base = g_path_get_basename(path);
                    gchar* guess =
                        g_content_type_guess(base, reinterpret_cast<guchar*>(data), size, nullptr);
                    gchar* mime = guess ? g_content_type_get_mime_type(guess) : nullptr;
                    files.push_back(
                        {base, mime ? mime : "application/octet-stream", std::string(data, size)});
                    g_free(mime);
                    g_free(guess);
                    g_free(base);
                    g_free(data);
                }
            }
            g_free(path);
        }
        if (!large.empty()) fire(qo_platform::WindowEventKind::Dropped, std::move(large));
        if (files.empty()) {
            if (large.empty()) paste_as_webkit();
            return;
        }
        paste_files(std::move(files));
    }

    /// A paste event with `files` at the page's focused element; WebKit's own paste when the
    /// page does not take it.
    void paste_files(std::vector<PastedFile> files) {
        // One JSON text: the script's arguments take plain values only.
        auto list = nlohmann::json::array();
        for (const auto& f : files) {
            gchar* b64 =
                g_base64_encode(reinterpret_cast<const guchar*>(f.data.data()), f.data.size());
            list.push_back(nlohmann::json::array({f.name, f.type, b64}));
            g_free(b64);
        }
        const std::string text =
            list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "files", "s", text.c_str());
        GVariant* values = g_variant_ref_sink(g_variant_dict_end(&args));
        static constexpr const char* script = R"(
            const transfer = new DataTransfer();
            for (const [name, type, data] of JSON.parse(files)) {
                const text = atob(data);
                const bytes = new Uint8Array(text.length);
                for (let k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k);
                transfer.items.add(new File([bytes], name, { type }));
            }
            const event = new ClipboardEvent("paste",
                { clipboardData: transfer, bubbles: true, cancelable: true });
            return !(document.activeElement ?? document.body).dispatchEvent(event);)";
        webkit_web_view_call_async_javascript_function(
            m_view, script, -1, values, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer self) {
                GError* err = nullptr;
                JSCValue* taken = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(view), result, &err);
                if (err) {
                    platform_warn(std::string("a paste failed in the page: ") + err->message);
                    g_error_free(err);
                }
                if (!taken || !jsc_value_to_boolean(taken))
                    static_cast<GtkMainWindow*>(self)->paste_as_webkit();
                if (taken) g_object_unref(taken);
            },
            this);
        g_variant_unref(values);
    }

    // The last button press on the page and whether it is still held.
    struct Press {
        int button = 0;
        double x_root = 0, y_root = 0;
        bool held = false;
    } m_press;
    bool m_move_armed = false;
    gulong m_maximize_after = 0;
    int m_restore_w = 0, m_restore_h = 0;  // the size to go back to from maximised

    GtkWidget* m_window;
    WebKitWebView* m_view;
    std::function<void(const qo_platform::WindowEvent&)> m_handler;
    std::vector<std::pair<gpointer, gulong>> m_handlers;
    int m_last_x = INT32_MIN, m_last_y = INT32_MIN, m_last_w = -1, m_last_h = -1;
    bool m_hovering = false;
    bool m_dropping = false;
};

WebKitHost::~WebKitHost() {
    drop_event_request();
    m_window.reset();
    if (m_app) g_object_unref(m_app);
}

int WebKitHost::run_impl(const qo_platform::HostConfig& config,
                         std::function<qo_platform::Status()> on_ready,
                         std::function<void()> on_second_instance) {
    m_config = config;
    m_on_ready = std::move(on_ready);
    m_on_second = std::move(on_second_instance);
    // Placement, keep-above and focus-loss hiding need X11; other back ends still run.
    gdk_set_allowed_backends("x11,*");
    m_app = gtk_application_new(m_config.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(m_app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(m_app, "activate", G_CALLBACK(on_activate), this);
    // SIGTERM ends the program as its Quit does, not in the middle of a store write.
    const guint on_term = g_unix_signal_add(
        SIGTERM,
        [](gpointer self) -> gboolean {
            static_cast<WebKitHost*>(self)->exit_impl(0);
            return G_SOURCE_CONTINUE;
        },
        this);
    int status = g_application_run(G_APPLICATION(m_app), 0, nullptr);
    g_source_remove(on_term);
    if (m_failure) return 1;
    return status != 0 ? status : m_exit_code.load();
}

void WebKitHost::on_startup(GApplication* app, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    guarded("startup", [&] {
        GdkDisplay* d = gdk_display_get_default();
        if (d && !GDK_IS_X11_DISPLAY(d))
            platform_warn("the display is not X11: window placement and focus may differ");
        g_application_hold(app);
        h->build_window();
        auto st = h->m_on_ready ? h->m_on_ready() : qo_platform::Status{};
        if (!st.ok()) {
            h->m_failure = st.error();
            g_application_quit(app);
            return;
        }
        h->m_ready = true;
    });
}

void WebKitHost::on_activate(GApplication*, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    // The first activation is the start itself; each later one is a second launch.
    if (!h->m_activated) {
        h->m_activated = true;
        return;
    }
    if (h->m_ready && h->m_on_second) guarded("second instance", h->m_on_second);
}

void WebKitHost::build_window() {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();

    // The page's text in the desktop's font by its installed name: the engine looks a generic
    // name such as system-ui up among dozens of families for each new size and weight.
    if (const auto style = desktop_font_style(desktop_font_family()); !style.empty()) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(ucm, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    m_view = new_page_view(serve, this, serve_channel, ucm, m_config.developer_tools, g_automation);
    g_object_unref(ucm);
    // A new document asks for its events afresh; the request of the one it replaces is dead.
    g_signal_connect(m_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_STARTED) return;
                         auto* h = static_cast<WebKitHost*>(self);
                         h->drop_event_request();
                         h->m_handed.reset();
                     }),
                     this);
    webkit_settings_set_user_agent(webkit_web_view_get_settings(m_view),
                                   linux_user_agent(m_config.version).c_str());
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(m_view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                         platform_warn("the page's process ended; reloading the page");
                         webkit_web_view_reload(v);
                     }),
                     nullptr);
    if (!m_config.developer_tools)
        g_signal_connect(
            m_view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                           gpointer) -> gboolean { return TRUE; }),
            nullptr);

    GtkWidget* win =
        new_popover_window(m_view, m_config.title, int(m_config.width), int(m_config.height));
    gtk_application_add_window(m_app, GTK_WINDOW(win));
    gtk_widget_realize(win);
    m_window = std::make_unique<GtkMainWindow>(win, m_view);
    webkit_web_view_load_uri(m_view, (std::string(origin) + m_config.start_page).c_str());
}

void WebKitHost::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    std::string path = webkit_uri_scheme_request_get_path(request)
                           ? webkit_uri_scheme_request_get_path(request)
                           : "/";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<qo_platform::Asset> asset;
    if (is_app_uri(uri) && h->m_config.assets) {
        if (path.empty() || path == "/") path = "/index.html";
        asset = h->m_config.assets(path);
    }
    if (!asset) return fail_request(request, G_IO_ERROR_NOT_FOUND, "not found: " + path);
    const char* mime = asset->mime.c_str();
    if (g_str_has_prefix(mime, "text/html"))
        finish_request(request, std::move(asset->bytes), mime,
                       {{"Content-Type", mime},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", h->m_config.content_security_policy.c_str()}});
    else
        finish_request(request, std::move(asset->bytes), mime,
                       {{"Content-Type", mime}, {"X-Content-Type-Options", "nosniff"}});
}

gboolean WebKitHost::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        if (!is_app_uri(webkit_uri_request_get_uri(req))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

std::optional<std::string> WebKitHost::shell_command(const std::string& key,
                                                     const nlohmann::json& args) {
    if (key == "plugin:app|version") return json_text(m_config.version);
    if (key == "plugin:event|listen") return std::to_string(m_next_listener++);
    if (key == "plugin:event|unlisten") return "null";
    if (key == "plugin:window|start_dragging") {
        m_window->arm_move();
        return "null";
    }
    if (key == "plugin:window|internal_toggle_maximize") {
        m_window->toggle_maximize();
        return "null";
    }
    (void)args;
    return std::nullopt;
}

namespace {

// The body of a channel request: the page's text, held in memory by the engine.
std::string request_body(WebKitURISchemeRequest* request) {
    std::string out;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return out;
    std::array<char, 16384> chunk{};
    for (;;) {
        const gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr);
        if (n <= 0) break;
        out.append(chunk.data(), std::size_t(n));
    }
    g_object_unref(body);
    return out;
}

// Answers a channel request with `text`, for the page's origin only.
void answer_request(WebKitURISchemeRequest* request, std::string text) {
    finish_request(request, std::move(text), "application/json",
                   {{"Content-Type", "application/json; charset=utf-8"},
                    {"Access-Control-Allow-Origin", page_request_origin},
                    {"Cache-Control", "no-store"}});
}

void refuse_request(WebKitURISchemeRequest* request, const char* why) {
    fail_request(request, G_IO_ERROR_PERMISSION_DENIED, why);
}

// The request comes from a document of the page's origin.
bool from_page_origin(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* from = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return from && std::string_view(from) == page_request_origin;
}

using HeldRequest = std::shared_ptr<WebKitURISchemeRequest>;

HeldRequest hold_request(WebKitURISchemeRequest* request) {
    return HeldRequest(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
}

}  // namespace

void WebKitHost::serve_channel(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST")
        return refuse_request(request, "the channel takes POST requests only");
    if (!h->m_view || webkit_uri_scheme_request_get_web_view(request) != h->m_view)
        return refuse_request(request, "not the application's window");
    const char* at = webkit_uri_scheme_request_get_path(request);
    const std::string_view path = at ? at : "";
    // The application's own page: its document in the view and the request's origin.
    const bool local = is_app_uri(webkit_web_view_get_uri(h->m_view)) && from_page_origin(request);
    const std::string body = request_body(request);
    guarded("page request", [&] {
        if (path == "/call") return h->on_call(request, body, local);
        if (path == "/shell") return h->on_shell_request(request, body, local);
        if (path == "/event") {
            if (!local) return refuse_request(request, "events go to the application's page only");
            return h->on_event_request(request, body);
        }
        refuse_request(request, "no such channel");
    });
}

void WebKitHost::on_call(WebKitURISchemeRequest* request, const std::string& body, bool local) {
    // The answer is the text {"ok": value} or {"err": value}, so error values keep their form.
    auto held = hold_request(request);
    auto answer = [held](bool ok, const std::string& payload) {
        answer_request(held.get(), fmt::format("{{\"{}\":{}}}", ok ? "ok" : "err", payload));
    };

    // The arguments go on as the page wrote them: the command reads them strictly.
    auto call = split_posted_call(body);
    if (!call) return answer(false, json_text("malformed call"));
    std::string name = std::move(call->name);
    std::string args = std::move(call->args);

    qo_platform::CallOrigin from{"main", local};
    if (g_str_has_prefix(name.c_str(), "plugin:")) {
        auto parsed_args = nlohmann::json::parse(args, nullptr, false);
        if (!parsed_args.is_object()) parsed_args = nlohmann::json::object();
        auto r = admit_shell_command(name, parsed_args, from);
        return r.ok() ? answer(true, r.value()) : answer(false, json_text(r.error()));
    }
    // Application commands only from the application's own page.
    if (!from.local)
        return answer(false, json_text(fmt::format("Command {} not allowed by ACL", name)));
    std::shared_ptr<qo_platform::CommandHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_commands;
    }
    if (!handler || !*handler) return answer(false, json_text("no command handler"));
    auto once = std::make_shared<std::atomic<bool>>(false);
    (*handler)(name, args, [this, answer, once](qo_core::Result<std::string, std::string> r) {
        if (once->exchange(true)) return;
        bool ok = r.ok();
        std::string payload = ok ? r.value() : r.error();
        dispatch([answer, ok, payload] { answer(ok, payload); });
    });
}

qo_core::Result<std::string, std::string> WebKitHost::admit_shell_command(
    const std::string& key, const nlohmann::json& args, const qo_platform::CallOrigin& from) {
    std::optional<std::string> refusal = fmt::format("Command {} not allowed by ACL", key);
    {
        std::lock_guard lock(m_mutex);
        if (m_gate) refusal = m_gate(key, from);
    }
    if (refusal) return Err{*refusal};
    if (auto r = shell_command(key, args)) return *r;
    return Err{fmt::format("Command {} not allowed by ACL", key)};
}

void WebKitHost::on_shell_request(WebKitURISchemeRequest* request, const std::string& body,
                                  bool local) {
    std::string key = body == "version"          ? "plugin:app|version"
                      : body == "start_dragging" ? "plugin:window|start_dragging"
                      : body == "internal_toggle_maximize"
                          ? "plugin:window|internal_toggle_maximize"
                          : "plugin:" + body;
    auto r = admit_shell_command(key, nlohmann::json::object(), {"main", local});
    answer_request(request, r.ok() ? fmt::format("{{\"ok\":{}}}", r.value())
                                   : fmt::format("{{\"err\":{}}}", json_text(r.error())));
}

void WebKitHost::on_event_request(WebKitURISchemeRequest* request, const std::string& ran) {
    if (m_handed) {
        const std::string name = std::move(*m_handed);
        m_handed.reset();
        if (ran == name && delivery_observer())
            guarded("event delivery", [&] { delivery_observer()(name); });
    }
    drop_event_request();
    m_event_request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    hand_next_event();
}

void WebKitHost::drop_event_request() {
    if (m_event_request) g_object_unref(m_event_request);
    m_event_request = nullptr;
}

void WebKitHost::exit_impl(int code) {
    m_exit_code = code;
    dispatch([this] {
        if (m_app) g_application_quit(G_APPLICATION(m_app));
    });
}

qo_platform::Window* WebKitHost::window_impl(std::string_view label) {
    if (label != "main") return nullptr;
    return m_window.get();
}

void WebKitHost::emit_impl(std::string_view event, std::string payload_json) {
    dispatch([this, name = std::string(event), payload = std::move(payload_json)]() mutable {
        // Until the page asks (it is still loading, or it is busy with the event before), its
        // events wait, in order, a bounded few.
        constexpr std::size_t most_waiting = 64;
        m_pending.emplace_back(std::move(name), std::move(payload));
        if (m_pending.size() > most_waiting) m_pending.pop_front();
        hand_next_event();
    });
}

void WebKitHost::hand_next_event() {
    if (!m_event_request || m_pending.empty()) return;
    auto [name, payload] = std::move(m_pending.front());
    m_pending.pop_front();
    // The name on the first line, the payload's JSON text after it.
    std::string text;
    text.reserve(name.size() + 1 + std::max<std::size_t>(payload.size(), 4));
    text += name;
    text += '\n';
    text += payload.empty() ? std::string_view("null") : std::string_view(payload);
    WebKitURISchemeRequest* request = std::exchange(m_event_request, nullptr);
    m_handed = std::move(name);
    answer_request(request, std::move(text));
    g_object_unref(request);
}

void WebKitHost::run_probe_impl(std::string body,
                                std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    dispatch([this, body = std::move(body), done = std::move(done)]() mutable {
        // The probe runs in the page's process, by the probe extension, and its value comes
        // back as text: no script context in this process.
        if (!m_view || g_probe_folder.empty()) return done(std::nullopt);
        auto finish = +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> d(static_cast<Done*>(data));
            WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            std::optional<std::string> out;
            GVariant* value = reply ? webkit_user_message_get_parameters(reply) : nullptr;
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(bs)"))) {
                gboolean ran = FALSE;
                const gchar* json = nullptr;
                g_variant_get(value, "(b&s)", &ran, &json);
                if (ran) out = json;
            }
            if (reply) g_object_unref(reply);
            guarded("probe", [&] { (*d)(std::move(out)); });
        };
        WebKitUserMessage* message =
            webkit_user_message_new("probe", g_variant_new_string(body.c_str()));
        webkit_web_view_send_message_to_page(m_view, message, nullptr, finish,
                                             new Done(std::move(done)));
    });
}

constexpr double memory_poll_seconds = 300;

struct EngineOption {
    const char* name;
    const char* value;
};

constexpr std::array page_engine_options{
    // A page drawn once per poll runs well enough in the engine's interpreter; the compilers'
    // code, caches and profiles cost the page's process over 10 MB.
    EngineOption{"JSC_useJIT", "false"},
    // The interpreter's code for the page's functions is kept: the engine drops code older than
    // a few seconds at each collection, and the first show after a quiet while made it again,
    // about 60 ms more before the list was drawn.
    EngineOption{"JSC_forceCodeBlockLiveness", "true"},
};

// Which options this process set (a value the user set is left alone and passed on).
std::array<std::atomic<bool>, page_engine_options.size()> g_engine_option_set{};

// The view a WebDriver session drives: the page's own, never a new one.
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    platform_warn("a WebDriver session drives the page");
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

void allow_page_automation() {
    g_automation = true;
}

void allow_page_probes(const std::string& folder) {
    g_probe_folder = folder;
}

void set_page_engine_options() {
    for (std::size_t i = 0; i < page_engine_options.size(); ++i) {
        const auto& option = page_engine_options[i];
        if (std::getenv(option.name) != nullptr) continue;
        setenv(option.name, option.value, 1);
        g_engine_option_set[i] = true;
    }
}

void drop_page_engine_options(GAppLaunchContext* context) {
    for (std::size_t i = 0; i < page_engine_options.size(); ++i)
        if (g_engine_option_set[i])
            g_app_launch_context_unsetenv(context, page_engine_options[i].name);
}

WebKitWebView* new_page_view(WebKitURISchemeRequestCallback serve, gpointer serve_data,
                             WebKitURISchemeRequestCallback serve_channel,
                             WebKitUserContentManager* ucm, bool developer_tools, bool automation) {
    // The page's process measures its own memory (a walk of all its mappings) at each poll of
    // the memory pressure settings, every 30 s by default; a page of a few dozen MB is looked at
    // every 5 minutes.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, memory_poll_seconds);
    auto* ctx = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // One local page that never navigates: the smallest memory caches, no back-forward cache.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page's language follows the same variables as the program's own texts; WebKit alone
    // would take LC_MESSAGES, which falls back to English where that locale isn't installed.
    if (auto tag = language_tag_from_env(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                         std::getenv("LC_MESSAGES"), std::getenv("LANG"))) {
        const gchar* languages[] = {tag->c_str(), nullptr};
        webkit_web_context_set_preferred_languages(ctx, languages);
    }
    webkit_web_context_register_uri_scheme(ctx, page_scheme, serve, serve_data, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, page_scheme);
    if (serve_channel) {
        webkit_web_context_register_uri_scheme(ctx, channel_scheme, serve_channel, serve_data,
                                               nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(sec, channel_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, channel_scheme);
    }
    if (!g_probe_folder.empty())
        webkit_web_context_set_web_extensions_directory(ctx, g_probe_folder.c_str());
    webkit_web_context_set_automation_allowed(ctx, automation);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                              "user-content-manager", ucm,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation)
        g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), view);
    g_object_unref(ctx);
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(s, developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, developer_tools);
    webkit_settings_set_enable_page_cache(s, FALSE);
    // Features the page never uses.
    webkit_settings_set_enable_webgl(s, FALSE);
    webkit_settings_set_enable_webaudio(s, FALSE);
    webkit_settings_set_enable_media(s, FALSE);
    webkit_settings_set_enable_media_stream(s, FALSE);
    webkit_settings_set_enable_mediasource(s, FALSE);
    webkit_settings_set_enable_encrypted_media(s, FALSE);
    webkit_settings_set_enable_webrtc(s, FALSE);
    webkit_settings_set_enable_site_specific_quirks(s, FALSE);
    // A short list in a small window draws well enough without the GPU compositor, which
    // keeps a GL context and a thread of its own in the page's process.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

GtkWidget* new_popover_window(WebKitWebView* view, const std::string& title, int width,
                              int height) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(win), TRUE);
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
        rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    return win;
}

std::unique_ptr<qo_platform::WebHost> make_webkit_host() {
    // Made with the platform, before the application starts its threads.
    set_page_engine_options();
    return std::make_unique<WebKitHost>();
}

}  // namespace qo_platform_linux
