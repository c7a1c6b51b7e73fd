// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <cmath>

#include "app/shell_fixture.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/app_window.h"

namespace {

using namespace qo_tray_lib::shell;
namespace app = qo_tray_lib::app;
using qo_platform::ButtonState;
using qo_platform::MouseButton;

// Tests the tray icon: its picture pixel by pixel, its menu and language, its clicks, and where
// the window opens with and without a tray host. The picture tests call the drawing functions
// directly. The others build a ShellFixture and, where they need the icon, create it with
// create_tray_icon before looking it up as "main", then drive it through the callbacks in its
// spec. Results are read back from the fixture's icon, window and host. The language flag lives
// outside the fixture, so a test that changes it has to leave it English.
struct Rgba {
    int r, g, b, a;
};

// Pixels are stored row by row with four bytes each, so (30, 6) starts at byte (6 * 36 + 30) * 4 =
// 984. Both coordinates must lie within 0 to 35.
Rgba pixel(const std::vector<std::uint8_t>& img, int x, int y) {
    auto i = static_cast<std::size_t>((y * 36 + x) * 4);
    return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

TEST(TrayIcon, PlainPictureIsBlackWhereCoveredAndClearTopRight) {
    auto img = draw_tray_icon(false);
    // 36 * 36 * 4 bytes. A wrong size must end the test here, because the pixel reads below index
    // straight into the buffer.
    ASSERT_EQ(img.size(), 5184u);
    EXPECT_EQ(pixel(img, 30, 6).a, 0);
    int covered = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            auto p = pixel(img, x, y);
            EXPECT_EQ(p.r + p.g + p.b, 0) << x << "," << y;  // transparent is 0,0,0,0 too
            covered += p.a > 0;
        }
    // A wholly clear picture would also pass the colour check above, so some of the 1296 pixels
    // must be covered.
    EXPECT_GT(covered, 100);
    // The head is solid, the pawn only an outline: its middle stays clear.
    EXPECT_EQ(pixel(img, 18, 8).a, 255);
    EXPECT_EQ(pixel(img, 18, 22).a, 0);
}

TEST(TrayIcon, AttentionMakesTheFigureSolidAndAddsARedDotWithAGap) {
    auto img = draw_tray_icon(true);
    ASSERT_EQ(img.size(), 5184u);
    auto dot = pixel(img, 30, 6);
    EXPECT_EQ(dot.r, 255);
    EXPECT_EQ(dot.g, 59);
    EXPECT_EQ(dot.b, 48);
    EXPECT_EQ(dot.a, 255);
    EXPECT_GT(pixel(img, 18, 22).a, 0);  // the pawn is filled now
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            auto p = pixel(img, x, y);
            // Any red marks a pixel as part of the dot. The rest is figure or background, which
            // here stays at 217 or below, while the plain picture reaches 255 on the head.
            bool red = p.r > 0;
            if (!red) {
                EXPECT_LE(p.a, 217) << x << "," << y;
            }
        }
    // Between the dot (radius 2.5 × 2.25) and the erased ring (3.5 × 2.25) lies a clear band.
    double cx = 13.5 * 2.25, cy = 2.5 * 2.25;
    // The radii come to 5.625 and 7.875 pixels around (30.375, 5.625). One pixel is taken off each
    // side to skip partly covered edges, which leaves 6.625 to 6.875. Pixel (33, 11), for example,
    // has its centre about 6.65 away and must be clear.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d > 2.5 * 2.25 + 1 && d < 3.5 * 2.25 - 1) {
                EXPECT_EQ(pixel(img, x, y).a, 0) << x << "," << y;
            }
        }
}

TEST(TrayMenu, FollowsTheLanguageFlagAndSetLanguageRelabelsTheIcon) {
    qo_test::ShellFixture f;
    int snapshots = 0;
    f.app.emit_snapshot = [&] { ++snapshots; };
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    auto* icon = f.tray.icon("main");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->spec.tooltip, "Korvatix Ridi");
    EXPECT_EQ(icon->spec.icon.rgba.size(), 5184u);
    ASSERT_EQ(icon->spec.menu.items.size(), 1u);
    EXPECT_EQ(icon->spec.menu.items[0].id, "quit");
    EXPECT_EQ(icon->spec.menu.items[0].label, "Quit Korvatix Ridi");

    // No value means no error. The icon found earlier is relabelled in place, so the same pointer
    // shows the new text.
    EXPECT_EQ(set_language(f.app, app::Lang::Pl), std::nullopt);
    EXPECT_EQ(icon->spec.menu.items[0].label, "Zakończ Korvatix Ridi");
    EXPECT_EQ(snapshots, 1);

    // Makes the fixture's icon refuse the next menu. The refusal comes back as the returned text.
    icon->fail_menu = true;
    EXPECT_EQ(set_language(f.app, app::Lang::En), std::optional<std::string>("menu refused"));
    EXPECT_EQ(app::language(), app::Lang::En);  // the flag stays changed
    EXPECT_EQ(snapshots, 1);                    // and no snapshot is pushed
}

TEST(TrayMenu, SetLanguageWithoutAnIconStillPushesTheSnapshot) {
    qo_test::ShellFixture f;
    int snapshots = 0;
    f.app.emit_snapshot = [&] { ++snapshots; };
    EXPECT_EQ(set_language(f.app, app::Lang::Pl), std::nullopt);
    EXPECT_EQ(app::language(), app::Lang::Pl);
    EXPECT_EQ(snapshots, 1);
    // The flag outlives this test, and later ones in the same process expect English labels.
    app::set_language_flag(app::Lang::En);
}

TEST(TrayEvents, OnlyALeftReleaseTogglesAndQuitEndsWithZero) {
    qo_test::ShellFixture f;
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    auto& spec = f.tray.icon("main")->spec;
    f.window().monitor_list = {qo_test::full_hd()};
    f.window().cursor = qo_platform::PointF{100, 100};

    // These three come while the window is hidden, so any single one of them acting as a toggle
    // would show it.
    spec.on_click({MouseButton::Left, ButtonState::Down});
    spec.on_click({MouseButton::Right, ButtonState::Up});
    spec.on_click({MouseButton::Middle, ButtonState::Up});
    EXPECT_EQ(f.window().visible, false);
    spec.on_click({MouseButton::Left, ButtonState::Up});
    EXPECT_EQ(f.window().visible, true);

    // An unknown menu id must leave the exit code unset, which is different from an exit code of
    // zero.
    spec.on_menu("something-else");
    EXPECT_FALSE(f.host.exit_code);
    f.state().updating = true;  // quitting asks nothing, even with a compose sheet open
    spec.on_menu("quit");
    EXPECT_EQ(f.host.exit_code, 0);
}

TEST(TrayIcon, RefreshDrawsTheAttentionMarkFromTheBriefingFlag) {
    qo_test::ShellFixture f;
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    auto* icon = f.tray.icon("main");
    f.state().briefing_attention = true;
    refresh_tray_icon(f.app);
    EXPECT_EQ(icon->spec.icon.rgba, draw_tray_icon(true));
    f.state().briefing_attention = false;
    refresh_tray_icon(f.app);
    EXPECT_EQ(icon->spec.icon.rgba, draw_tray_icon(false));
    // An unchanged mark is not handed to the icon again.
    const int sets = icon->icon_sets;
    // The flag is still false from the refresh before, so the count of pictures handed over must
    // not move.
    refresh_tray_icon(f.app);
    EXPECT_EQ(icon->icon_sets, sets);
    set_tray_tooltip_body(f.app, "3 tickets need you");
    EXPECT_EQ(icon->spec.tooltip, "3 tickets need you");
}

TEST(TrayHost, WithoutAHostTheWindowOpensAtStartOnlyOnTheFirstWord) {
    // Each row lists what on_host is told, in order, whether the app starts as a widget, and
    // whether the window ends up visible.
    struct Row {
        std::vector<bool> words;
        bool widget;
        bool shown;
    } rows[] = {
        {{false}, false, true},
        {{true}, false, false},
        {{true, false}, false, false},  // a host that goes away later leaves the window be
        {{false}, true, false},         // a widget shows itself
    };
    for (const auto& r : rows) {
        qo_test::ShellFixture f;
        f.window().monitor_list = {qo_test::full_hd()};
        f.state().widget = r.widget;
        ASSERT_TRUE(create_tray_icon(f.app).ok());
        for (bool hosted : r.words) f.tray.icon("main")->spec.on_host(hosted);
        EXPECT_EQ(f.window().visible, r.shown);
        if (r.shown) {
            EXPECT_EQ(f.window().focused, true);
            ASSERT_TRUE(f.window().position);
            // Centred in the work area: (1920 - 420) / 2 = 750 and (1040 - 640) / 2 = 200.
            EXPECT_EQ(f.window().position->x, 750);
            EXPECT_EQ(f.window().position->y, 200);
            EXPECT_EQ(f.event_names(), (std::vector<std::string>{"popover-shown"}));
        }
    }
}

// A second launch or a notice's click shows the window where the start did: centred while no
// host shows the icon, by the icon once one does.
TEST(TrayHost, WithoutAHostTheWindowComesBackCentred) {
    qo_test::ShellFixture f;
    f.window().monitor_list = {qo_test::full_hd()};
    f.window().cursor = qo_platform::PointF{10, 10};
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    f.tray.icon("main")->spec.on_host(false);
    hide_popover(f.app);
    // Moves the window off the centre, so the position checked below can only come from the new
    // show.
    f.window().position = qo_platform::PointI{0, 0};
    show_popover(f.app);
    EXPECT_EQ(f.window().visible, true);
    ASSERT_TRUE(f.window().position);
    EXPECT_EQ(f.window().position->x, 750);
    EXPECT_EQ(f.window().position->y, 200);

    f.tray.icon("main")->spec.on_host(true);
    // The icon's middle is at x 1812, and 1812 - 210 + 420 would pass the right edge, so x is held
    // at 1920 - 420 = 1500. The bottom of the work area gives y = 1040 - 640 = 400.
    f.tray.icon("main")->icon_rect = qo_platform::RectI{{1800, 1050}, {24, 24}};
    hide_popover(f.app);
    show_popover(f.app);
    EXPECT_EQ(f.window().position->x, 1500);  // flush with the right edge, by the icon
    EXPECT_EQ(f.window().position->y, 400);
}

TEST(AppIcon, IsTheTrayPictureAtLargerSizes) {
    auto big = draw_ridi(72, false);
    ASSERT_EQ(big.size(), 72u * 72 * 4);
    auto small = draw_tray_icon(false);
    // The same figure: a pixel covered at 36 is covered at twice the size, a clear one clear.
    auto alpha = [](const std::vector<std::uint8_t>& img, int n, int x, int y) {
        return img[static_cast<std::size_t>((y * n + x) * 4 + 3)];
    };
    EXPECT_EQ(alpha(small, 36, 18, 8), 255);  // the head
    EXPECT_EQ(alpha(big, 72, 36, 16), 255);
    EXPECT_EQ(alpha(small, 36, 30, 6), 0);
    // Pixel (30, 6) covers x 60 to 61 and y 12 to 13 at twice the size, so (61, 12) lies inside
    // it.
    EXPECT_EQ(alpha(big, 72, 61, 12), 0);
}

}  // namespace
