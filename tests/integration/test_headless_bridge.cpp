// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "support/headless_app.h"
#include "support/held_lock.h"

namespace {

// Starts the headless program and talks to its bridge over HTTP on the local machine: the page at
// "/", commands posted to /invoke/ and events read from /events. The first test goes through the
// refusals, the argument errors and the delivery of one event. The second holds a store's lock the
// way another program would and checks that unrelated commands still answer. Threads are used
// where a request stays open while others are sent, and both tests end by expecting exit code 0.
TEST(HeadlessBridge, ServesThePageCommandsAndEventsAndStopsOnSigterm) {
    qo_test::HeadlessApp app;
    ASSERT_TRUE(app.started());

    // The page at "/".
    httplib::Client c("127.0.0.1", app.port());
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
    // The window's policy, its script hashes too; here the page calls its own origin.
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_TRUE(policy.starts_with("default-src 'self'; ")) << policy;
    // Searching with the separators on both sides matches the whole directive, so an extra source
    // in it would fail.
    EXPECT_NE(policy.find("; connect-src 'self' ipc: http://ipc.localhost; "), std::string::npos)
        << policy;
    EXPECT_NE(policy.find("; script-src 'self' 'sha256-"), std::string::npos) << policy;
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");

    // No token, a wrong token, a foreign Origin: refused.
    auto r = c.Post("/invoke/get_widget", "{}", "application/json");
    // A request that got no response has no status to read, so this must hold first.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    r = c.Post("/invoke/get_widget", {{"X-Bridge-Token", "x"}}, "{}", "application/json");
    EXPECT_EQ(r->status, 401);
    // The token is right here, so the 403 comes from the Origin alone; a missing or wrong token
    // gives 401.
    r = c.Post("/invoke/get_widget",
               {{"X-Bridge-Token", app.token()}, {"Origin", "http://evil.example"}}, "{}",
               "application/json");
    EXPECT_EQ(r->status, 403);

    EXPECT_EQ(app.invoke("get_widget").body, "false");
    auto missing = app.invoke("open_issue");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(
        missing.body,
        R"("invalid args `id` for command `open_issue`: command open_issue missing required key id")");
    // The body is one JSON value and nothing else.
    auto trailing = app.invoke("copy_text", R"({"text":"a"} x)");
    EXPECT_EQ(trailing.status, 400);
    EXPECT_EQ(trailing.body, R"("invalid args for command `copy_text`: trailing characters")");
    // An empty body counts as no arguments, while the array in the next check is refused.
    EXPECT_EQ(app.invoke("get_widget", "").body, "false");
    EXPECT_EQ(app.invoke("get_widget", "[1]").status, 400);
    // Command names are case-sensitive: open_issue is known above, Open_issue is not.
    auto unknown = app.invoke("Open_issue");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"("Command Open_issue not found")");

    // An event reaches an open event stream.
    std::mutex mutex;
    std::condition_variable arrived;
    std::string stream;
    // Reads `stream`, so it is called with `mutex` held as long as the reader runs.
    auto has_event = [&] { return stream.find("event: widget") != std::string::npos; };
    std::thread reader([&] {
        httplib::Client ev("127.0.0.1", app.port());
        // Limits how long the reader waits in silence, so the join below can't hang on a quiet
        // stream.
        ev.set_read_timeout(10, 0);
        ev.Get("/events?token=" + app.token(), [&](const char* data, std::size_t n) {
            const std::lock_guard lock(mutex);
            stream.append(data, n);
            arrived.notify_all();
            // Returning false ends the request and with it the reader thread.
            return !has_event();
        });
    });
    // The stream is registered at a moment the test can't see: the event is sent again until it
    // arrives.
    std::string got;
    {
        std::unique_lock lock(mutex);
        // At most five sends, each followed by a wait of up to a second.
        for (int i = 0; i < 5 && !has_event(); ++i) {
            // The lock is let go during the call so that the reader can append what arrives
            // meanwhile.
            lock.unlock();
            got = app.invoke("set_widget", R"({"on":true})").body;
            lock.lock();
            arrived.wait_for(lock, std::chrono::seconds(1), has_event);
        }
    }
    reader.join();
    EXPECT_EQ(got, "null");
    // The reader has been joined, so `stream` is read without the lock.
    EXPECT_NE(stream.find("event: widget\ndata: true\n\n"), std::string::npos) << stream;

    EXPECT_EQ(app.stop(), 0);
}

TEST(HeadlessBridge, AStoreLockedByAnotherProgramHoldsUpOnlyTheCommandThatNeedsIt) {
    qo_test::HeadlessApp app;
    ASSERT_TRUE(app.started());
    const auto shared = app.home() / "data" / "pl.dravolt.zq-shared";
    // Held through a pointer so that the lock can be released in the middle of the test.
    auto other = std::make_unique<qo_test::HeldLock>(shared / "habits.lock");

    std::atomic<bool> noted{false};
    qo_test::BridgeAnswer habit;
    std::thread noting([&] {
        habit = app.invoke("note_habit", R"({"kind":"opened","issueId":5})");
        // Set after `habit` is written; the main thread reads `habit` only after the join.
        noted = true;
    });
    // Until the locked command gives up, the others answer, again and again.
    std::chrono::steady_clock::duration slowest{};
    int calls = 0;
    while (!noted) {
        for (const char* name : {"get_widget", "get_settings", "key_hint"}) {
            const auto start = std::chrono::steady_clock::now();
            auto answer = app.invoke(name);
            // The slowest time is printed for information; the test sets no limit on it.
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
            ++calls;
            ASSERT_EQ(answer.status, 200) << name << ": " << answer.body;
        }
    }
    noting.join();
    std::cout << calls << " local commands answered while the lock was held, the slowest in "
              << std::chrono::duration<double, std::milli>(slowest).count() << " ms\n";
    EXPECT_EQ(habit.status, 400);
    EXPECT_EQ(habit.body,
              R"("habits.json is busy: another program is using it. Try again in a moment.")");
    // The command that gave up must not have written the store.
    EXPECT_FALSE(std::filesystem::exists(shared / "habits.json"));

    // With the lock released, the same call succeeds and creates the file.
    other.reset();
    EXPECT_EQ(app.invoke("note_habit", R"({"kind":"opened","issueId":5})").body, "null");
    EXPECT_TRUE(std::filesystem::exists(shared / "habits.json"));
    EXPECT_EQ(app.stop(), 0);
}

}  // namespace
