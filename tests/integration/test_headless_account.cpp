// SPDX-License-Identifier: MIT
// test-label: redmine
// Signing in to the seeded Redmine through the headless program's bridge.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "qo_core/json/json.h"
#include "support/headless_app.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace {

using qo_core::json::Value;
using qo_test::redmine_server;

std::string connect_args(const std::string& url, const std::string& key) {
    std::string out = R"({"url":)";
    qo_core::json::append_escaped(out, url);
    out += R"(,"key":)";
    qo_core::json::append_escaped(out, key);
    return out + "}";
}

TEST(HeadlessAccount, SignsInToRedmineAndForgetsIt) {
    const auto& server = redmine_server();
    qo_test::HeadlessApp app;
    ASSERT_TRUE(app.started());

    // The snapshot that the sign-in pushes reaches an open event stream.
    std::string stream;
    std::atomic<bool> listening{false};
    std::thread reader([&] {
        httplib::Client ev("127.0.0.1", app.port());
        ev.set_read_timeout(20, 0);
        ev.Get("/events?token=" + app.token(), [&](const char* data, std::size_t n) {
            listening = true;
            stream.append(data, n);
            return stream.find("\"baseUrl\":\"" + server.url + "\"") == std::string::npos;
        });
    });

    // With no saved server the server commands ask for a key, in the page's language.
    EXPECT_EQ(app.invoke("set_language", R"({"lang":"pl"})").body, "null");
    for (const char* name : {"mention_login", "get_plan"}) {
        auto r = app.invoke(name, R"({"id":1})");
        EXPECT_EQ(r.status, 400) << name;
        EXPECT_EQ(r.body, R"("Najpierw podłącz klucz API")") << name;
    }
    EXPECT_EQ(app.invoke("set_language", R"({"lang":"en"})").body, "null");

    // A locked user's key and an address nobody answers on.
    auto locked = app.invoke("set_api_key", connect_args(server.url, server.dave.api_key));
    EXPECT_EQ(locked.status, 400);
    EXPECT_EQ(locked.body, R"({"field":"key","message":"That key was rejected"})");
    auto nowhere =
        app.invoke("set_api_key", connect_args("http://127.0.0.1:9", server.carol.api_key));
    EXPECT_EQ(nowhere.status, 400);
    EXPECT_EQ(nowhere.body,
              R"({"field":"address","message":"Couldn't reach 127.0.0.1:9. Check the address."})");
    EXPECT_EQ(app.invoke("key_hint").body, "null");
    EXPECT_EQ(app.invoke("refresh").body, "null");

    for (int i = 0; i < 50 && !listening; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A ticket page's address, the key with a line break after it.
    auto me = app.invoke("set_api_key", connect_args(server.url + "/issues/" +
                                                         std::to_string(server.issue_id("RICH")),
                                                     server.carol.api_key + "\n"));
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(Value::parse(me.body), Value::parse(R"({"id":)" + std::to_string(server.carol.id) +
                                                  R"(,"login":"carol","name":"Carol Clark"})"));
    EXPECT_EQ(app.invoke("key_hint").body,
              "\"" + server.carol.api_key.substr(server.carol.api_key.size() - 4) + "\"");

    auto snap = Value::parse(app.invoke("get_snapshot").body);
    EXPECT_EQ(snap["baseUrl"], Value(server.url));
    EXPECT_EQ(snap["server"], Value("redmine"));
    EXPECT_EQ(app.invoke("refresh").body, "null");
    // Signing in again with an empty key keeps the saved one for the same server.
    EXPECT_EQ(app.invoke("set_api_key", connect_args(server.url, "")).status, 200);

    reader.join();
    EXPECT_NE(stream.find("event: snapshot\ndata: "), std::string::npos) << stream;

    EXPECT_EQ(app.invoke("change_server").body, "null");
    EXPECT_EQ(app.invoke("key_hint").body, "null");
    snap = Value::parse(app.invoke("get_snapshot").body);
    EXPECT_EQ(snap["baseUrl"], Value::parse("null"));
    EXPECT_EQ(snap["server"], Value("easy8"));
    EXPECT_EQ(app.stop(), 0);
}

}  // namespace
