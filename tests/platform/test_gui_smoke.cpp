// SPDX-License-Identifier: MIT
// test-label: gui
// The real program under a virtual display with a small window manager and a private session
// bus: a second launch opens the popover, and a screenshot shows the page drawn in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/child_process.h"
#include "platform/virtual_desktop.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qo_test::Child;
using qo_test::eventually;

/// The screen as 0xRRGGBB pixels, read from the window dump of the root window.
struct Screen {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> px;
};

std::optional<Screen> screenshot(const std::string& display, const fs::path& keep) {
    std::string cmd = "xwd -root -silent -display " + display;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
    if (pclose(p) != 0 || data.size() < 100) return std::nullopt;
    std::ofstream(keep, std::ios::binary) << data;
    auto be = [&](size_t field) {
        auto* b = reinterpret_cast<const unsigned char*>(data.data()) + field * 4;
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
               b[3];
    };
    std::uint32_t header = be(0), width = be(4), height = be(5), byte_order = be(7),
                  bpp = be(11), bpl = be(12), ncolors = be(19);
    // Depth 24 comes as 3 or 4 bytes a pixel, each line padded to `bpl` bytes.
    std::uint32_t step = bpp / 8;
    if ((bpp != 24 && bpp != 32) || bpl < width * step) return std::nullopt;
    size_t off = header + size_t(ncolors) * 12;
    if (data.size() < off + size_t(bpl) * height) return std::nullopt;
    Screen s{width, height, {}};
    s.px.reserve(size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* b = reinterpret_cast<const unsigned char*>(data.data()) + off +
                      size_t(y) * bpl + size_t(x) * step;
            std::uint32_t v = 0;
            if (byte_order == 0)  // least significant byte first
                v = b[0] | b[1] << 8 | b[2] << 16;
            else
                v = step == 4 ? (b[1] << 16 | b[2] << 8 | b[3]) : (b[0] << 16 | b[1] << 8 | b[2]);
            s.px.push_back(v & 0xffffff);
        }
    return s;
}

struct Drawn {
    std::size_t covered = 0;  ///< pixels that are not the black background
    std::size_t colours = 0;
    std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
};

Drawn measure(const Screen& s) {
    Drawn d;
    std::set<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            auto v = s.px[size_t(y) * s.width + x];
            if (v == 0) continue;
            ++d.covered;
            if (colours.size() < 1000) colours.insert(v);
            d.left = std::min(d.left, x);
            d.top = std::min(d.top, y);
            d.right = std::max(d.right, x + 1);
            d.bottom = std::max(d.bottom, y + 1);
        }
    d.colours = colours.size();
    return d;
}

TEST(GuiSmoke, ASecondLaunchShowsThePopoverWithThePageDrawn) {
    qo_test::TempDir dir;
    const fs::path out = dir / "processes.log";
    const fs::path program = fs::path(QO_BINARY_DIR) / "app" / "korvatix-ridi";
    ASSERT_TRUE(fs::exists(program)) << program;

    qo_test::VirtualDesktop desktop(dir.path(), out, 91);
    ASSERT_FALSE(desktop.failure()) << *desktop.failure();
    const std::string& display = desktop.display();
    const auto& env = desktop.env;
    ASSERT_TRUE(desktop.start_window_manager());

    const fs::path log = dir / "state" / "pl.dravolt.zqtray" / "logs" / "Korvatix Ridi.log";
    Child app({program.string()}, env, out);
    ASSERT_TRUE(eventually(60s, [&] {
        return qo_test::read_file(log).find("observers registered") != std::string::npos;
    })) << qo_test::read_file(out);
    // No tray host here: the program says so and goes on.
    EXPECT_TRUE(eventually(10s, [&] {
        return qo_test::read_file(log).find("[WARN] tray: no notification-area host") !=
               std::string::npos;
    })) << qo_test::read_file(log);
    EXPECT_TRUE(fs::exists(dir / "config" / "autostart" / "korvatix-ridi.desktop"));

    // Hidden at start: the screen is still the bare background.
    auto before = screenshot(display, dir / "before.xwd");
    ASSERT_TRUE(before) << "xwd failed (scripts/setup installs x11-apps)";
    EXPECT_EQ(measure(*before).covered, 0u);

    Child second({program.string()}, env, out);
    EXPECT_EQ(second.wait(30s), std::optional<int>(0)) << qo_test::read_file(out);
    EXPECT_TRUE(app.running());

    const fs::path kept = fs::path(QO_BINARY_DIR) / "gui-smoke-popover.xwd";
    Drawn drawn;
    bool shown = eventually(30s, [&] {
        auto s = screenshot(display, kept);
        if (!s) return false;
        drawn = measure(*s);
        // Drawing takes a few frames: wait for the whole window with more than one colour.
        return drawn.right - drawn.left == 420 && drawn.bottom - drawn.top == 640 &&
               drawn.colours >= 3;
    });
    // The window is 420 by 640 without a frame, and the page in it is drawn: not one flat colour.
    EXPECT_TRUE(shown) << "drawn " << drawn.right - drawn.left << "x" << drawn.bottom - drawn.top
                       << " with " << drawn.colours << " colours\n"
                       << qo_test::read_file(out);
}

}  // namespace
