// SPDX-License-Identifier: MIT
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "desktop_run.h"
#include "qo_config/app_info.h"
#include "qo_core/calendar/calendar_downloads.h"
#include "qo_platform_fake/fake_platform.h"
#include "qo_platform_fake/headless.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/lib.h"

namespace {

// The write end of the pipe that the stop signals are reported on.
int g_stop_pipe = -1;

void on_stop_signal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(g_stop_pipe, &byte, 1);
}

// Ends the headless host's loop when a stop signal comes, on a thread of its own. It goes
// before the host: its end wakes the thread if no signal came, and waits for it.
class StopReader {
public:
    StopReader(int read_end, qo_platform_fake::HeadlessWebHost& host)
        : m_thread([read_end, &host] {
              char byte = 0;
              while (read(read_end, &byte, 1) < 0 && errno == EINTR) {
              }
              host.exit(0);
          }) {}
    ~StopReader() {
        on_stop_signal(0);
        m_thread.join();
    }
    StopReader(const StopReader&) = delete;
    StopReader& operator=(const StopReader&) = delete;

private:
    std::thread m_thread;
};

int run_desktop(bool automation) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "%s needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.\n"
                     "Start it from a desktop, or under a virtual display (xvfb-run).\n",
                     qo_config::product_name);
        return 1;
    }
    // A test host's setting: WebKitWebDriver starts the program with it to drive the page.
    if (automation) qo_platform_linux::allow_page_automation();
    return qo_tray_lib::lib::run_on_linux();
}

// The whole back end without a display: fake desktop services, the credentials in a file of
// the data folder, the page and its commands on the loopback bridge. SIGTERM ends it.
int run_headless(std::uint16_t port) {
    // The signals only write to a pipe; a thread of ours reads it and ends the event loop.
    int stop_pipe[2];
    if (pipe(stop_pipe) != 0) {
        std::fputs("can't make the stop pipe\n", stderr);
        return 1;
    }
    g_stop_pipe = stop_pipe[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto paths = qo_platform_linux::make_xdg_paths();
    auto data = paths->data_home();
    if (!data) {
        std::fputs("the user data folder is unknown\n", stderr);
        return 1;
    }
    auto locale = qo_platform_linux::make_env_locale();
    qo_platform_fake::HeadlessWebHost host;
    qo_platform_fake::FakeTrayHost tray;
    qo_platform_fake::FakeNotifier notifier;
    qo_platform_fake::FakeOpener opener;
    qo_platform_fake::FakeClipboard clipboard;
    qo_platform_fake::FakeAutostart autostart;
    qo_platform_fake::FakeZoneMarker zone_marker;
    qo_platform_fake::FakeAppEntry app_entry;
    qo_platform_fake::FileCredentialStore credentials(*data / qo_config::identifier /
                                                      "headless-credentials.json");
    qo_tray_lib::app::Services services{
        host,    tray,   notifier,          opener,      clipboard, autostart, zone_marker,
        *locale, *paths, host.dispatcher(), credentials, app_entry};

    const StopReader stop_reader(stop_pipe[0], host);

    qo_tray_lib::lib::BridgeOptions bridge;
    bridge.port = port;
    bridge.deliver = [&host](std::string name, std::string args, qo_platform::CommandReply reply) {
        host.invoke(std::move(name), std::move(args), std::move(reply));
    };
    bridge.connect_events = [&host](auto sink) { host.event_sink = std::move(sink); };
    return qo_tray_lib::lib::run(services, std::move(bridge));
}

void usage() {
    std::fprintf(stderr,
                 "usage: korvatix-ridi [--automation | --headless --bridge 127.0.0.1:<port> "
                 "[--holiday-service <url>]]\n");
}

// The public-holiday service's base address for a test host: http or https, without the
// trailing slashes (the request paths are joined on with one).
std::optional<std::string> holiday_base(std::string_view url) {
    std::size_t scheme = 0;
    for (std::string_view s : {"http://", "https://"})
        if (url.starts_with(s)) scheme = s.size();
    if (scheme == 0) return std::nullopt;
    while (url.size() > scheme && url.ends_with('/')) url.remove_suffix(1);
    if (url.size() == scheme || url[scheme] == '/') return std::nullopt;
    return std::string(url);
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool automation = false;
    std::optional<std::string> bridge;
    std::optional<std::string> holidays;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--bridge" && i + 1 < argc) {
            bridge = argv[++i];
        } else if (arg == "--automation") {
            automation = true;
        } else if (arg == "--holiday-service" && i + 1 < argc) {
            holidays = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (holidays) {
        // A test host's setting: the desktop program always asks the built-in service.
        if (!headless) {
            std::fputs("--holiday-service works only together with --headless\n", stderr);
            return 2;
        }
        auto base = holiday_base(*holidays);
        if (!base) {
            std::fputs("--holiday-service needs an http or https address\n", stderr);
            return 2;
        }
        qo_core::calendar::set_holiday_service_base(std::move(*base));
    }
    int code = 0;
    if (automation && (headless || bridge)) {
        usage();
        return 2;
    }
    if (headless || bridge) {
        // The bridge is a test host: loopback only, and only without the desktop.
        constexpr std::string_view loopback = "127.0.0.1:";
        if (!headless || !bridge || bridge->rfind(loopback, 0) != 0) {
            usage();
            return 2;
        }
        char* end = nullptr;
        const std::string port_text = bridge->substr(loopback.size());
        const unsigned long port = std::strtoul(port_text.c_str(), &end, 10);
        if (port_text.empty() || *end != '\0' || port > 65535) {
            usage();
            return 2;
        }
        code = run_headless(static_cast<std::uint16_t>(port));
    } else {
        code = run_desktop(automation);
    }
    if (code != 0) std::fprintf(stderr, "error while running %s\n", qo_config::product_name);
    return code;
}
