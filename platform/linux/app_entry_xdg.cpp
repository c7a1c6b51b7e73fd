// SPDX-License-Identifier: MIT
// The application's desktop entry and icon in the user's data folder, as launchers and
// notification servers look them up by the application's identifier.
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cctype>
#include <cstdlib>

#include "qo_platform_linux/desktop_file.h"
#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace fs = std::filesystem;
using qo_core::Err;

namespace {

// Installs the application for the current user by writing a PNG icon and then a desktop entry
// under the data folder. The folder, the identifier and the picture are all checked before the
// first write, so a bad spec leaves the disk untouched. Both files are named after the identifier,
// and the entry's Icon key repeats it so that the theme lookup finds the picture. The only state
// is an optional folder fixed at construction; without it the environment is read on each install.
qo_platform::Result<std::string> png_of(const qo_platform::RgbaImage& img) {
    if (!img.width || img.rgba.size() != std::size_t(img.width) * img.height * 4)
        return Err{std::string("the icon has no picture")};
    // The pixbuf borrows the pixels without copying them, so img must outlive it. The row stride
    // is width * 4 because the rows carry no padding.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                          8, int(img.width), int(img.height),
                                                          int(img.width * 4), nullptr, nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw, nullptr)) {
        GErrorPtr err(raw);
        return Err{"the icon: " + error_text(err.get())};
    }
    // PNG data contains zero bytes, so the length has to be passed along.
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// An identifier becomes a file name as it is, so it may hold only the characters of one.
bool plain_id(const std::string& id) {
    // Refusing a leading dot rules out hidden files and "..".
    if (id.empty() || id.front() == '.') return false;
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

class XdgAppEntry : public qo_platform::AppEntry {
public:
    explicit XdgAppEntry(std::optional<fs::path> data_home) : m_data_home(std::move(data_home)) {}

protected:
    qo_platform::Status install_impl(const qo_platform::AppEntrySpec& spec) override {
        auto home = data_home();
        if (!home) return Err{std::string("the user data folder is unknown")};
        if (!plain_id(spec.id))
            return Err{fmt::format("not an application identifier: {}", spec.id)};
        auto png = png_of(spec.icon);
        if (!png.ok()) return Err{png.error()};
        // Only the width names the folder: 48 gives "48x48".
        const auto size = fmt::format("{0}x{0}", spec.icon.width);
        // The icon goes first, so a failed write here leaves no new entry pointing at a missing
        // picture.
        if (auto st = write_file_replacing(
                *home / "icons" / "hicolor" / size / "apps" / (spec.id + ".png"), png.value());
            !st.ok())
            return st;
        return write_file_replacing(
            *home / "applications" / (spec.id + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + desktop_single_line(spec.name) +
                "\nExec=" + desktop_exec_quoted(spec.executable) + "\nIcon=" + spec.id +
                "\nTerminal=false\nStartupNotify=false\nX-GNOME-UsesNotifications=true\n");
    }

private:
    std::optional<fs::path> data_home() const {
        if (m_data_home) return m_data_home;
        // A relative or empty value is ignored, and HOME is tried next.
        if (const char* v = std::getenv("XDG_DATA_HOME"); v && v[0] == '/') return fs::path(v);
        if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            return fs::path(home) / ".local" / "share";
        return std::nullopt;
    }

    std::optional<fs::path> m_data_home;
};

}  // namespace

std::unique_ptr<qo_platform::AppEntry> make_xdg_app_entry(std::optional<fs::path> data_home) {
    return std::make_unique<XdgAppEntry>(std::move(data_home));
}

}  // namespace qo_platform_linux
