// SPDX-License-Identifier: MIT
#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qo_core/store/store.h"
#include "qo_platform_linux/desktop_file.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace fs = std::filesystem;
using qo_core::Err;

// Switches start at login on and off by creating or deleting one desktop entry per application
// name in the user's autostart folder. The name is reduced to a file name the same way in each
// operation, so "My App" leads to my-app.desktop whether it is enabled, disabled or queried. No
// state is cached: the file's presence is the answer. The quoting and file-writing helpers also
// serve the code that installs the application's desktop entry.
std::string autostart_file_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
        else if (c == ' ' || c == '-' || c == '_' || c == '.')
            out += '-';
    }
    return out + ".desktop";
}

// A desktop-entry Exec value: the path quoted, with the characters the format reserves escaped.
std::string desktop_exec_quoted(const fs::path& exe) {
    std::string out = "\"";
    for (char c : exe.string()) {
        // Traced for /a$b%: this pass gives "/a\$b%%" with its quotes, and the second pass doubles
        // the backslash to "/a\\$b%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        // A single percent sign would start a field code in an Exec value.
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    // The file format escapes backslashes once more inside string values.
    std::string escaped;
    for (char c : out) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A line break would end the value and let the rest be read as another key, so each one becomes a
// space; a CR LF pair gives two.
std::string desktop_single_line(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

qo_platform::Status write_file_replacing(const fs::path& target, const std::string& bytes) {
    std::error_code ec;
    // Folders that already exist are no error, so this also works for repeated writes.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Err{fmt::format("{}: {}", target.parent_path().string(), ec.message())};
    if (auto st = qo_core::store::store_commit(target, bytes); !st.ok())
        return Err{st.error().text};
    return {};
}

namespace {

class XdgAutostart : public qo_platform::Autostart {
public:
    explicit XdgAutostart(std::optional<fs::path> folder) : m_folder(std::move(folder)) {}

protected:
    qo_platform::Status enable_impl(const std::string& name, const fs::path& exe) override {
        auto dir = folder();
        if (!dir) return Err{std::string("the autostart folder is unknown")};
        return write_file_replacing(
            *dir / autostart_file_name(name),
            "[Desktop Entry]\nType=Application\nName=" + desktop_single_line(name) + "\nExec=" +
                desktop_exec_quoted(exe) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    }

    qo_platform::Status disable_impl(const std::string& name) override {
        auto dir = folder();
        if (!dir) return Err{std::string("the autostart folder is unknown")};
        auto target = *dir / autostart_file_name(name);
        // An entry that is already gone is reported as a failure, because unlink then sets ENOENT.
        if (::unlink(target.c_str()) != 0)
            return Err{fmt::format("{}: {}", target.string(), std::strerror(errno))};
        return {};
    }

    bool is_enabled_impl(const std::string& name) const override {
        auto dir = folder();
        std::error_code ec;
        // The contents are not read, so an entry edited to be inactive still counts as enabled. A
        // lookup error counts as not enabled.
        return dir && fs::exists(*dir / autostart_file_name(name), ec);
    }

private:
    // A folder given at construction is used as it is, while the environment paths get "autostart"
    // appended: HOME=/home/u gives /home/u/.config/autostart. Relative values are skipped.
    std::optional<fs::path> folder() const {
        if (m_folder) return m_folder;
        if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && v[0] == '/')
            return fs::path(v) / "autostart";
        if (const char* home = std::getenv("HOME"); home && home[0] == '/')
            return fs::path(home) / ".config" / "autostart";
        return std::nullopt;
    }

    std::optional<fs::path> m_folder;
};

}  // namespace

std::unique_ptr<qo_platform::Autostart> make_xdg_autostart(std::optional<fs::path> folder) {
    return std::make_unique<XdgAutostart>(std::move(folder));
}

}  // namespace qo_platform_linux
