// SPDX-License-Identifier: MIT
// test-label: gui
// The real program on a desktop whose services are the test's own, on its private session bus:
// a notification-area host that finds the program's item and clicks it, and a notification
// server that records each notice and clicks one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/fake_redmine.h"
#include "platform/child_process.h"
#include "platform/screen_capture.h"
#include "platform/virtual_desktop.h"
#include "qo_core/store/secret.h"
#include "qo_desktop_fakes/desktop_fakes.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/state/store_data.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qo_test::Child;
using qo_test::Drawn;
using qo_test::eventually;

constexpr const char* app_id = "pl.dravolt.zqtray";
constexpr std::uint32_t screen_w = 2560, screen_h = 1600;

fs::path program() {
    return fs::path(QO_BINARY_DIR) / "app" / "korvatix-ridi";
}

/// A desktop of 2560 by 1600 pixels at a GDK scale, with openbox and the test's services.
struct Session {
    qo_test::TempDir dir;
    fs::path out = dir / "processes.log";
    qo_test::VirtualDesktop desktop;
    std::optional<qo_desktop_fakes::DesktopServices> services;
    int scale;

    explicit Session(int scale_)
        : desktop(dir.path(), out,
                  std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24"),
          scale(scale_) {
        if (scale != 1) desktop.env["GDK_SCALE"] = std::to_string(scale);
    }

    /// Empty when the session is ready.
    std::string start() {
        if (desktop.failure()) return *desktop.failure();
        if (!fs::exists(program())) return "no program at " + program().string();
        if (!desktop.start_window_manager()) return "openbox is missing";
        services.emplace(desktop.env.at("DBUS_SESSION_BUS_ADDRESS"));
        if (auto f = services->failure()) return *f;
        return {};
    }

    fs::path log() const { return dir / "state" / app_id / "logs" / "Korvatix Ridi.log"; }

    /// Waits for the window to be drawn whole, at its size at this scale; what was drawn.
    std::optional<Drawn> window(const std::string& shot, std::chrono::seconds limit = 30s) {
        Drawn d;
        const std::uint32_t w = 420 * scale, h = 640 * scale;
        const fs::path keep = fs::path(QO_BINARY_DIR) / (shot + ".xwd");
        bool ok = eventually(limit, [&] {
            auto s = qo_test::screenshot(desktop.display(), keep);
            if (!s) return false;
            d = qo_test::measure(*s);
            return d.right - d.left == w && d.bottom - d.top == h && d.colours >= 3;
        });
        if (!ok) return std::nullopt;
        return d;
    }

    /// Waits until two screenshots in a row are alike (what was asked for is drawn, nothing
    /// moves), keeping the last; false when the screen never settles.
    bool settled(const std::string& shot, std::chrono::seconds limit = 30s) {
        std::optional<qo_test::Screen> last;
        const fs::path keep = fs::path(QO_BINARY_DIR) / (shot + ".xwd");
        return eventually(limit, [&] {
            auto now = qo_test::screenshot(desktop.display(), keep);
            const bool same = now && last && now->px == last->px;
            last = std::move(now);
            return same;
        });
    }

    bool nothing_drawn() {
        auto s = qo_test::screenshot(desktop.display(), dir / "empty.xwd");
        return s && qo_test::measure(*s).covered == 0;
    }
};

// A session whose language is Polish, as the desktop says it to the programs started in it.
void speak_polish(Session& s) {
    s.desktop.env["LANGUAGE"] = "pl";
    s.desktop.env["LANG"] = "pl_PL.UTF-8";
}

// Starts the session, in Polish when asked, with a notification-area host of the test's own;
// empty when it is ready.
std::string start_with_tray(Session& s, bool polish = false) {
    if (polish) speak_polish(s);
    if (auto failure = s.start(); !failure.empty()) return failure;
    if (!s.services->serve_tray_watcher()) return s.services->failure().value_or("no tray");
    return {};
}

// Where the popover belongs for a click on an icon at (x, y), in the screen's pixels: centred
// under (or over) the icon, flush with the nearer edge, never past the left or right one.
std::pair<std::uint32_t, std::uint32_t> expected_corner(int x, int y, int scale) {
    const double w = screen_w / double(scale), h = screen_h / double(scale);
    const double ax = x / double(scale), ay = y / double(scale);
    const double left = std::clamp(ax - 210, 0.0, w - 420);
    const double top = ay < h / 2 ? 0 : h - 640;
    return {std::uint32_t(left * scale), std::uint32_t(top * scale)};
}

class TrayHost : public testing::TestWithParam<int> {};

TEST_P(TrayHost, FindsTheItemAndItsActivateShowsThePopoverUnderTheIcon) {
    const int scale = GetParam();
    Session s(scale);
    ASSERT_EQ(start_with_tray(s), "");
    auto& host = *s.services;

    Child app({program().string()}, s.desktop.env, s.out);
    ASSERT_TRUE(eventually(60s, [&] { return !host.tray_items().empty(); }))
        << qo_test::read_file(s.out);
    const std::string item = host.tray_items().front();
    ASSERT_TRUE(eventually(60s, [&] {
        return qo_test::read_file(s.log()).find("observers registered") != std::string::npos;
    })) << qo_test::read_file(s.out);
    // With a notification area the window waits for a click.
    EXPECT_TRUE(s.nothing_drawn());

    // The pointer rests on the icon it clicks. Hosts report the point in screen pixels, or
    // (GTK panels at the same scale) in their logical pixels.
    struct Click {
        const char* where;
        int x, y;
        bool logical;
    } clicks[] = {
        {"top_middle", 1280, 12, false},     {"top_right", 2548, 12, true},
        {"top_left", 12, 12, true},          {"bottom_right", 2548, 1588, false},
        {"bottom_middle", 1280, 1588, true},
    };
    const std::string& display = s.desktop.display();
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(qo_desktop_fakes::warp_pointer(display, c.x, c.y));
        const int unit = c.logical ? scale : 1;
        ASSERT_TRUE(host.activate(item, c.x / unit, c.y / unit)) << *host.failure();
        auto drawn = s.window("gui-tray-" + std::to_string(scale) + "-" + c.where);
        ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
        const auto [left, top] = expected_corner(c.x, c.y, scale);
        EXPECT_EQ(drawn->left, left);
        EXPECT_EQ(drawn->top, top);
        // A second click on the icon hides it; the next one may come after a quarter second.
        ASSERT_TRUE(host.activate(item, c.x / unit, c.y / unit));
        EXPECT_TRUE(eventually(10s, [&] { return s.nothing_drawn(); }));
        std::this_thread::sleep_for(300ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, TrayHost, testing::Values(1, 2),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

// A click on the icon tells where it is; a second launch later, with the pointer gone to the
// far corner of the screen, opens the popover under the icon all the same.
class SecondLaunch : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(SecondLaunch, OpensThePopoverUnderTheIconWhereverThePointerIs) {
    const auto [scale, polish] = GetParam();
    Session s(scale);
    ASSERT_EQ(start_with_tray(s, polish), "");
    auto& host = *s.services;

    Child app({program().string()}, s.desktop.env, s.out);
    ASSERT_TRUE(eventually(60s, [&] { return !host.tray_items().empty(); }))
        << qo_test::read_file(s.out);
    const std::string item = host.tray_items().front();
    const std::string& display = s.desktop.display();
    // The icon top right, reported as a GTK panel at the session's scale does; then bottom
    // middle, reported in the screen's pixels. The pointer goes to the opposite corner.
    struct Round {
        const char* where;
        int x, y;
        bool logical;
        int away_x, away_y;
    } rounds[] = {
        {"top_right", 2548, 12, true, 0, int(screen_h) - 1},
        {"bottom_middle", 1280, 1588, false, 0, 0},
    };
    const std::string shot =
        std::string("gui-second-launch-") + (polish ? "pl-" : "en-") + std::to_string(scale) + "-";
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.where);
        ASSERT_TRUE(qo_desktop_fakes::warp_pointer(display, r.x, r.y));
        const int unit = r.logical ? scale : 1;
        ASSERT_TRUE(host.activate(item, r.x / unit, r.y / unit)) << *host.failure();
        const auto [left, top] = expected_corner(r.x, r.y, scale);
        auto drawn = s.window(shot + r.where + "-click");
        ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
        EXPECT_EQ(drawn->left, left);
        EXPECT_EQ(drawn->top, top);
        ASSERT_TRUE(host.activate(item, r.x / unit, r.y / unit));
        ASSERT_TRUE(eventually(10s, [&] { return s.nothing_drawn(); }));

        ASSERT_TRUE(qo_desktop_fakes::warp_pointer(display, r.away_x, r.away_y));
        Child second({program().string()}, s.desktop.env, s.out);
        EXPECT_EQ(second.wait(60s), 0) << qo_test::read_file(s.out);
        drawn = s.window(shot + r.where + "-launch");
        ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
        EXPECT_EQ(drawn->left, left);
        EXPECT_EQ(drawn->top, top);
        ASSERT_TRUE(host.activate(item, r.x / unit, r.y / unit));
        ASSERT_TRUE(eventually(10s, [&] { return s.nothing_drawn(); }));
        std::this_thread::sleep_for(300ms);  // the next click may come after a quarter second
    }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndLanguages, SecondLaunch,
                         testing::Combine(testing::Values(1, 2), testing::Bool()),
                         [](const auto& info) {
                             return "scale" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_pl" : "_en");
                         });

// Without a notification area the window opens centred on the screen at start; once it has
// gone (another window took the focus), a second launch shows it centred again.
class NoTrayHost : public testing::TestWithParam<int> {};

TEST_P(NoTrayHost, StartAndASecondLaunchShowTheWindowCentred) {
    const int scale = GetParam();
    Session s(scale);
    ASSERT_EQ(s.start(), "");
    const std::uint32_t left = (screen_w / scale - 420) / 2 * scale;
    const std::uint32_t top = (screen_h / scale - 640) / 2 * scale;
    const std::string shot = "gui-no-tray-" + std::to_string(scale);

    Child app({program().string()}, s.desktop.env, s.out);
    auto drawn = s.window(shot + "-start", 60s);
    ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
    EXPECT_EQ(drawn->left, left);
    EXPECT_EQ(drawn->top, top);

    {
        // A small window of its own takes the focus; the popover goes, the small one stays.
        Child other({"xlogo"}, s.desktop.env, s.out);
        ASSERT_TRUE(eventually(30s, [&] {
            auto screen = qo_test::screenshot(s.desktop.display(), s.dir / "other.xwd");
            if (!screen) return false;
            const auto covered = qo_test::measure(*screen).covered;
            return covered > 0 && covered < 420u * 640u * scale * scale / 2;
        })) << qo_test::read_file(s.out);
    }
    ASSERT_TRUE(eventually(30s, [&] { return s.nothing_drawn(); })) << qo_test::read_file(s.out);

    Child second({program().string()}, s.desktop.env, s.out);
    EXPECT_EQ(second.wait(60s), 0) << qo_test::read_file(s.out);
    drawn = s.window(shot + "-again", 60s);
    ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
    EXPECT_EQ(drawn->left, left);
    EXPECT_EQ(drawn->top, top);
}

INSTANTIATE_TEST_SUITE_P(Scales, NoTrayHost, testing::Values(1, 2),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

/// A loopback server that answers as the fake Redmine of the application tests does.
struct LoopbackRedmine {
    qo_test::FakeRedmine fake;
    httplib::Server http;
    std::thread thread;
    int port = 0;

    LoopbackRedmine() {
        http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            qo_core::http_transport::Request r;
            r.method = req.method;
            r.url = std::string(qo_test::FakeRedmine::base) + req.target;
            auto answer = fake.transport->send(r);
            res.status = answer.ok() ? answer->status : 500;
            if (answer.ok()) res.set_content(answer->body, "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(http);
    }
    ~LoopbackRedmine() {
        http.stop();
        thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// A login keyring, unlocked, holding the key of `address`; empty when it is ready.
std::string keyring_with_key(Session& s, std::optional<Child>& daemon, const std::string& address) {
    qo_test::write_file(s.dir / "password", "qo-test");
    daemon.emplace(std::vector<std::string>{"sh", "-c",
                                            "exec gnome-keyring-daemon --foreground --unlock "
                                            "--components=secrets < " +
                                                (s.dir / "password").string()},
                   s.desktop.env, s.out);
    if (!eventually(10s, [&] { return s.services->name_has_owner("org.freedesktop.secrets"); }))
        return "the keyring did not start";
    // The key is written from here, through the same store the program reads.
    for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        setenv(v, s.desktop.env.at(v).c_str(), 1);
    auto store = qo_platform_linux::make_libsecret_store();
    qo_core::secret::ApiKeys keys(*store,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    std::string failure;
    bool saved = eventually(10s, [&] {
        auto r = keys.replace_api_key(address, "0123456789abcdef0123456789abcdef01234567");
        if (!r.ok()) failure = r.error().text;
        return r.ok();
    });
    return saved ? std::string() : failure;
}

// The program's files of a user signed in at `address` before: the tray state and the server
// record.
void signed_in_before(Session& s, const std::string& address) {
    auto tray = qo_tray_lib::state::store_data_default();
    tray.me = qo_core::records::Me{3, "me", "Me Self"};
    tray.base_url = address;
    tray.baseline_done = true;
    qo_test::write_file(s.dir / "data" / app_id / "store.json",
                        qo_tray_lib::state::serialize_store_data(tray));
    qo_test::write_file(s.dir / "data" / "pl.dravolt.zq-shared" / "instance.json",
                        R"({"url":")" + address + R"(","kind":"redmine"})");
}

// The login keyring made and holding the key of `address`, then started again locked; empty
// when it is ready.
std::string locked_keyring_with_key(Session& s, std::optional<Child>& keyring,
                                    const std::string& address) {
    if (auto failure = keyring_with_key(s, keyring, address); !failure.empty()) return failure;
    keyring.reset();
    if (!eventually(10s, [&] { return !s.services->name_has_owner("org.freedesktop.secrets"); }))
        return "the keyring did not stop";
    keyring.emplace(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets"},
        s.desktop.env, s.out);
    if (!eventually(10s, [&] { return s.services->name_has_owner("org.freedesktop.secrets"); }))
        return "the keyring did not start again";
    return {};
}

// A notification area and a notification server, and a user signed in on a loopback server
// where ticket 7 is newly assigned to them: the first refresh announces it at once.
struct NoticeScene {
    Session s;
    LoopbackRedmine server;
    std::optional<Child> keyring;

    NoticeScene() : s(1) {}

    /// Empty when the scene is ready.
    std::string start() {
        if (auto failure = s.start(); !failure.empty()) return failure;
        if (!s.services->serve_tray_watcher() || !s.services->serve_notifications())
            return *s.services->failure();
        if (server.port <= 0) return "no loopback port";
        server.fake.issues[7] = qo_test::FakeIssue{7, 1, 1, 2, 3};
        server.fake.lists["assigned_to_id=me&status_id=open"] = {7};
        if (auto failure = keyring_with_key(s, keyring, server.address()); !failure.empty())
            return failure;
        signed_in_before(s, server.address());
        return {};
    }

    /// The notice of ticket 7, once it came.
    std::optional<qo_desktop_fakes::Notice> ticket_notice() {
        std::optional<qo_desktop_fakes::Notice> notice;
        eventually(60s, [&] {
            for (const auto& n : s.services->notices())
                if (n.summary == "Ticket 7") notice = n;
            return notice.has_value();
        });
        return notice;
    }

    std::string requests() {
        std::string all;
        for (const auto& p : server.fake.paths()) all += p + "\n";
        return all;
    }
};

TEST(NotificationServer, GetsATicketNoticeWhoseClickShowsThatTicket) {
    NoticeScene scene;
    ASSERT_EQ(scene.start(), "");
    auto& s = scene.s;
    auto& desktop = *s.services;

    Child app({program().string()}, s.desktop.env, s.out);
    auto notice = scene.ticket_notice();
    ASSERT_TRUE(notice) << qo_test::read_file(s.log()) << scene.requests();
    EXPECT_EQ(notice->app_name, "Korvatix Ridi");
    EXPECT_EQ(notice->hints["desktop-entry"], app_id);
    EXPECT_NE(std::find(notice->actions.begin(), notice->actions.end(), "default"),
              notice->actions.end());
    // The desktop entry the notice names exists, with the icon it names.
    const std::string entry =
        qo_test::read_file(s.dir / "data" / "applications" / (std::string(app_id) + ".desktop"));
    EXPECT_NE(entry.find("Name=Korvatix Ridi\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("Icon=") + app_id + "\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(s.dir / "data" / "icons" / "hicolor" / "128x128" / "apps" /
                           (std::string(app_id) + ".png")));
    EXPECT_TRUE(s.nothing_drawn());

    // A click on the notice, maybe before the hidden page has started: the popover shows, on
    // the ticket's detail, which notes the opening once it has been on view for two seconds.
    const fs::path shared = s.dir / "data" / "pl.dravolt.zq-shared";
    ASSERT_TRUE(desktop.invoke_action(notice->id, "default"));
    auto drawn = s.window("gui-notice-detail");
    ASSERT_TRUE(drawn) << qo_test::read_file(s.out);
    const fs::path habits = shared / "habits.json";
    EXPECT_TRUE(eventually(30s,
                           [&] {
                               const auto text = qo_test::read_file(habits);
                               return text.find("\"opened\"") != std::string::npos &&
                                      text.find("\"issueId\": 7") != std::string::npos;
                           }))
        << qo_test::read_file(habits) << qo_test::read_file(s.log()) << scene.requests();
    s.window("gui-notice-detail", 5s);  // the detail drawn, to look at
}

// In a Polish session the notice's button reads Polish, as the page does, once the page has
// told the program its language. Until then the server fails every list, so the first notice
// comes after that.
TEST(NotificationServer, InAPolishSessionTheNoticesButtonIsPolish) {
    NoticeScene scene;
    auto& s = scene.s;
    speak_polish(s);
    ASSERT_EQ(scene.start(), "");
    auto& desktop = *s.services;
    auto& server = scene.server;
    server.fake.failing["issues.json"] = 500;

    Child app({program().string()}, s.desktop.env, s.out);
    ASSERT_TRUE(eventually(60s, [&] { return !desktop.tray_items().empty(); }))
        << qo_test::read_file(s.out);
    const std::string item = desktop.tray_items().front();
    ASSERT_TRUE(desktop.activate(item, 1280, 12)) << *desktop.failure();
    ASSERT_TRUE(s.window("gui-notice-pl-list", 60s)) << qo_test::read_file(s.out);
    // The page has said Polish once the tray menu reads it.
    ASSERT_TRUE(eventually(60s, [&] {
        const auto labels = desktop.tray_menu_labels(item);
        return !labels.empty() && labels.front() == "Zakończ Korvatix Ridi";
    })) << qo_test::read_file(s.log());
    {
        std::lock_guard lock(server.fake.mutex);
        server.fake.failing.clear();
    }
    // Hidden and shown again: showing wakes the refresh while nothing was synced yet.
    ASSERT_TRUE(desktop.activate(item, 1280, 12));
    ASSERT_TRUE(eventually(10s, [&] { return s.nothing_drawn(); }));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(desktop.activate(item, 1280, 12));

    auto notice = scene.ticket_notice();
    ASSERT_TRUE(notice) << qo_test::read_file(s.log()) << scene.requests();
    EXPECT_EQ(notice->actions, (std::vector<std::string>{"default", "Otwórz"})) << notice->body;
}

// A locked keyring whose unlock prompt never comes through (the session has no prompter, as
// when the user cancels it): connecting says so in the user's words and language, the
// keyring's own text goes to the log.
class LockedKeyring : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(LockedKeyring, AKeyItCannotSaveIsToldInTheUsersWords) {
    const auto [scale, polish] = GetParam();
    Session s(scale);
    ASSERT_EQ(start_with_tray(s, polish), "");
    auto& desktop = *s.services;
    LoopbackRedmine server;
    ASSERT_GT(server.port, 0);
    std::optional<Child> keyring;
    ASSERT_EQ(locked_keyring_with_key(s, keyring, server.address()), "")
        << qo_test::read_file(s.out);
    signed_in_before(s, server.address());

    Child app({program().string()}, s.desktop.env, s.out);
    ASSERT_TRUE(eventually(60s, [&] { return !desktop.tray_items().empty(); }))
        << qo_test::read_file(s.out);
    ASSERT_TRUE(desktop.activate(desktop.tray_items().front(), 1280, 12));
    const std::string shot =
        std::string("gui-keyring-save-") + (polish ? "pl-" : "en-") + std::to_string(scale);
    ASSERT_TRUE(s.window(shot + "-before", 60s)) << qo_test::read_file(s.out);
    // The connect screen says the keyring is locked once the page has asked.
    ASSERT_TRUE(eventually(30s, [&] {
        return qo_test::read_file(s.log()).find("[WARN] keyring: ") != std::string::npos;
    })) << qo_test::read_file(s.log());

    ASSERT_TRUE(s.settled(shot + "-before"));
    // The address is the saved one; past the account link, a new key, then Enter.
    std::vector<std::string> keys{"Tab", "Tab"};
    for (char c : std::string("0123456789abcdef0123456789abcdef01234567"))
        keys.push_back(std::string(1, c));
    keys.push_back("Return");
    ASSERT_TRUE(qo_desktop_fakes::press_keys(s.desktop.display(), keys));
    ASSERT_TRUE(
        eventually(60s,
                   [&] {
                       return qo_test::read_file(s.log()).find(
                                  "keyring: Could not save the key in the system keychain (") !=
                              std::string::npos;
                   }))
        << qo_test::read_file(s.log()) << server.fake.paths().size();
    // Drawn once the answer is in and the spinner gone.
    EXPECT_TRUE(s.settled(shot));
}

INSTANTIATE_TEST_SUITE_P(ScalesAndLanguages, LockedKeyring,
                         testing::Combine(testing::Values(1, 2), testing::Bool()),
                         [](const auto& info) {
                             return "scale" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_pl" : "_en");
                         });

// A keyring that is locked, or none at all: the icon comes at once, nothing asks for a
// password, and the connect screen says what is wrong with the keyring.
class Keyring : public testing::TestWithParam<bool> {};

TEST_P(Keyring, LockedOrAbsentNeverHoldsUpTheIcon) {
    const bool locked = GetParam();
    Session s(1);
    ASSERT_EQ(start_with_tray(s), "");
    auto& desktop = *s.services;
    const std::string address = "http://127.0.0.1:9";
    std::optional<Child> keyring;
    if (locked) {
        ASSERT_EQ(locked_keyring_with_key(s, keyring, address), "") << qo_test::read_file(s.out);
    }
    signed_in_before(s, address);

    const auto started = std::chrono::steady_clock::now();
    Child app({program().string()}, s.desktop.env, s.out);
    ASSERT_TRUE(eventually(30s, [&] { return !desktop.tray_items().empty(); }))
        << qo_test::read_file(s.out);
    // Below a bus call's 25 s time-out: nothing waits on the keyring first.
    EXPECT_LE(std::chrono::steady_clock::now() - started, 20s);
    // The key is looked for, and what kept it is said in the log.
    EXPECT_TRUE(eventually(30s, [&] {
        return qo_test::read_file(s.log()).find("[WARN] keyring: ") != std::string::npos;
    })) << qo_test::read_file(s.log());
    // Nothing asked for a password meanwhile: the screen is still bare.
    EXPECT_TRUE(s.nothing_drawn());
    ASSERT_TRUE(desktop.activate(desktop.tray_items().front(), 1280, 12));
    EXPECT_TRUE(s.window(locked ? "gui-keyring-locked" : "gui-keyring-absent"))
        << qo_test::read_file(s.out);
    // SIGTERM ends the program as its Quit does.
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << qo_test::read_file(s.out);
}

INSTANTIATE_TEST_SUITE_P(States, Keyring, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "locked" : "absent"; });

}  // namespace
