// SPDX-License-Identifier: MIT
#include "qo_platform_linux/linux_platform.h"

#include <cstdio>
#include <mutex>

#include "qo_platform_linux/glib_util.h"

namespace qo_platform_linux {

// Gathers the Linux backings behind one object that owns them and hands out references, and routes
// warnings to one log. make_linux_platform installs on_glib_log as GLib's default handler before
// it builds Platform, so that messages raised while the backings are constructed already pass
// through platform_warn. platform_warn gives its text to the sink from set_warning_sink, or writes
// it to stderr while no sink is set.
std::unique_ptr<qo_platform::Dispatcher> make_glib_dispatcher();
std::unique_ptr<qo_platform::WebHost> make_webkit_host();
std::unique_ptr<qo_platform::TrayHost> make_sni_tray_host();
std::unique_ptr<qo_platform::Notifier> make_libnotify_notifier(const std::string& app_name,
                                                               const std::string& desktop_id);
std::unique_ptr<qo_platform::Clipboard> make_gtk_clipboard(qo_platform::Dispatcher& d);

namespace {

// Guards g_sink, which may be replaced on one thread while another warns. It is not held while the
// sink runs.
std::mutex g_sink_mutex;
std::function<void(const std::string&)> g_sink;

// GLib's warnings from our backings and the libraries under them reach the application's log.
void on_glib_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    // The level is a bit mask that can also carry flags such as the fatal one, so it is tested by
    // bits and not compared. Messages, warnings and errors pass.
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) return;
    std::string text = domain ? std::string(domain) + ": " : std::string();
    text += message ? message : "";
    platform_warn(text);
}

class Platform : public LinuxPlatform {
public:
    Platform(const std::string& app_name, const std::string& app_id)
        : m_dispatcher(make_glib_dispatcher()),
          m_host(make_webkit_host()),
          m_tray(make_sni_tray_host()),
          m_notifier(make_libnotify_notifier(app_name, app_id)),
          m_app_entry(make_xdg_app_entry()),
          m_opener(make_gio_opener()),
          m_clipboard(make_gtk_clipboard(*m_dispatcher)),
          m_autostart(make_xdg_autostart()),
          m_zone(make_xattr_zone_marker()),
          m_locale(make_env_locale()),
          m_paths(make_xdg_paths()),
          m_credentials(make_libsecret_store()) {}

    qo_platform::WebHost& web_host() override { return *m_host; }
    qo_platform::TrayHost& tray_host() override { return *m_tray; }
    qo_platform::Notifier& notifier() override { return *m_notifier; }
    qo_platform::Opener& opener() override { return *m_opener; }
    qo_platform::Clipboard& clipboard() override { return *m_clipboard; }
    qo_platform::Autostart& autostart() override { return *m_autostart; }
    qo_platform::ZoneMarker& zone_marker() override { return *m_zone; }
    qo_platform::Locale& locale() override { return *m_locale; }
    qo_platform::Paths& paths() override { return *m_paths; }
    qo_platform::Dispatcher& dispatcher() override { return *m_dispatcher; }
    qo_platform::CredentialStore& credentials() override { return *m_credentials; }
    qo_platform::AppEntry& app_entry() override { return *m_app_entry; }

private:
    // Members are built in this order and destroyed in reverse. The dispatcher comes first because
    // make_gtk_clipboard takes a reference to it, so it must exist before the clipboard and
    // outlive it. The constructor's list follows the same order.
    std::unique_ptr<qo_platform::Dispatcher> m_dispatcher;
    std::unique_ptr<qo_platform::WebHost> m_host;
    std::unique_ptr<qo_platform::TrayHost> m_tray;
    std::unique_ptr<qo_platform::Notifier> m_notifier;
    std::unique_ptr<qo_platform::AppEntry> m_app_entry;
    std::unique_ptr<qo_platform::Opener> m_opener;
    std::unique_ptr<qo_platform::Clipboard> m_clipboard;
    std::unique_ptr<qo_platform::Autostart> m_autostart;
    std::unique_ptr<qo_platform::ZoneMarker> m_zone;
    std::unique_ptr<qo_platform::Locale> m_locale;
    std::unique_ptr<qo_platform::Paths> m_paths;
    std::unique_ptr<qo_platform::CredentialStore> m_credentials;
};

}  // namespace

void platform_warn(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        // The sink is copied under the lock and called after it is released: std::mutex is not
        // recursive, so a sink that warned again or replaced itself would otherwise deadlock.
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// An empty function brings back the stderr output. A platform_warn that copied the old sink just
// before may still call it after this returns, so what the old sink uses must live a little
// longer.
void set_warning_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

std::unique_ptr<LinuxPlatform> make_linux_platform(const std::string& app_name,
                                                   const std::string& app_id) {
    g_log_set_default_handler(on_glib_log, nullptr);
    return std::make_unique<Platform>(app_name, app_id);
}

}  // namespace qo_platform_linux
