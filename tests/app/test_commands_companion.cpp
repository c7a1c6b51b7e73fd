// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include "app/shell_fixture.h"
#include "qo_tray_lib/command_table.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

// Runs the companion command bodies straight from their table against an app whose state lives in
// a temporary folder. Each test writes the JSON files the commands read into that folder, then
// compares the outcome text. Until connect is called there is no usable client, which is itself a
// tested case; afterwards requests go to a fake transport with prepared replies. The language flag
// outlives a test, so TearDown sets it back to English.
struct MentionLogin : ::testing::Test {
    qo_test::ShellFixture shell;
    qo_test::TempDir dir;
    CommandContext ctx{shell.app};
    std::shared_ptr<qo_test::FakeTransport> transport = std::make_shared<qo_test::FakeTransport>();

    void SetUp() override {
        // The second argument is the folder where the tests put logins.json, people.json and
        // proposals.json.
        shell.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir.path(),
                                                         store::store_data_default()));
    }
    void TearDown() override { app::set_language_flag(app::Lang::En); }
    void connect() {
        auto client = qo_core::qo_client::build_client_default("http://srv", "k", transport);
        // The lambda holds the client by value, so it stays alive after connect returns and each
        // command gets the same one.
        shell.app.command_client = [client]() {
            return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(client);
        };
    }
    Outcome call(std::string args) {
        for (auto& spec : companion_commands())
            if (spec.name == "mention_login")
                return spec.body(ctx, CommandArgs::parse("mention_login", args).value());
        return qo_core::Err{Failure::text("missing")};
    }
};

TEST_F(MentionLogin, AnswersTheLoginNullOrTheFailureText) {
    auto unconnected = call(R"({"id":5})");
    ASSERT_FALSE(unconnected.ok());
    EXPECT_EQ(unconnected.error().json, "\"Connect your API key first\"");
    app::set_language_flag(app::Lang::Pl);
    // The same failure in the other language: the text is chosen when the command runs.
    EXPECT_EQ(call(R"({"id":5})").error().json, "\"Najpierw podłącz klucz API\"");
    app::set_language_flag(app::Lang::En);

    connect();
    // The two files give the login dup to different ids, 6 and 8, so the answer for 6 is null and
    // not a doubtful login. The quotes in the login of 5 must come back escaped.
    qo_test::write_file(dir / "logins.json", R"({"5":"eve \"x\"","6":"dup"})");
    qo_test::write_file(dir / "people.json", R"([{"id":8,"login":"dup","name":"D"}])");
    EXPECT_EQ(call(R"({"id":5})").value(), R"("eve \"x\"")");
    EXPECT_EQ(call(R"({"id":6})").value(), "null");
    // Both answers above came from the files, without a request.
    EXPECT_TRUE(transport->requests().empty());

    // User 7 has no login in the reply, just a mail. The own account shows a login equal to its
    // mail name apart from case, and the answer for 7 follows that pattern: blanks trimmed, the
    // part before the @ taken, lower case.
    transport->reply("http://srv/users/current.json", 200,
                     R"({"user":{"id":1,"login":"ann","mail":"Ann@x.org"}})");
    transport->reply("http://srv/users/7.json", 200, R"({"user":{"id":7,"mail":" Bo.B@x.org "}})");
    EXPECT_EQ(call(R"({"id":7})").value(), R"("bo.b")");
    // No file knows 9 and no reply was prepared for it, so the failure of the request becomes the
    // answer.
    auto missing = call(R"({"id":9})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().json, "\"not found\"");
    EXPECT_FALSE(call(R"({"id":"x"})").ok());
}

TEST_F(MentionLogin, ProposalsAreListedOpenedAndMarkTheTray) {
    auto run = [&](std::string_view name, std::string args) {
        for (auto& spec : companion_commands())
            if (spec.name == name) return spec.body(ctx, CommandArgs::parse(name, args).value());
        // Spelled as Outcome so that both returns of the lambda deduce the same type.
        return Outcome(qo_core::Err{Failure::text("missing")});
    };
    EXPECT_EQ(run("proposals", R"({"state":{}})").value(), "[]");
    EXPECT_FALSE(app::tray_needs_attention(shell.app, shell.clock));
    // Two entries that differ in id, kind and text; the quiet one is left out of the list below.
    qo_test::write_file(
        dir / "proposals.json",
        R"({"list":[{"id":3,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"note","text":"n"},)"
        R"({"id":4,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"quiet"}]})");
    EXPECT_EQ(run("proposals", R"({"state":{}})").value(),
              R"([{"id":3,"createdAt":"c","source":"s","issueId":9,"subject":"S","why":"W","kind":"note","text":"n"}])");
    EXPECT_TRUE(app::tray_needs_attention(shell.app, shell.clock));

    // A number becomes the id parameter of the link; null opens the same link without one.
    EXPECT_EQ(run("open_proposals", R"({"id":17})").value(), "null");
    EXPECT_EQ(run("open_proposals", R"({"id":null})").value(), "null");
    EXPECT_EQ(shell.opener.opened(),
              (std::vector<std::string>{"url qoteam://proposals?id=17", "url qoteam://proposals"}));
    // The opener's own reason is replaced by a text for the user. The missing id gets as far as
    // the opener, just as null does.
    shell.opener.fail_with = "no handler for qoteam";
    EXPECT_EQ(run("open_proposals", "{}").error().json, "\"Could not open Korvatix. Is it installed?\"");
}

}  // namespace
}  // namespace qo_tray_lib::commands
