// SPDX-License-Identifier: MIT
// The application on GTK 3 and WebKitGTK 4.1: single instance through GtkApplication and the
// window `main` with the page in it, started and ended with the application.
#include "qo_platform_linux/web_host_webkitgtk.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
// Xlib defines these as macros; they clash with our names.
#undef Status
#undef None
#include <fmt/format.h>
#include <signal.h>
#include <sys/utsname.h>

#include "qo_platform_linux/desktop_font.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/main_window_gtk.h"
#include "qo_platform_linux/page_engine.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

namespace {

// Set only by the program's test option; see `allow_page_automation`.
std::atomic<bool> g_automation{false};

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

}  // namespace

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
    webkit_web_view_load_uri(m_view, (std::string(page_origin) + m_config.start_page).c_str());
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

void allow_page_automation() {
    g_automation = true;
}

std::unique_ptr<qo_platform::WebHost> make_webkit_host() {
    // Made with the platform, before the application starts its threads.
    set_page_engine_options();
    return std::make_unique<WebKitHost>();
}

}  // namespace qo_platform_linux
