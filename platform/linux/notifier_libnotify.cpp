// SPDX-License-Identifier: MIT
#include <libnotify/notify.h>

#include <mutex>
#include <set>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

void platform_warn(const std::string& text);

namespace {

// Notification bodies may carry markup; ours are plain text.
std::string escape_markup(const std::string& s) {
    char* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = e ? e : "";
    g_free(e);
    return out;
}

class LibnotifyNotifier : public qo_platform::Notifier {
public:
    LibnotifyNotifier(std::string app_name, std::string desktop_id)
        : m_app_name(std::move(app_name)), m_desktop_id(std::move(desktop_id)) {}
    ~LibnotifyNotifier() override {
        std::lock_guard lock(m_mutex);
        for (auto* n : m_open) g_object_unref(n);
        m_open.clear();
        if (m_started && notify_is_initted()) notify_uninit();
    }

protected:
    qo_platform::Status show_impl(const std::string& title, const std::string& body,
                                  std::function<void()> on_click,
                                  const std::string& click_label) override {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            if (!notify_init(m_app_name.c_str()))
                platform_warn("desktop notifications are unavailable");
        }
        if (!notify_is_initted())
            return qo_core::Err{std::string("desktop notifications are unavailable")};
        // The icon and the desktop entry name the application to the notification server.
        NotifyNotification* n =
            notify_notification_new(title.c_str(), escape_markup(body).c_str(),
                                    m_desktop_id.empty() ? nullptr : m_desktop_id.c_str());
        if (!m_desktop_id.empty())
            notify_notification_set_hint_string(n, "desktop-entry", m_desktop_id.c_str());
        if (on_click) {
            // The "default" action is a click on the notification itself; servers that draw
            // it as a button show the label.
            auto* click = new std::function<void()>(std::move(on_click));
            notify_notification_add_action(
                n, "default", click_label.c_str(),
                +[](NotifyNotification*, char*, gpointer data) {
                    guarded("notification click",
                            [&] { (*static_cast<std::function<void()>*>(data))(); });
                },
                click, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        }
        GError* raw = nullptr;
        if (!notify_notification_show(n, &raw)) {
            GErrorPtr err(raw);
            g_object_unref(n);
            return qo_core::Err{error_text(err.get())};
        }
        // Kept until the server closes it, so that a click still finds its action.
        m_open.insert(n);
        g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer self) {
                             static_cast<LibnotifyNotifier*>(self)->forget(closed);
                         }),
                         this);
        return {};
    }

private:
    void forget(NotifyNotification* n) {
        // Released from the main loop once the closing signal is done with it.
        {
            std::lock_guard lock(m_mutex);
            if (!m_open.erase(n)) return;
        }
        g_idle_add(
            +[](gpointer p) -> gboolean {
                g_object_unref(p);
                return G_SOURCE_REMOVE;
            },
            n);
    }

    std::mutex m_mutex;
    std::string m_app_name;
    std::string m_desktop_id;
    std::set<NotifyNotification*> m_open;
    bool m_started = false;
};

}  // namespace

std::unique_ptr<qo_platform::Notifier> make_libnotify_notifier(const std::string& app_name,
                                                               const std::string& desktop_id) {
    return std::make_unique<LibnotifyNotifier>(app_name, desktop_id);
}

}  // namespace qo_platform_linux
