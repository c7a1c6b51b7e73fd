// SPDX-License-Identifier: MIT
// A desktop session of its own for the program under test: a virtual display, a private session
// bus, a small window manager and folders of its own.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace qo_test {

class VirtualDesktop {
public:
    /// Starts Xvfb with one screen (width x height x depth) on a display it takes itself and a
    /// session bus, both writing to `output`; the session's home, XDG folders and runtime folder
    /// are in `dir`.
    VirtualDesktop(const fs::path& dir, const fs::path& output,
                   const std::string& screen = "1280x800x24")
        : m_output(output) {
        // Xvfb takes the first display no other server holds and writes its number once it
        // answers there, so desktops started at once never share one.
        const fs::path taken = dir / "display";
        m_xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                                "-nolisten", "tcp", "-br"},
                       std::map<std::string, std::string>{}, output, taken);
        if (m_xvfb->pid() <= 0) {
            m_failure = "Xvfb is missing (scripts/setup installs it)";
            return;
        }
        std::string number;
        (void)eventually(10s, [&] {
            number = read_file(taken);
            return number.ends_with('\n') || !m_xvfb->running();
        });
        if (!number.ends_with('\n')) {
            m_failure = "Xvfb did not start\n" + read_file(output);
            return;
        }
        number.pop_back();
        m_display = ":" + number;
        // Single instance and the tray talk over the session bus. It starts no services of the
        // machine on demand: the session has only those the test starts.
        const fs::path bus_socket = dir / "bus";
        const std::string bus = "unix:path=" + bus_socket.string();
        const fs::path config = dir / "bus.conf";
        write_file(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                   "Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>" +
                       bus +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                       "</busconfig>\n");
        m_dbus.emplace(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()},
            std::map<std::string, std::string>{}, output);
        if (!eventually(10s, [&] { return fs::exists(bus_socket); })) {
            m_failure = "the session bus did not start\n" + read_file(output);
            return;
        }
        env = {
            {"DISPLAY", m_display},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"HOME", (dir / "home").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_CACHE_HOME", (dir / "cache").string()},
            {"XDG_STATE_HOME", (dir / "state").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"NO_AT_BRIDGE", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        };
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
    }

    /// What did not start, or none when the session is ready.
    const std::optional<std::string>& failure() const { return m_failure; }
    const std::string& display() const { return m_display; }

    /// Starts openbox in the session and gives it half a second; false when it is missing.
    bool start_window_manager() {
        m_wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, env, m_output);
        std::this_thread::sleep_for(500ms);
        return m_wm->pid() > 0;
    }

    /// The session for the programs started in it.
    std::map<std::string, std::string> env;

private:
    fs::path m_output;
    std::string m_display;
    std::optional<std::string> m_failure;
    // Stopped in the reverse order: the window manager, the bus, the display.
    std::optional<Child> m_xvfb;
    std::optional<Child> m_dbus;
    std::optional<Child> m_wm;
};

}  // namespace qo_test
