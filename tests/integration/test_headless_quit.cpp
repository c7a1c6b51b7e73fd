// SPDX-License-Identifier: MIT
// test-label: app
// A server whose pictures never arrive: the program's own commands still answer, and it ends
// at once when it quits; other programs' locks at start keep neither the bridge nor the end
// waiting.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qo_config/app_info.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/lib.h"
#include "support/headless_app.h"
#include "support/held_lock.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

using qo_core::json::Value;
using Clock = std::chrono::steady_clock;

constexpr int pictures = 8;

// A Redmine that knows one user and one ticket with eight pictures, and never sends a picture.
struct HangingServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable cv;
    int hanging = 0;
    bool released = false;

    HangingServer() {
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.Get("/users/current.json", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(
                R"({"user":{"id":3,"login":"carol","firstname":"Carol","lastname":"Clark"}})",
                "application/json");
        });
        server.Get(R"(/issues/1\.json)", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(R"({"issue":)" + ticket() + "}", "application/json");
        });
        server.Get(R"(/attachments/thumbnail/(\d+)/800)",
                   [this](const httplib::Request&, httplib::Response& r) {
                       std::unique_lock lock(mutex);
                       ++hanging;
                       cv.notify_all();
                       cv.wait_for(lock, std::chrono::seconds(300), [this] { return released; });
                       r.status = 503;
                   });
        // Everything else (the easy8 probe, the poll's lists) is not there.
        port = server.bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(server);
    }
    ~HangingServer() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
        server.stop();
        thread.join();
    }
    std::string url() const { return fmt::format("http://127.0.0.1:{}", port); }
    std::string ticket() const {
        std::string files;
        for (int i = 0; i < pictures; ++i) {
            if (i > 0) files += ",";
            files += fmt::format(
                R"({{"id":{},"filename":"shot{}.png","filesize":100,"content_type":"image/png",)"
                R"("created_on":"2026-01-01T09:00:00Z","thumbnail_url":"{}/attachments/thumbnail/{}"}})",
                101 + i, i, url(), 101 + i);
        }
        return fmt::format(
            R"({{"id":1,"project":{{"id":1,"name":"Web"}},"tracker":{{"id":1,"name":"Bug"}},)"
            R"("status":{{"id":1,"name":"New"}},"priority":{{"id":2,"name":"Normal"}},)"
            R"("author":{{"id":2,"name":"Ann Author"}},"subject":"Pictures",)"
            R"("created_on":"2026-01-01T09:00:00Z","updated_on":"2026-01-01T10:00:00Z",)"
            R"("attachments":[{}]}})",
            files);
    }
    bool wait_hanging(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return hanging >= n; });
    }
};

// A quit ends the program in a moment even on a loaded machine: an end that waits until the
// quit watch cuts it short, or for much longer, fails.
constexpr auto quit_took_at_most = std::chrono::seconds(10);
constexpr const char* cut_short = "quitting takes too long";

std::string log_text(const qo_test::HeadlessApp& app) {
    return qo_test::read_file(app.home() / "state" / qo_config::identifier / "logs" /
                              (std::string(qo_config::product_name) + ".log"));
}

// Signed in, the ticket open and every one of its pictures asked for and hanging.
void load_pictures(const HangingServer& server, qo_test::HeadlessApp& app,
                   std::vector<std::jthread>& callers) {
    auto key = app.invoke("set_api_key", fmt::format(R"({{"url":"{}","key":"k"}})", server.url()));
    ASSERT_EQ(key.status, 200) << key.body;
    auto opened = app.invoke("open_issue", R"({"id":1})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    for (int i = 0; i < pictures; ++i) {
        callers.emplace_back([&app, i] {
            app.invoke("attachment_image", fmt::format(R"({{"id":{},"full":false}})", 101 + i));
        });
    }
}

TEST(HeadlessQuit, LocalCommandsAnswerAndQuittingEndsWhileDownloadsHang) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "quit_app");
        HangingServer server;
        std::optional<qo_test::HeadlessApp> app(std::in_place);
        ASSERT_TRUE(app->started());
        std::vector<std::jthread> callers;
        load_pictures(server, *app, callers);
        ASSERT_TRUE(server.wait_hanging(pictures));

        // The commands that need only this computer answer while every download hangs.
        auto snapshot = app->invoke("get_snapshot");
        ASSERT_EQ(snapshot.status, 200);
        EXPECT_EQ(Value::parse(snapshot.body)["baseUrl"], Value(server.url()));
        auto settings = app->invoke("get_settings");
        ASSERT_EQ(settings.status, 200);
        EXPECT_EQ(app->invoke("save_settings", R"({"settings":)" + settings.body + "}").status,
                  200);

        const auto asked = Clock::now();
        std::optional<int> code;
        if (by_signal) {
            code = app->stop(std::chrono::seconds(30));
        } else {
            std::jthread quit([port = app->port(), token = app->token()] {
                httplib::Client c("127.0.0.1", port);
                c.Post("/invoke/quit_app", {{"X-Bridge-Token", token}}, "{}", "application/json");
            });
            code = app->wait_exit(std::chrono::seconds(30));
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        EXPECT_EQ(code, 0);
        {
            std::lock_guard lock(server.mutex);
            EXPECT_FALSE(server.released);  // the downloads were still hanging
        }
        std::cout << (by_signal ? "SIGTERM" : "quit_app") << " to exit with " << pictures
                  << " downloads hanging: " << took.count() << " ms\n";
        // The hanging downloads were stopped: the end came in order, not by the quit watch.
        EXPECT_LT(took, quit_took_at_most);
        EXPECT_EQ(log_text(*app).find(cut_short), std::string::npos) << log_text(*app);

        // What was saved is there whole.
        const auto store = app->home() / "data" / qo_config::identifier / "store.json";
        const Value saved = Value::parse(qo_test::read_file(store));
        EXPECT_EQ(saved["base_url"], Value(server.url()));
        callers.clear();
        app.reset();
    }
}

// Whether process `pid` has `file` open.
bool has_open(pid_t pid, const std::filesystem::path& file) {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
        if (std::filesystem::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
}

// A command stuck on a lock another process holds does not keep a quitting program alive.
TEST(HeadlessQuit, QuittingDoesNotWaitForACommandStuckOnALock) {
    qo_test::HeadlessApp app;
    ASSERT_TRUE(app.started());
    const auto shared = app.home() / "data" / qo_tray_lib::lib::shared_folder_name;
    std::filesystem::create_directories(shared);
    const auto lock = shared / "calendar.lock";
    const int held = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto tomorrow = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                          std::chrono::days(1);
    const std::chrono::year_month_day day{tomorrow};
    const std::string ics = fmt::format(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:{:04}{:02}{:02}\r\nSUMMARY:Off\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n",
        static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
        static_cast<unsigned>(day.day()));
    std::string args = R"({"name":"days.ics","text":)";
    qo_core::json::append_escaped(args, ics);
    args += "}";
    std::jthread caller([&] { app.invoke("import_ics", args); });
    // The command has come to the lock: it has the lock file open.
    while (!has_open(app.pid(), lock)) std::this_thread::yield();

    std::jthread quit([port = app.port(), token = app.token()] {
        httplib::Client c("127.0.0.1", port);
        c.Post("/invoke/quit_app", {{"X-Bridge-Token", token}}, "{}", "application/json");
    });
    const auto asked = Clock::now();
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(30)), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::cout << "quit_app to exit with a command waiting on a lock: " << took.count() << " ms\n";
    // The quit watch ended it, before the command gave up on its lock.
    EXPECT_LT(took, quit_took_at_most);
    EXPECT_NE(log_text(app).find(cut_short), std::string::npos) << log_text(app);
    ::close(held);
}

// Another program holds the holiday calendar's lock and the shared outbox's while the
// program starts, with an outbox of an earlier run still beside store.json.
struct LockedAtStart {
    std::unique_ptr<qo_test::HeldLock> calendar;
    std::unique_ptr<qo_test::HeldLock> outbox;
    std::filesystem::path shared;
    std::filesystem::path old_outbox;

    void operator()(const std::filesystem::path& home) {
        shared = home / "data" / qo_tray_lib::lib::shared_folder_name;
        old_outbox = home / "data" / qo_config::identifier / "outbox.json";
        qo_test::write_file(old_outbox, old_outbox_text);
        calendar = std::make_unique<qo_test::HeldLock>(shared / "calendar.lock");
        outbox = std::make_unique<qo_test::HeldLock>(shared / "outbox.lock");
    }

    static constexpr const char* old_outbox_text =
        R"({"next":4,"items":[{"id":4,"issueId":7,"subject":"Old","queuedAt":"2025-03-31T08:15:00Z","hours":2}]})";
};

// Waits until the program waits on `lock`; false once its log tells it gave up on a store.
bool waits_on(const qo_test::HeadlessApp& app, const std::filesystem::path& lock) {
    while (!has_open(app.pid(), lock)) {
        if (log_text(app).find("failed") != std::string::npos) return false;
        std::this_thread::yield();
    }
    return true;
}

// The start reads the stores beside the desktop: while it waits on a lock the bridge is up and
// its calls wait their turn, and once the locks are free the start goes on where it was.
TEST(HeadlessStart, CallsWaitTheirTurnWhileTheStartWaitsOnALock) {
    LockedAtStart locks;
    qo_test::HeadlessApp app(qo_test::k_dead_service, std::ref(locks));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(waits_on(app, locks.shared / "calendar.lock")) << log_text(app);

    qo_test::BridgeAnswer widget;
    std::jthread caller([&] { widget = app.invoke("get_widget"); });
    locks.calendar.reset();
    ASSERT_TRUE(waits_on(app, locks.shared / "outbox.lock")) << log_text(app);
    locks.outbox.reset();
    caller.join();
    EXPECT_EQ(widget.status, 200) << widget.body;
    // The earlier run's outbox was taken over, nothing of it lost.
    EXPECT_FALSE(std::filesystem::exists(locks.old_outbox));
    EXPECT_NE(qo_test::read_file(locks.shared / "outbox.json").find(R"("subject":"Old")"),
              std::string::npos);
    EXPECT_EQ(log_text(app).find("failed"), std::string::npos) << log_text(app);
    EXPECT_EQ(app.stop(), 0);
}

TEST(HeadlessStart, QuittingDoesNotWaitForTheStartStuckOnALock) {
    LockedAtStart locks;
    qo_test::HeadlessApp app(qo_test::k_dead_service, std::ref(locks));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(waits_on(app, locks.shared / "calendar.lock")) << log_text(app);
    const auto asked = Clock::now();
    EXPECT_EQ(app.stop(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::cout << "SIGTERM to exit with the start waiting on a lock: " << took.count() << " ms\n";
    // The quit watch ended it, before the start gave up on its lock.
    EXPECT_LT(took, quit_took_at_most);
    EXPECT_NE(log_text(app).find(cut_short), std::string::npos) << log_text(app);
    EXPECT_EQ(qo_test::read_file(locks.old_outbox), LockedAtStart::old_outbox_text);
}

}  // namespace
