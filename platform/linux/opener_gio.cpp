// SPDX-License-Identifier: MIT
#include <gio/gio.h>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/page_engine.h"

namespace qo_platform_linux {

namespace {

using qo_core::Err;

// Opens URLs, files and folders with the desktop's default applications. Paths become file URIs
// first, and one that cannot is returned as an error; launch_uri then starts the application
// without the engine options this process set for its page. show_in_folder_impl asks the file
// manager over the session bus and falls back to the parent folder, so a failure on the bus is not
// reported to the caller.
qo_platform::Status launch_uri(const std::string& uri) {
    GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    drop_page_engine_options(context.get());
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw)) {
        GErrorPtr err(raw);
        return Err{error_text(err.get())};
    }
    return {};
}

std::string file_uri(const std::filesystem::path& p) {
    char* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = u ? u : "";
    g_free(u);
    return out;
}

class GioOpener : public qo_platform::Opener {
protected:
    qo_platform::Status open_url_impl(const std::string& url) override { return launch_uri(url); }

    qo_platform::Status open_path_impl(const std::filesystem::path& path) override {
        auto uri = file_uri(path);
        if (uri.empty()) return Err{std::string("not a file path: ") + path.string()};
        return launch_uri(uri);
    }

    // The file manager's ShowItems selects the file; without one, the folder is opened.
    qo_platform::Status show_in_folder_impl(const std::filesystem::path& path) override {
        auto uri = file_uri(path);
        if (uri.empty()) return Err{std::string("not a file path: ") + path.string()};
        GError* raw = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr bus_err(raw);
        if (bus) {
            // The null ends the array, as the "^as" format reads it.
            const gchar* uris[] = {uri.c_str(), nullptr};
            // GLib wants a null error pointer on entry; any earlier error belongs to bus_err by
            // now.
            raw = nullptr;
            // Blocks the calling thread for up to 5000 ms while the file manager answers.
            GVariant* r = g_dbus_connection_call_sync(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
            GErrorPtr call_err(raw);
            if (r) {
                g_variant_unref(r);
                return {};
            }
        }
        return open_path_impl(path.parent_path());
    }
};

}  // namespace

std::unique_ptr<qo_platform::Opener> make_gio_opener() {
    return std::make_unique<GioOpener>();
}

}  // namespace qo_platform_linux
