// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <httplib.h>

#include "qo_tray_lib/shell/bridge.h"

namespace qo_tray_lib::bridge {
namespace {

struct Bridge {
    TestBridge bridge{[](std::string name, std::string args, InvokeReply reply) {
                          if (name == "echo") {
                              reply(true, true, args);
                          } else if (name == "fail") {
                              std::thread([reply] { reply(true, false, "\"nope\""); }).detach();
                          } else {
                              reply(false, false, "\"Command " + name + " not found\"");
                          }
                      },
                      [](std::string_view path) -> std::optional<PageAsset> {
                          if (path == "/") return PageAsset{"<html>page</html>", "text/html"};
                          return std::nullopt;
                      },
                      "default-src 'self'", "0.140.1"};
    std::uint16_t port = 0;
    Bridge() {
        auto p = bridge.start(0);
        if (p.ok()) port = *p;
    }
};

TEST(TestBridge, CommandsNeedTheTokenAndALoopbackHostAndOrigin) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    httplib::Client c("127.0.0.1", b.port);
    const httplib::Headers tok = {{"X-Bridge-Token", b.bridge.token()}};

    auto r = c.Post("/invoke/echo", R"({"id":1})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);

    std::string wrong = b.bridge.token();
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    r = c.Post("/invoke/echo", {{"X-Bridge-Token", wrong}}, R"({"id":1})", "application/json");
    EXPECT_EQ(r->status, 401);

    r = c.Post("/invoke/echo", tok, R"({"id":1})", "application/json");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"id":1})");

    r = c.Post("/invoke/fail", tok, "{}", "application/json");
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "\"nope\"");

    r = c.Post("/invoke/nothing", tok, "{}", "application/json");
    EXPECT_EQ(r->status, 404);

    httplib::Headers foreign = tok;
    foreign.emplace("Origin", "http://evil.example");
    r = c.Post("/invoke/echo", foreign, "{}", "application/json");
    EXPECT_EQ(r->status, 403);

    httplib::Headers rebound = tok;
    rebound.emplace("Host", "evil.example");
    r = c.Post("/invoke/echo", rebound, "{}", "application/json");
    EXPECT_EQ(r->status, 403);

    r = c.Get("/");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<html>page</html>");
    EXPECT_EQ(c.Get("/version")->status, 401);
    EXPECT_EQ(c.Get("/version", tok)->body, "0.140.1");
    EXPECT_EQ(b.bridge.token().size(), 64u);
}

TEST(TestBridge, EventsStreamAsServerSentEvents) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    std::string received;
    std::mutex m;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", b.port);
        c.set_read_timeout(5, 0);
        c.Get(("/events?token=" + b.bridge.token()).c_str(), [&](const char* data, std::size_t n) {
            std::lock_guard l(m);
            received.append(data, n);
            return received.find("event: widget") == std::string::npos;
        });
        done = true;
    });
    // Emit until the stream has connected and taken it.
    for (int i = 0; i < 200 && !done; ++i) {
        b.bridge.emit("widget", "true");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    std::lock_guard l(m);
    EXPECT_NE(received.find("event: widget\ndata: true\n\n"), std::string::npos);

    httplib::Client c("127.0.0.1", b.port);
    EXPECT_EQ(c.Get("/events")->status, 401);
}

}  // namespace
}  // namespace qo_tray_lib::bridge
