// SPDX-License-Identifier: MIT
// The application assembled on the fake platform, with a clock the test sets.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "qo_platform_fake/fake_platform.h"
#include "qo_platform_fake/secret_store_fake.h"
#include "qo_tray_lib/base/definition.h"
#include "qo_tray_lib/shell/app_window.h"
#include "qo_tray_lib/state/app.h"

namespace qo_test {

// Assembles the application on in-memory fakes so that shell and state tests run without a
// desktop. The fakes come before `app` because its initializer hands them over as services. The
// constructor then gives the app its state, records saves in `saves`, reads time from `clock` and
// passes main window events to the shell code. Tests drive it through the fakes, `window()` and
// `advance()`, then look at `saves`, `state()` and `event_names()`. The installed lambdas capture
// `this`, so a fixture must stay where it was built.
struct ShellFixture {
    qo_platform_fake::FakeWebHost host;
    qo_platform_fake::FakeTrayHost tray;
    qo_platform_fake::FakeNotifier notifier;
    qo_platform_fake::FakeOpener opener;
    qo_platform_fake::FakeClipboard clipboard;
    qo_platform_fake::FakeAutostart autostart;
    qo_platform_fake::FakeZoneMarker zone_marker;
    qo_platform_fake::FakeLocale locale;
    qo_platform_fake::FakePaths paths;
    qo_platform_fake::FakeDispatcher dispatcher;
    qo_platform_fake::FakeCredentialStore credentials;
    qo_platform_fake::FakeAppEntry app_entry;
    qo_tray_lib::app::App app{
        qo_tray_lib::app::Services{host, tray, notifier, opener, clipboard, autostart, zone_marker,
                                   locale, paths, dispatcher, credentials, app_entry},
        qo_tray_lib::definition::build_app_definition()};
    std::vector<qo_tray_lib::state::StoreData> saves;
    // A fixed start keeps results independent of the real time; only a test moves it on.
    std::chrono::system_clock::time_point clock{std::chrono::seconds(1'700'000'000)};

    explicit ShellFixture(
        qo_tray_lib::state::StoreData tray_state = qo_tray_lib::state::store_data_default()) {
        app.manage(std::make_unique<qo_tray_lib::app::AppState>("store.json", "shared",
                                                                std::move(tray_state)));
        // The path is ignored and a copy of the data is kept for each save, so a test can compare
        // successive saves.
        app.save_store = [this](const std::filesystem::path&,
                                const qo_tray_lib::state::StoreData& t) {
            saves.push_back(t);
            return qo_core::store::FsStatus{};
        };
        app.now = [this] { return clock; };
        window().set_event_handler([this](const qo_platform::WindowEvent& e) {
            qo_tray_lib::shell::on_main_window_event(app, e);
        });
    }

    qo_platform_fake::FakeWindow& window() { return *host.main_window; }
    qo_tray_lib::app::AppState& state() { return *app.state(); }
    void advance(std::chrono::milliseconds d) { clock += d; }

    /// The names of the events sent so far, in order.
    std::vector<std::string> event_names() const {
        std::vector<std::string> out;
        for (const auto& e : host.events()) out.push_back(e.name);
        return out;
    }
};

/// One 1920×1080 monitor at scale 1 with a 40-pixel taskbar at the bottom.
inline qo_platform::Monitor full_hd(double scale = 1.0) {
    // Fractions are cut off, not rounded. At scale 1.5 the monitor is 2880×1620 and its work area
    // 2880×1560, so the taskbar takes 60 pixels.
    auto px = [scale](double v) { return static_cast<std::uint32_t>(v * scale); };
    return {{{0, 0}, {px(1920), px(1080)}}, {{0, 0}, {px(1920), px(1040)}}, scale};
}

}  // namespace qo_test
