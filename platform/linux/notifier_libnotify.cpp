// SPDX-License-Identifier: MIT
#include <libnotify/notify.h>

#include <mutex>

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
    explicit LibnotifyNotifier(std::string app_name) : m_app_name(std::move(app_name)) {}
    ~LibnotifyNotifier() override {
        if (m_started && notify_is_initted()) notify_uninit();
    }

protected:
    qo_platform::Status show_impl(const std::string& title, const std::string& body) override {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            if (!notify_init(m_app_name.c_str()))
                platform_warn("desktop notifications are unavailable");
        }
        if (!notify_is_initted())
            return qo_core::Err{std::string("desktop notifications are unavailable")};
        GObjectPtr<NotifyNotification> n(
            notify_notification_new(title.c_str(), escape_markup(body).c_str(), nullptr));
        GError* raw = nullptr;
        if (!notify_notification_show(n.get(), &raw)) {
            GErrorPtr err(raw);
            return qo_core::Err{error_text(err.get())};
        }
        return {};
    }

private:
    std::mutex m_mutex;
    std::string m_app_name;
    bool m_started = false;
};

}  // namespace

std::unique_ptr<qo_platform::Notifier> make_libnotify_notifier(const std::string& app_name) {
    return std::make_unique<LibnotifyNotifier>(app_name);
}

}  // namespace qo_platform_linux
