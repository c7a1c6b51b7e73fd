// SPDX-License-Identifier: MIT
// test-label: gui
// The real program under a virtual display with a small window manager and a private session
// bus without a notification area: the window shows at start, a second launch opens the
// popover, and a screenshot shows the page drawn in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/child_process.h"
#include "platform/screen_capture.h"
#include "platform/virtual_desktop.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qo_test::Child;
using qo_test::Drawn;
using qo_test::eventually;
using qo_test::measure;
using qo_test::screenshot;

TEST(GuiSmoke, WithoutATrayTheWindowShowsAtStartAndASecondLaunchOpensIt) {
    qo_test::TempDir dir;
    const fs::path out = dir / "processes.log";
    const fs::path program = fs::path(QO_BINARY_DIR) / "app" / "korvatix-ridi";
    ASSERT_TRUE(fs::exists(program)) << program;

    qo_test::VirtualDesktop desktop(dir.path(), out);
    ASSERT_FALSE(desktop.failure()) << *desktop.failure();
    const std::string& display = desktop.display();
    const auto& env = desktop.env;
    ASSERT_TRUE(desktop.start_window_manager());

    const fs::path log = dir / "state" / "pl.dravolt.zqtray" / "logs" / "Korvatix Ridi.log";
    const auto started = std::chrono::steady_clock::now();
    Child app({program.string()}, env, out);

    // No notification area here: the window is shown at start, centred on the screen, so the
    // program is seen.
    const fs::path kept = fs::path(QO_BINARY_DIR) / "gui-smoke-popover.xwd";
    Drawn drawn;
    auto window_drawn = [&] {
        auto s = screenshot(display, kept);
        if (!s) return false;
        drawn = measure(*s);
        return drawn.covered > 0;
    };
    ASSERT_TRUE(eventually(30s, window_drawn)) << qo_test::read_file(out);
    // Nothing holds it up (a prompt, a bus call's 25 s time-out); how fast it comes is the
    // start-up benchmark's to measure, and a machine busy with other tests took 13 s.
    EXPECT_LE(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(drawn.left, (1280u - 420) / 2);
    EXPECT_EQ(drawn.top, (800u - 640) / 2);
    EXPECT_TRUE(eventually(30s, [&] {
        return qo_test::read_file(log).find("[WARN] tray: no notification-area host") !=
               std::string::npos;
    })) << qo_test::read_file(log);
    EXPECT_TRUE(fs::exists(dir / "config" / "autostart" / "korvatix-ridi.desktop"));

    // A second launch still opens the popover, centred as at start.
    Child second({program.string()}, env, out);
    EXPECT_EQ(second.wait(30s), std::optional<int>(0)) << qo_test::read_file(out);
    EXPECT_TRUE(app.running());
    bool shown = eventually(30s, [&] {
        // Drawing takes a few frames: wait for the whole window with more than one colour.
        return window_drawn() && drawn.left == (1280u - 420) / 2 && drawn.top == (800u - 640) / 2 &&
               drawn.right - drawn.left == 420 && drawn.bottom - drawn.top == 640 &&
               drawn.colours >= 3;
    });
    // The window is 420 by 640 without a frame, and the page in it is drawn: not one flat colour.
    EXPECT_TRUE(shown) << "drawn " << drawn.right - drawn.left << "x" << drawn.bottom - drawn.top
                       << " at " << drawn.left << "," << drawn.top << " with " << drawn.colours
                       << " colours\n"
                       << qo_test::read_file(out);
}

}  // namespace
