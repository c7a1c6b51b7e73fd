// SPDX-License-Identifier: MIT
// Measurement only: the desktop benchmark's probes, run in the page's process by the probe
// extension.
#include "qo_platform_linux/web_host_webkitgtk.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

void WebKitHost::run_probe_impl(std::string body,
                                std::function<void(std::optional<std::string>)> done) {
    using Done = std::function<void(std::optional<std::string>)>;
    dispatch([this, body = std::move(body), done = std::move(done)]() mutable {
        // The probe runs in the page's process, by the probe extension, and its value comes
        // back as text: no script context in this process.
        if (!m_view || page_probe_folder().empty()) return done(std::nullopt);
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

}  // namespace qo_platform_linux
