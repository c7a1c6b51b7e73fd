// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include "app/command_fixture.h"
#include "qo_tray_lib/commands/command_table.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

// Checks how a user id becomes a mention login and how stored proposals reach the list, the tray
// and the link opener. Lookups start without a client, and connect() installs one over the fake
// transport, so a test can tell answers taken from the shared files from those that needed a
// request. Error texts follow a process-wide language flag, which TearDown sets back to English
// even when an assertion ends a test early.
struct MentionLogin : qo_test::CommandFixture {
    std::shared_ptr<qo_test::FakeTransport> transport = std::make_shared<qo_test::FakeTransport>();

    MentionLogin() : CommandFixture(companion_commands()) {}

    void TearDown() override { app::set_language_flag(app::Lang::En); }
    void connect() {
        auto client = qo_core::qo_client::build_client_default("http://srv", "k", transport);
        // The lambda holds its own pointer to the client, which therefore outlives connect().
        shell.app.command_client = [client]() {
            return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(client);
        };
    }
    Outcome mention_login(std::string_view args) { return call("mention_login", args); }
};

TEST_F(MentionLogin, AnswersTheLoginNullOrTheFailureText) {
    auto unconnected = mention_login(R"({"id":5})");
    ASSERT_FALSE(unconnected.ok());
    EXPECT_EQ(unconnected.error().json, "\"Connect your API key first\"");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(mention_login(R"({"id":5})").error().json, "\"Najpierw podłącz klucz API\"");
    app::set_language_flag(app::Lang::En);

    connect();
    // Id 5 has an unshared login, and its quotes must be escaped again in the JSON answer. Id 6
    // maps to "dup", which people.json gives to user 8, so the answer is null instead of a login
    // that could name the wrong person.
    qo_test::write_file(shared() / "logins.json", R"({"5":"eve \"x\"","6":"dup"})");
    qo_test::write_file(shared() / "people.json", R"([{"id":8,"login":"dup","name":"D"}])");
    EXPECT_EQ(mention_login(R"({"id":5})").value(), R"("eve \"x\"")");
    EXPECT_EQ(mention_login(R"({"id":6})").value(), "null");
    EXPECT_TRUE(transport->requests().empty());

    transport->reply("http://srv/users/current.json", 200,
                     R"({"user":{"id":1,"login":"ann","mail":"Ann@x.org"}})");
    transport->reply("http://srv/users/7.json", 200, R"({"user":{"id":7,"mail":" Bo.B@x.org "}})");
    EXPECT_EQ(mention_login(R"({"id":7})").value(), R"("bo.b")");
    auto missing = mention_login(R"({"id":9})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().json, "\"not found\"");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(mention_login(R"({"id":9})").error().json, "\"Easy8 zwraca błąd (not found)\"");
    app::set_language_flag(app::Lang::En);
    EXPECT_FALSE(mention_login(R"({"id":"x"})").ok());
}

TEST_F(MentionLogin, ProposalsAreListedOpenedAndMarkTheTray) {
    EXPECT_EQ(call("proposals", R"({"state":{}})").value(), "[]");
    EXPECT_FALSE(app::tray_needs_attention(shell.app, shell.clock));
    // Entry 4, of kind "quiet" and without a text, stays out of the list; entry 3 alone is enough
    // to mark the tray.
    qo_test::write_file(
        shared() / "proposals.json",
        R"({"list":[{"id":3,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"note","text":"n"},)"
        R"({"id":4,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"quiet"}]})");
    EXPECT_EQ(
        call("proposals", R"({"state":{}})").value(),
        R"([{"id":3,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"note","text":"n"}])");
    EXPECT_TRUE(app::tray_needs_attention(shell.app, shell.clock));

    // An id becomes the query of the link, and a null id opens the plain proposals page.
    EXPECT_EQ(call("open_proposals", R"({"id":17})").value(), "null");
    EXPECT_EQ(call("open_proposals", R"({"id":null})").value(), "null");
    EXPECT_EQ(shell.opener.opened(),
              (std::vector<std::string>{"url qoteam://proposals?id=17", "url qoteam://proposals"}));
    // The opener's own failure text is replaced by a fixed message for the user.
    shell.opener.fail_with = "no handler for qoteam";
    EXPECT_EQ(call("open_proposals", "{}").error().json,
              "\"Could not open Korvatix. Is it installed?\"");
}

}  // namespace
}  // namespace qo_tray_lib::commands
