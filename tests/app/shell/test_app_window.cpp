// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "app/shell_fixture.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/app_window.h"
#include "qo_tray_lib/sync/notices.h"
#include "support/temp_dir.h"

namespace {

using namespace qo_tray_lib::shell;
namespace app = qo_tray_lib::app;
using qo_platform::Monitor;
using qo_platform::PointI;
using qo_platform::RectI;
using qo_platform::WindowEvent;
using qo_platform::WindowEventKind;
using namespace std::chrono_literals;

// Tests where the window is placed and when it shows, hides, saves its position or passes events
// to the page. Tables feed monitors, icon, cursor, size and scale to the placing functions and
// compare the resulting point. The remaining tests drive the popover, widget and notice functions
// or fire window events at the fixture, then read the window's state and calls, the host's events
// and the saved data. Time moves only through advance, and delayed work runs only through
// run_delayed, so a test decides which comes first. The language flag is shared between tests and
// is put back to English after use.
struct Placement {
    // Also used as the last part of the test's name, so it must be unique and made of letters,
    // digits and underscores only.
    const char* name;
    std::vector<Monitor> monitors;
    // Without a rectangle the cursor stands in for the icon; with neither, or with a cursor on no
    // monitor, no position is expected.
    std::optional<RectI> icon;
    std::optional<qo_platform::PointF> cursor;
    // In physical pixels, like the expected point: 420 by 640 at scale 1 becomes 630 by 960 at 1.5
    // and 840 by 1280 at 2.
    qo_platform::SizeU window;
    double window_scale;
    std::optional<PointI> expected;
    // Tells how the icon's rectangle is measured. It comes last and has a default, so only the
    // cases with a logical rectangle need to name it.
    app::TrayPointUnit unit = app::TrayPointUnit::Physical;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure instead of
// a dump of its bytes.
void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

// Carries only the parameter. The ShellFixture is built inside the test body, so each case starts
// with a new tray and window.
class PlacePopover : public testing::TestWithParam<Placement> {};

TEST_P(PlacePopover, PutsTheWindowWhereTheIconIs) {
    const auto& c = GetParam();
    qo_test::ShellFixture f;
    // The icon has to exist before its rectangle can be set and before find can hand it to
    // popover_position.
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    f.tray.icon("main")->icon_rect = c.icon;
    f.window().monitor_list = c.monitors;
    f.window().cursor = c.cursor;
    f.window().size = c.window;
    f.window().scale = c.window_scale;
    auto p = popover_position(f.window(), f.tray.find("main"), c.unit);
    // Stops on a mismatch, so inside the branch below both points are known to hold a value.
    ASSERT_EQ(p.has_value(), c.expected.has_value());
    if (p) {
        EXPECT_EQ(p->x, c.expected->x);
        EXPECT_EQ(p->y, c.expected->y);
    }
}

// The bars shorten the work area but leave its x and width alone: 1080 high with a bottom bar of
// 40 gives 1040. Together they must not exceed h, as the subtraction is unsigned.
Monitor monitor(int x, int y, unsigned w, unsigned h, int top_bar, int bottom_bar, double s) {
    return {{{x, y}, {w, h}},
            {{x, y + top_bar}, {w, h - static_cast<unsigned>(top_bar + bottom_bar)}},
            s};
}

// The window is centred on the icon's middle, then held inside the work area: for taskbar_bottom
// 1800 - 210 = 1590 becomes 1920 - 420 = 1500. An icon in the upper half puts the window at the
// top of the work area, one in the lower half at the bottom, here 1040 - 640 = 400. Logical
// rectangles are scaled first: in scale_two_right_panel_lower_half the middle 504 becomes 1008,
// below the half at 800, so y is 1600 - 1280 = 320. Read as physical, it would land in the upper
// half.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacePopover,
    testing::Values(
        Placement{"taskbar_bottom",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1)},
                  RectI{{1780, 1044}, {40, 32}},
                  std::nullopt,
                  {420, 640},
                  1,
                  PointI{1500, 400}},
        Placement{"scale_one_and_a_half",
                  {monitor(0, 0, 2880, 1620, 0, 60, 1.5)},
                  RectI{{2670, 1566}, {60, 48}},
                  std::nullopt,
                  {630, 960},
                  1.5,
                  PointI{2250, 600}},
        Placement{"taskbar_top",
                  {monitor(0, 0, 1920, 1080, 40, 0, 1)},
                  RectI{{1780, 4}, {40, 32}},
                  std::nullopt,
                  {420, 640},
                  1,
                  PointI{1500, 40}},
        Placement{"near_left_edge",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1)},
                  RectI{{80, 1044}, {40, 32}},
                  std::nullopt,
                  {420, 640},
                  1,
                  PointI{0, 400}},
        Placement{"work_area_narrower",
                  {monitor(0, 0, 300, 1080, 0, 40, 1)},
                  RectI{{150, 1044}, {40, 32}},
                  std::nullopt,
                  {420, 640},
                  1,
                  PointI{0, 400}},
        // A work area shorter than the window keeps the window's top on the screen.
        Placement{"short_work_area",
                  {monitor(0, 0, 1920, 500, 0, 40, 1)},
                  RectI{{1780, 470}, {40, 20}},
                  std::nullopt,
                  {420, 640},
                  1,
                  PointI{1500, 0}},
        Placement{"no_icon_rect_uses_cursor",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1)},
                  std::nullopt,
                  qo_platform::PointF{1000, 900},
                  {420, 640},
                  1,
                  PointI{790, 400}},
        Placement{"no_icon_no_cursor",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1)},
                  std::nullopt,
                  std::nullopt,
                  {420, 640},
                  1,
                  std::nullopt},
        Placement{"cursor_off_every_monitor",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1)},
                  std::nullopt,
                  qo_platform::PointF{5000, 5000},
                  {420, 640},
                  1,
                  std::nullopt},
        // Second monitor holds the icon although the cursor's monitor is tried first.
        Placement{"icon_on_second_monitor",
                  {monitor(0, 0, 1920, 1080, 0, 40, 1), monitor(1920, 0, 1920, 1080, 0, 40, 1)},
                  RectI{{3700, 1044}, {40, 32}},
                  qo_platform::PointF{100, 100},
                  {420, 640},
                  1,
                  PointI{3420, 400}},
        // Scale 2 on 2560 by 1600: the icon at each edge, reported in physical pixels or, as a
        // GTK panel at the same scale does, in its logical ones; the pointer is anywhere.
        Placement{"scale_two_top_right_physical",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{2540, 4}, {16, 16}},
                  qo_platform::PointF{0, 1599},
                  {840, 1280},
                  2,
                  PointI{1720, 0}},
        Placement{"scale_two_top_right_logical",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{1270, 2}, {8, 8}},
                  qo_platform::PointF{0, 1599},
                  {840, 1280},
                  2,
                  PointI{1720, 0},
                  app::TrayPointUnit::Logical},
        Placement{"scale_two_top_right_logical_pointer_unknown",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{1270, 2}, {8, 8}},
                  std::nullopt,
                  {840, 1280},
                  2,
                  PointI{1720, 0},
                  app::TrayPointUnit::Logical},
        Placement{"scale_two_bottom_left_logical",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{2, 794}, {8, 8}},
                  qo_platform::PointF{2559, 0},
                  {840, 1280},
                  2,
                  PointI{0, 320},
                  app::TrayPointUnit::Logical},
        Placement{"scale_two_bottom_middle_physical",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{1272, 1580}, {16, 16}},
                  qo_platform::PointF{1280, 1588},
                  {840, 1280},
                  2,
                  PointI{860, 320}},
        Placement{"scale_two_left_panel_upper_half",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{0, 780}, {16, 16}},
                  qo_platform::PointF{2552, 1590},
                  {840, 1280},
                  2,
                  PointI{0, 0}},
        Placement{"scale_two_right_panel_lower_half",
                  {monitor(0, 0, 2560, 1600, 0, 0, 2)},
                  RectI{{1272, 500}, {8, 8}},
                  qo_platform::PointF{8, 8},
                  {840, 1280},
                  2,
                  PointI{1720, 320},
                  app::TrayPointUnit::Logical}),
    [](const auto& info) { return std::string(info.param.name); });

// The click's reported point is compared with the pointer, which is in physical pixels. (1274, 6)
// at scale 2 gives (2548, 12); if the pointer is there, the report was logical. If the pointer
// matches the report unscaled, it was physical.
TEST(TrayPointUnit, TheClickTellsTheUnitByThePointerOnTheIcon) {
    using U = app::TrayPointUnit;
    struct Row {
        const char* name;
        PointI reported;
        std::optional<qo_platform::PointF> cursor;
        std::optional<double> scale;
        // Where the click decides, before is the opposite of expected, so a function that merely
        // returned its input would fail. At scale 1 both readings are the same point, so nothing
        // can be learned and the earlier unit stays, as it does without a pointer or a scale.
        U before, expected;
    } rows[] = {
        {"logical_top_right", {1274, 6}, qo_platform::PointF{2548, 12}, 2, U::Physical, U::Logical},
        {"physical_top_right",
         {2548, 12},
         qo_platform::PointF{2548, 12},
         2,
         U::Logical,
         U::Physical},
        {"logical_top_left", {6, 6}, qo_platform::PointF{12, 12}, 2, U::Physical, U::Logical},
        {"physical_top_left", {12, 12}, qo_platform::PointF{12, 12}, 2, U::Logical, U::Physical},
        {"logical_bottom_middle",
         {640, 794},
         qo_platform::PointF{1280, 1588},
         2,
         U::Physical,
         U::Logical},
        {"one_and_a_half",
         {1700, 1060},
         qo_platform::PointF{2550, 1590},
         1.5,
         U::Physical,
         U::Logical},
        {"no_pointer_keeps", {1274, 6}, std::nullopt, 2, U::Logical, U::Logical},
        {"no_scale_keeps",
         {1274, 6},
         qo_platform::PointF{2548, 12},
         std::nullopt,
         U::Logical,
         U::Logical},
        {"scale_one_keeps", {1274, 6}, qo_platform::PointF{1274, 6}, 1, U::Logical, U::Logical},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tray_point_unit_of_click(r.reported, r.cursor, r.scale, r.before), r.expected)
            << r.name;
}

TEST(ToPhysical, RoundsHalvesAwayFromZeroSaturatesAndMapsNanToZero) {
    EXPECT_EQ(to_physical(2.5), 3);
    // Tells rounding away from zero apart from truncation and from adding a half and rounding
    // down, which would both give -2.
    EXPECT_EQ(to_physical(-2.5), -3);
    EXPECT_EQ(to_physical(2.4), 2);
    // Converting a floating value beyond the integer's range, or NaN, is undefined in C++, so
    // these must be caught before the cast.
    EXPECT_EQ(to_physical(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(to_physical(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(to_physical(std::nan("")), 0);
}

TEST(WidgetPosition, ProbesTheMiddleOfTheTopEdge) {
    qo_test::ShellFixture f;
    f.window().monitor_list = {qo_test::full_hd()};
    // Probe (1910, -8) is off the monitor; (195, 122) is on it.
    EXPECT_FALSE(widget_position_on_monitor(f.window(), 1700, -30));
    // The window hangs 15 pixels over the left edge, yet the point comes back unchanged: the
    // function accepts or rejects a position and does not shift it. The probe is half the width
    // in, -15 + 210 = 195, and 22 down.
    auto p = widget_position_on_monitor(f.window(), -15, 100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, -15);
    EXPECT_EQ(p->y, 100);
    // Without a scale there is no answer, even for the position accepted just above.
    f.window().scale.reset();
    EXPECT_FALSE(widget_position_on_monitor(f.window(), -15, 100));
}

// A fixture whose window can be placed without a tray icon: one monitor and a cursor in its lower
// half. The window itself is still hidden. Store data can be passed in to start from a saved
// state, such as a widget position.
struct Shown : qo_test::ShellFixture {
    explicit Shown(qo_tray_lib::state::StoreData t = qo_tray_lib::state::store_data_default())
        : ShellFixture(std::move(t)) {
        window().monitor_list = {qo_test::full_hd()};
        window().cursor = qo_platform::PointF{960, 1060};
    }
};

TEST(Popover, ShowHideAndTheClickThatFollowsAFocusLoss) {
    Shown f;
    show_popover(f.app);
    EXPECT_EQ(f.window().visible, true);
    EXPECT_EQ(f.window().focused, true);
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"popover-shown"}));
    // The event carries no data, which reaches the page as JSON null.
    EXPECT_EQ(f.host.events()[0].payload, "null");

    // A click on the icon takes the focus: the popover hides, the click within 250 ms does not
    // reopen it, a later one does.
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, false);
    // Only 100 ms after the focus loss, so this click counts as the one that caused it and is
    // swallowed.
    f.advance(100ms);
    toggle_popover(f.app);
    EXPECT_EQ(f.window().visible, false);
    // Brings the total to exactly 250 ms, which already counts as later: the limit itself is not
    // part of the swallowed span.
    f.advance(150ms);
    toggle_popover(f.app);
    EXPECT_EQ(f.window().visible, true);
    toggle_popover(f.app);
    EXPECT_EQ(f.window().visible, false);
    // The swallowed click leaves no trace here. Two shows and two hides make four events.
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"popover-shown", "popover-hidden",
                                                         "popover-shown", "popover-hidden"}));
}

TEST(Popover, StaysOpenOnFocusLossWhileUpdatingOrAsAWidget) {
    Shown f;
    show_popover(f.app);
    // Each reason to stay open is tried alone and then taken back. The last focus loss, with none
    // of them left, hides the popover and so proves that the events before it would have done so.
    f.state().updating = true;
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, true);
    f.state().updating = false;
    f.state().widget = true;
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, true);
    // A sign-in under way: the keyring's prompt takes the focus, the outcome is to be seen.
    f.state().widget = false;
    // A count and not a flag, so prompts that overlap each hold the popover open until their own
    // end.
    ++f.state().prompts_up;
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, true);
    --f.state().prompts_up;
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, false);
}

// A file chooser the page opened takes the focus: the popover stays, and when the chooser
// closes the popover has the focus again, or is shown again where something hid it meanwhile.
TEST(Popover, StaysForAChooserThePageOpenedAndShowsWhenItCloses) {
    Shown f;
    show_popover(f.app);
    f.window().fire({WindowEventKind::ChooserOpened});
    // Cleared by hand, so that the focus seen after the chooser closes must have been given back
    // by that event.
    f.window().focused = false;
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, true);
    f.window().fire({WindowEventKind::ChooserClosed});
    EXPECT_EQ(f.window().visible, true);
    EXPECT_EQ(f.window().focused, true);
    // The popover never went away, so regaining the focus must not announce a second show to the
    // page.
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"popover-shown"}));
    // With the chooser closed, its hold on the popover is gone and a focus loss hides it again.
    f.window().fire({WindowEventKind::FocusLost});
    EXPECT_EQ(f.window().visible, false);

    show_popover(f.app);
    f.window().fire({WindowEventKind::ChooserOpened});
    // An explicit hide works even while the chooser is open; only the hide on focus loss is held
    // back.
    hide_popover(f.app);
    f.window().fire({WindowEventKind::ChooserClosed});
    EXPECT_EQ(f.window().visible, true);
    EXPECT_EQ(f.event_names().back(), "popover-shown");

    // A close without an open never takes the count below none.
    f.window().fire({WindowEventKind::ChooserClosed});
    // With a count of -1, the next chooser would only bring it to 0 and the popover would hide
    // behind it.
    EXPECT_EQ(f.state().prompts_up, 0);
}

TEST(Notices, AClickLeadsThePageToItsTargetAndShowsThePopover) {
    using qo_tray_lib::notices::NoticeTarget;
    // Only a ticket carries an id in its payload. A default target leads to the list.
    struct Row {
        NoticeTarget target;
        const char* payload;
    } rows[] = {
        {NoticeTarget::ticket(42), R"({"kind":"ticket","id":42})"},
        {NoticeTarget::key(), R"({"kind":"key"})"},
        {NoticeTarget{}, R"({"kind":"list"})"},
    };
    for (const auto& r : rows) {
        Shown f;
        ASSERT_TRUE(qo_tray_lib::notices::show_notification(f.app, "T", "B", r.target).ok());
        auto shown = f.notifier.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(f.window().visible, false);  // showing a notice leaves the popover alone
        // Checked first, as calling an empty std::function would throw.
        ASSERT_TRUE(shown[0].on_click);
        shown[0].on_click();
        EXPECT_EQ(f.window().visible, true);
        EXPECT_EQ(f.window().focused, true);
        // The page learns where to go before it is shown, so it opens there.
        ASSERT_EQ(f.event_names(), (std::vector<std::string>{"notice-clicked", "popover-shown"}));
        EXPECT_EQ(f.host.events()[0].payload, r.payload);
    }
}

TEST(Notices, TheClickIsLabelledInTheUsersLanguage) {
    const std::pair<app::Lang, const char*> rows[] = {{app::Lang::En, "Open"},
                                                      {app::Lang::Pl, "Otwórz"}};
    for (const auto& [lang, label] : rows) {
        // Set before the notice is shown, since the label is part of what the notifier receives.
        app::set_language_flag(lang);
        Shown f;
        ASSERT_TRUE(qo_tray_lib::notices::show_notification(
                        f.app, "T", "B", qo_tray_lib::notices::NoticeTarget::key())
                        .ok());
        ASSERT_EQ(f.notifier.shown().size(), 1u);
        EXPECT_EQ(f.notifier.shown()[0].click_label, label);
    }
    // Puts the shared flag back after the Polish row for the tests that follow.
    app::set_language_flag(app::Lang::En);
}

TEST(Popover, WithoutATrayItOpensCentredOnTheCursorsMonitor) {
    // Half of the space left over goes on each side, counted from the monitor's own origin: on the
    // second monitor x is 1920 + (1280 - 420) / 2 = 2350. A negative offset is held at the edge,
    // so (400 - 640) / 2 = -120 becomes 0 on the small screen.
    struct Row {
        const char* name;
        std::vector<Monitor> monitors;
        std::optional<qo_platform::PointF> cursor;
        qo_platform::SizeU window;
        double scale;
        std::optional<PointI> expected;
    } rows[] = {
        // Work area 1920 by 1040: (1920 - 420) / 2, (1040 - 640) / 2.
        {"one_monitor",
         {qo_test::full_hd()},
         qo_platform::PointF{10, 10},
         {420, 640},
         1,
         PointI{750, 200}},
        {"cursor_unknown_first_monitor",
         {qo_test::full_hd()},
         std::nullopt,
         {420, 640},
         1,
         PointI{750, 200}},
        {"scale_two",
         {Monitor{{{0, 0}, {2560, 1600}}, {{0, 0}, {2560, 1600}}, 2}},
         qo_platform::PointF{100, 100},
         {840, 1280},
         2,
         PointI{860, 160}},
        {"cursor_on_second_monitor",
         {qo_test::full_hd(), Monitor{{{1920, 0}, {1280, 800}}, {{1920, 0}, {1280, 800}}, 1}},
         qo_platform::PointF{2000, 100},
         {420, 640},
         1,
         PointI{2350, 80}},
        // A screen smaller than the window keeps its top-left corner on the screen.
        {"small_screen",
         {Monitor{{{0, 0}, {1280, 400}}, {{0, 0}, {1280, 400}}, 1}},
         std::nullopt,
         {420, 640},
         1,
         PointI{430, 0}},
        {"no_monitors", {}, std::nullopt, {420, 640}, 1, std::nullopt},
    };
    for (const auto& r : rows) {
        Shown f;
        f.window().monitor_list = r.monitors;
        f.window().cursor = r.cursor;
        f.window().size = r.window;
        f.window().scale = r.scale;
        auto p = centred_position(f.window());
        ASSERT_EQ(p.has_value(), r.expected.has_value()) << r.name;
        if (p) {
            EXPECT_EQ(p->x, r.expected->x) << r.name;
            EXPECT_EQ(p->y, r.expected->y) << r.name;
        }
    }
}

// At scale 2 a click on an icon whose host reports its logical pixels tells the unit; every
// later placement keeps it wherever the pointer has gone: a second launch, a notice's click,
// leaving widget mode after a drag. A click reported in the screen's pixels tells that unit.
TEST(Popover, OpensUnderTheIconTheLastClickFoundWhereverThePointerIs) {
    using qo_platform::ButtonState;
    using qo_platform::MouseButton;
    Shown f;
    ASSERT_TRUE(create_tray_icon(f.app).ok());
    f.window().monitor_list = {Monitor{{{0, 0}, {2560, 1600}}, {{0, 0}, {2560, 1600}}, 2}};
    f.window().size = {840, 1280};
    f.window().scale = 2;
    auto& icon = *f.tray.icon("main");
    // Plays one click: the icon at the reported point with no size, the pointer where the screen
    // has it. The second that passes keeps the click clear of the 250 ms in which one after a
    // focus loss is swallowed.
    auto click = [&](PointI reported, qo_platform::PointF pointer) {
        icon.icon_rect = RectI{reported, {0, 0}};
        f.window().cursor = pointer;
        f.advance(1s);
        icon.spec.on_click({MouseButton::Left, ButtonState::Up, false, reported});
    };
    // A window that was never placed reads as "-1,-1", which fails the comparison with a readable
    // text.
    auto at = [&] {
        const auto p = f.window().position.value_or(PointI{-1, -1});
        return std::to_string(p.x) + "," + std::to_string(p.y);
    };
    // Hides the window, moves it to the corner and sends the pointer elsewhere, so the next show
    // must work out the position again from the icon.
    auto away = [&](qo_platform::PointF pointer) {
        hide_popover(f.app);
        f.window().position = PointI{0, 0};
        f.window().cursor = pointer;
    };

    // The report doubled is the pointer, so the unit is logical. The middle 2548 - 420 = 2128 is
    // held at 2560 - 840 = 1720.
    click({1274, 6}, {2548, 12});
    EXPECT_EQ(at(), "1720,0");
    // Placing by this pointer would give 0,320, so the expected point shows that the icon was
    // used.
    away({0, 1599});
    show_popover(f.app);  // a second launch
    EXPECT_EQ(at(), "1720,0");
    away({1280, 800});
    ASSERT_TRUE(qo_tray_lib::notices::show_notification(f.app, "T", "B", {}).ok());
    f.notifier.shown().back().on_click();
    EXPECT_EQ(at(), "1720,0");

    // A widget dragged to the bottom left, the pointer on its header: leaving widget mode puts
    // the popover back under the icon.
    set_widget(f.app, true);
    f.window().position = PointI{40, 1000};
    f.window().cursor = qo_platform::PointF{200, 1020};
    set_widget(f.app, false);
    EXPECT_EQ(at(), "1720,0");

    // A left click toggles, so the popover must be hidden for the next click to show it.
    hide_popover(f.app);
    // Report and pointer agree unscaled, which switches the remembered unit to physical: 1280 -
    // 420 = 860 and 1600 - 1280 = 320. Still read as logical, the point would lie off the screen.
    click({1280, 1588}, {1280, 1588});
    EXPECT_EQ(at(), "860,320");
    away({2559, 0});
    show_popover(f.app);
    EXPECT_EQ(at(), "860,320");
}

TEST(Popover, WidgetClicksHideWhenFocusedAndFocusWhenNot) {
    Shown f;
    f.state().widget = true;
    show_popover(f.app);
    // Set directly, without a focus event, to leave a visible widget that another window has in
    // front of it.
    f.window().focused = false;
    f.advance(1s);
    toggle_popover(f.app);  // visible without the focus: brought to the front
    EXPECT_EQ(f.window().visible, true);
    EXPECT_EQ(f.window().focused, true);
    toggle_popover(f.app);  // focused: hidden
    EXPECT_EQ(f.window().visible, false);
}

TEST(Popover, ShowingWakesThePollLoopOnlyForDataOlderThanAMinuteAfterItsFirstFrames) {
    Shown f;
    auto now_ms = static_cast<std::int64_t>(f.app.now_ms());
    // One second under the minute: the show must neither wake the loop nor leave delayed work that
    // does.
    f.state().last_sync_ms = now_ms - 59'000;
    show_popover(f.app);
    f.dispatcher.run_delayed();
    EXPECT_FALSE(f.state().poll_wake->pending());
    f.state().last_sync_ms = now_ms - 61'000;
    // The popover is already visible, and a repeated show still checks the age of the data.
    show_popover(f.app);
    // The refresh waits for the show's first frames, not the other way round.
    EXPECT_FALSE(f.state().poll_wake->pending());
    // Exactly one delay, so a stale show asks for a single refresh.
    EXPECT_EQ(f.dispatcher.delays(), (std::vector<std::chrono::milliseconds>{
                                         std::chrono::milliseconds(stale_show_refresh_delay_ms)}));
    f.dispatcher.run_delayed();
    EXPECT_TRUE(f.state().poll_wake->pending());
}

TEST(Popover, AWidgetLeftOffEveryMonitorIsPlacedByTheIcon) {
    Shown f;
    f.state().widget = true;
    // The probe in the middle of the top edge falls at (1910, -8), off the monitor, so the saved
    // place is given up. The cursor then gives 960 - 210 = 750 and the bottom of the work area
    // 400.
    f.window().position = PointI{1700, -30};
    show_popover(f.app);
    EXPECT_EQ(f.window().calls.front(), "move 750 400");  // by the cursor: no icon here
    f.window().calls.clear();
    // On a monitor it is placed where it stands, as a window shown again goes back to where
    // it was last placed rather than where it was moved since.
    f.window().position = PointI{-15, 100};
    show_popover(f.app);
    // The move comes before the show, so the window does not appear at an old place first.
    EXPECT_EQ(f.window().calls, (std::vector<std::string>{"move -15 100", "show", "focus"}));
}

TEST(Widget, SwitchingSavesThePositionOnceAndClearsIt) {
    Shown f;
    set_widget(f.app, false);  // nothing saved: nothing to clear
    EXPECT_TRUE(f.saves.empty());
    f.window().position = PointI{300, 200};
    set_widget(f.app, true);
    // The save is skipped when the position has not changed, but the page is still told, which is
    // why four calls give four events and only two saves.
    set_widget(f.app, true);  // the same position again: no second save
    ASSERT_EQ(f.saves.size(), 1u);
    ASSERT_TRUE(f.saves[0].widget);
    EXPECT_EQ(f.saves[0].widget->x, 300);
    // A widget gives up staying on top of other windows; leaving widget mode turns that on again.
    EXPECT_EQ(f.window().always_on_top, false);
    set_widget(f.app, false);
    ASSERT_EQ(f.saves.size(), 2u);
    EXPECT_FALSE(f.saves[1].widget);
    EXPECT_EQ(f.window().always_on_top, true);
    EXPECT_EQ(f.event_names(), (std::vector<std::string>{"widget", "widget", "widget", "widget"}));
}

TEST(Widget, ADragSavesOnceAfterTheLastMoveAndPopoverMovesSaveNothing) {
    Shown f;
    // As a popover the window is moved by the app itself, and its position is not kept, so no save
    // is even scheduled.
    for (int i = 0; i < 5; ++i) f.window().fire({WindowEventKind::Moved});
    EXPECT_TRUE(f.dispatcher.delays().empty());

    f.state().widget = true;
    for (int i = 0; i < 5; ++i) {
        f.window().position = PointI{100 + i, 100};
        f.window().fire({WindowEventKind::Moved});
    }
    // Each move schedules its own 500 ms wait. When all five have run there is one save, with the
    // last x of 104, so the four earlier waits must write nothing.
    EXPECT_EQ(f.dispatcher.delays(), std::vector<std::chrono::milliseconds>(5, 500ms));
    f.dispatcher.run_delayed();
    ASSERT_EQ(f.saves.size(), 1u);
    EXPECT_EQ(f.saves[0].widget->x, 104);
}

TEST(Widget, RestoreShowsTheWidgetAtItsPlaceNotOnTop) {
    auto saved = qo_tray_lib::state::store_data_default();
    // A saved position is what makes the app start in widget mode: the state says so before
    // anything is shown.
    saved.widget = app::WidgetPosition{-15, 100};
    Shown f(saved);
    EXPECT_TRUE(f.state().widget);
    restore_widget_position(f.app, -15, 100);
    // The order matters here too: the window leaves the top layer and is moved before it becomes
    // visible. The position passes the same probe as in the test above, at (195, 122).
    EXPECT_EQ(f.window().calls,
              (std::vector<std::string>{"on-top 0", "move -15 100", "show", "focus"}));
}

TEST(WindowEvents, DragHoverAndDropsOutsideAComposeSheet) {
    Shown f;
    f.window().fire({WindowEventKind::DragEnter});
    f.window().fire({WindowEventKind::DragOver});
    f.window().fire({WindowEventKind::Dropped, {"/tmp/a.txt"}});
    // Entering and dropping each send one event, moving over the window none. With no compose
    // sheet open, the dropped file is not passed on and the drop only ends the hover.
    ASSERT_EQ(f.host.events().size(), 2u);
    EXPECT_EQ(f.host.events()[0].payload, "true");
    EXPECT_EQ(f.host.events()[1].payload, "false");
}

TEST(WindowEvents, PastedFilesAreStagedByPathWhileAFormIsOpenAndElsePastedAsText) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "notes.txt", "printer log");
    std::filesystem::create_directory(dir / "folder");
    // Sparse: larger than a form takes, with nothing written.
    { std::ofstream(dir / "big.bin").put('x'); }
    // One byte over 100 MB, the smallest size that must be refused.
    std::filesystem::resize_file(dir / "big.bin", 100 * 1024 * 1024 + 1);
    const std::string notes = (dir / "notes.txt").string(), folder = (dir / "folder").string(),
                      big = (dir / "big.bin").string();
    // The size is the length of "printer log", 11 bytes. The text stops after the comma so that
    // each case can add its own error. The id is 1 throughout, as each case has a new fixture.
    const std::string staged_notes = R"({"files":[{"id":1,"name":"notes.txt","size":11}],)";
    // A form must be open for files to be staged. Folders are passed over in silence, while a file
    // that is too large is named in the error and does not stop the others. If nothing but folders
    // was pasted, the paste goes on as text; an oversized file alone still sends its error
    // instead.
    struct Case {
        const char* name;
        bool form_open;
        std::vector<std::string> paths;
        std::vector<std::string> events;  // the payloads of "files-dropped"
        bool pasted_as_text;
    };
    const Case cases[] = {
        {"no form", false, {notes}, {}, true},
        {"a file", true, {notes}, {staged_notes + R"("error":null})"}, false},
        {"a folder is skipped", true, {folder, notes}, {staged_notes + R"("error":null})"}, false},
        {"only a folder", true, {folder}, {}, true},
        {"too large",
         true,
         {big, notes},
         {staged_notes + R"("error":"big.bin is larger than 100 MB"})"},
         false},
        {"only too large",
         true,
         {big},
         {R"({"files":[],"error":"big.bin is larger than 100 MB"})"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown f;
        // The same flag that keeps the popover open on focus loss also stands for an open form.
        f.state().updating = c.form_open;
        f.window().fire({WindowEventKind::Pasted, c.paths});
        std::vector<std::string> events;
        for (const auto& e : f.host.events()) {
            EXPECT_EQ(e.name, "files-dropped");
            events.push_back(e.payload);
        }
        EXPECT_EQ(events, c.events);
        const auto& calls = f.window().calls;
        // The window's own paste is called once as the fallback, or not at all when the files were
        // handled.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "paste"), c.pasted_as_text ? 1 : 0);
        // Staged by path: read only when sent.
        std::lock_guard lock(f.state().staged_mutex);
        // std::get throws if the entry holds anything but a path, so this also checks that no file
        // content was read into memory.
        for (const auto& [id, entry] : f.state().staged.entries)
            EXPECT_EQ(std::get<std::filesystem::path>(entry.content), notes);
        // Nothing is staged when no event was sent or when the oversized file came alone. In the
        // other cases only the notes file remains, even when a folder or the large file was pasted
        // with it.
        EXPECT_EQ(f.state().staged.entries.size(),
                  events.empty() || c.paths == std::vector{big} ? 0u : 1u);
    }
}

}  // namespace
