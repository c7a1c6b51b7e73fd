// SPDX-License-Identifier: MIT
// test-label: app
// The reaction commands over the real HTTP client against a fake Easy8 on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_fixture.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/commands/command_table.h"
#include "support/serving.h"

namespace qo_tray_lib::commands {
namespace {

// Answers "graphql.json" with the reply set per test and keeps every body it was sent.
class FakeEasy8 {
public:
    // The route is registered and the port bound before the serving thread starts, so url() is
    // valid once the constructor returns. The handler captures this, so the object must stay in
    // place while the server runs.
    FakeEasy8() {
        m_server.Post("/graphql.json", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test's thread changes the answer.
            // Holding the lock throughout keeps status and reply from the same answer() call
            // together.
            std::lock_guard lock(m_mutex);
            bodies.push_back(req.body);
            keys.push_back(req.get_header_value("X-Redmine-API-Key"));
            res.status = status;
            res.set_content(reply, "application/json");
        });
        // Idle connections are dropped after a second, which keeps the shutdown in the destructor
        // from waiting long on a client that holds its connection open.
        m_server.set_keep_alive_timeout(1);
        // The system picks a free port, so tests running side by side don't collide.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = qo_test::serve_bound(m_server);
    }
    // stop() has to come first, since it ends the serving that join() waits for. The join is
    // needed as well: destroying a std::thread that is still joinable terminates the program.
    ~FakeEasy8() {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Stays in force for every later request until the next call, so one answer can serve several
    // commands.
    void answer(int s, std::string body) {
        std::lock_guard lock(m_mutex);
        status = s;
        reply = std::move(body);
    }
    // Returns a copy made under the lock, so the caller can look through it while the server goes
    // on.
    std::vector<std::string> sent() {
        std::lock_guard lock(m_mutex);
        return bodies;
    }

    std::vector<std::string> bodies;
    // Filled together with bodies, so the same index in both belongs to one request.
    std::vector<std::string> keys;

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_port = 0;
    // Until answer() is called, a request gets status 200 and an empty JSON object.
    int status = 200;
    std::string reply = "{}";
};

// The order of the members matters: ctx is built from shell.app, so shell must come before it and
// is destroyed after it.
struct Reactions : ::testing::Test {
    qo_test::ShellFixture shell;
    CommandContext ctx{shell.app};
    FakeEasy8 easy8;

    void SetUp() override {
        qo_core::server_kind::set_server_kind(false);
        // The lambda holds its own copy of the client pointer, so the client outlives this
        // function and each command gets the same one.
        auto client = qo_core::qo_client::build_client_default(easy8.url(), "the-key");
        shell.app.command_client = [client]() {
            return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(client);
        };
    }
    // Undoes the language and server kind here, because TearDown also runs after a test that left
    // early on a failure.
    void TearDown() override {
        app::set_language_flag(app::Lang::En);
        qo_core::server_kind::set_server_kind(false);
    }
    // The signed-in id decides which reactions count as "mine", and the name is given to a
    // reaction the user adds.
    void sign_in(std::uint64_t id, std::string name) {
        std::lock_guard lock(shell.state().tray_mutex);
        shell.state().tray.me = qo_core::records::Me{id, "me", std::move(name)};
    }
    // The answer text, or the failure as "error: <text>".
    std::string call(std::string_view name, std::string args) {
        // Looks the command up in the real table and runs its body with parsed arguments. No test
        // expects "missing", so a command that has dropped out of the table fails the comparison.
        for (auto& spec : companion_commands()) {
            if (spec.name != name) continue;
            auto out = spec.body(ctx, CommandArgs::parse(name, args).value());
            if (out.ok()) return out.value();
            // The error is carried as a JSON string with its quotes. Parsing it back turns "\"not
            // found\"" into "error: not found".
            return "error: " + qo_core::json::Value::parse(out.error().json).get<std::string>();
        }
        return "missing";
    }
};

TEST_F(Reactions, ListSendsTheExactBodyAndKeepsReadableRows) {
    sign_in(3, "Ann");
    // Of the first journal's reactions only r1 and r5 survive: "thumbs" is no hex code, r3 has no
    // user, and "4x" is no number. Journal "+12" is read as 12. The empty, negative and "1a" ids
    // are dropped, and so is 18446744073709551616, which is 2^64 and one too big for 64 bits.
    // Journal 13 lacks both fields and comes out as disabled with no reactions.
    easy8.answer(200, R"({"data":{"issue":{"journals":[
        {"id":"+12","reactionsEnabled":true,"easyReactions":[
            {"id":"r1","unicode":"1f44d","user":{"id":"3","name":"Ann"}},
            {"id":"r2","unicode":"thumbs","user":{"id":"4","name":"Bob"}},
            {"id":"r3","unicode":"2764","user":null},
            {"id":"r4","unicode":"2764","user":{"id":"4x","name":"Bob"}},
            {"id":"r5","unicode":"1f44d-1f3fb","user":{"id":"4","name":"Bob"}}]},
        {"id":"","easyReactions":[]},{"id":"-1"},{"id":"1a"},{"id":"18446744073709551616"},
        {"id":"13"}]}}})");
    EXPECT_EQ(call("reactions", R"({"state":{},"issueId":42})"),
              R"([{"journalId":12,"enabled":true,"reactions":[)"
              R"({"id":"r1","unicode":"1f44d","userId":3,"userName":"Ann","mine":true},)"
              R"({"id":"r5","unicode":"1f44d-1f3fb","userId":4,"userName":"Bob","mine":false}]},)"
              R"({"journalId":13,"enabled":false,"reactions":[]}])");
    // The issue id is given to the command as the number 42 but travels as the string "42" in the
    // variables. The whole body is compared, so spacing and key order count too.
    EXPECT_EQ(easy8.sent().back(),
              R"({"query":"query($id: ID!) { issue(id: $id) { journals { id reactionsEnabled )"
              R"(easyReactions { id unicode user { id name } } } } }","variables":{"id":"42"}})");
    EXPECT_EQ(easy8.keys.back(), "the-key");

    // An issue that comes back as null gives an empty list and no error.
    easy8.answer(200, R"({"data":{"issue":null}})");
    EXPECT_EQ(call("reactions", R"({"state":{},"issueId":42})"), "[]");
}

TEST_F(Reactions, AddAndRemoveSendTheExactBodies) {
    sign_in(3, "Ann");
    easy8.answer(200,
                 R"({"data":{"addEasyJournalReaction":{"easyReaction":{"id":"77"},"errors":[]}}})");
    // The server returns just the id. The code comes from the arguments, and the user's id and
    // name from the sign-in above.
    EXPECT_EQ(call("add_reaction", R"({"state":{},"journalId":12,"unicode":"1f44d"})"),
              R"({"id":"77","unicode":"1f44d","userId":3,"userName":"Ann","mine":true})");
    EXPECT_EQ(
        easy8.sent().back(),
        R"({"query":"mutation($journalId: ID!, $unicode: String!) { addEasyJournalReaction()"
        R"(journalId: $journalId, unicode: $unicode) { easyReaction { id } errors { attribute )"
        R"(messages } } }","variables":{"journalId":"12","unicode":"1f44d"}})");

    // Here errors is null, while the addition above had an empty list; both count as success.
    easy8.answer(200, R"({"data":{"removeEasyReaction":{"errors":null}}})");
    EXPECT_EQ(call("remove_reaction", R"({"id":"77"})"), "null");
    EXPECT_EQ(easy8.sent().back(),
              R"({"query":"mutation($id: ID!) { removeEasyReaction(id: $id) { errors { attribute )"
              R"(messages } } }","variables":{"id":"77"}})");
}

TEST_F(Reactions, BadCodesAreRefusedBeforeAnythingIsSent) {
    // In turn: an upper-case letter, nothing at all, an empty last part, a sign, a surrogate, the
    // first value past the last Unicode code point 10FFFF, a value far beyond it, and a sequence
    // of nine parts.
    for (const char* code : {"1F44D", "", "1f44d-", "+1f44d", "d83d", "110000", "1f44d00",
                             "1f-1f-1f-1f-1f-1f-1f-1f-1f"}) {
        EXPECT_EQ(call("add_reaction",
                       std::string(R"({"state":{},"journalId":1,"unicode":")") + code + "\"}"),
                  std::string("error: The reaction wasn't added: not a reaction: ") + code);
    }
    // The refusals must come from the command itself, so the server may not have seen a single
    // request.
    EXPECT_TRUE(easy8.sent().empty());
}

TEST_F(Reactions, FailureTexts) {
    struct Row {
        std::string_view command;
        int status;
        std::string reply;
        std::string expected;
    };
    // The code here is a valid one, so the command gets as far as the server and the row's reply
    // decides the text.
    const std::string add = R"({"state":{},"journalId":1,"unicode":"1f600"})";
    const std::string remove = R"({"id":"r1"})";
    const std::string list = R"({"state":{},"issueId":1})";
    // The rows also fix which message wins: "error" comes before "errors", and the first of
    // several "errors" is used for a list. For an addition all messages are joined, so ["A","B"]
    // and ["C"] give "A; B; C", and an empty list falls back to the general refusal. With status
    // 422 the body doesn't matter, be it JSON or not.
    const Row rows[] = {
        {"reactions", 404, "", "error: not found"},
        {"reactions", 500, "", "error: server error 500"},
        {"reactions", 200, "x", "error: unexpected response: expected value at line 1 column 1"},
        {"reactions", 200, R"({"error":{"message":"E"},"errors":[{"message":"F"}]})", "error: E"},
        {"reactions", 200, R"({"errors":[{"message":"F"},{"message":"G"}]})", "error: F"},
        {"add_reaction", 422, "not json",
         "error: The reaction wasn't added: Easy8 refused the change"},
        {"add_reaction", 422, "{}", "error: The reaction wasn't added: Easy8 refused the change"},
        {"add_reaction", 200, R"({"data":{}})",
         "error: The reaction wasn't added: unexpected response: no reaction in the answer"},
        {"add_reaction", 200, R"({"data":{"addEasyJournalReaction":{"easyReaction":null}}})",
         "error: The reaction wasn't added: unexpected response: no reaction in the answer"},
        {"add_reaction", 200,
         R"({"data":{"addEasyJournalReaction":{"errors":[{"messages":["A","B"]},{"messages":["C"]}]}}})",
         "error: The reaction wasn't added: A; B; C"},
        {"add_reaction", 200, R"({"data":{"addEasyJournalReaction":{"errors":[{"messages":[]}]}}})",
         "error: The reaction wasn't added: Easy8 refused the change"},
        {"remove_reaction", 200, R"({"data":{}})",
         "error: The reaction wasn't removed: unexpected response: no removal in the answer"},
        {"remove_reaction", 200, R"({})",
         "error: The reaction wasn't removed: unexpected response: invalid type: null, expected "
         "struct RemoveReactionData at line 1 column 4"},
        {"remove_reaction", 401, "", "error: The reaction wasn't removed: api key rejected"},
    };
    for (const auto& row : rows) {
        easy8.answer(row.status, row.reply);
        // All three choices are const strings, so the reference binds to one of them without a
        // copy.
        const std::string& args = row.command == "reactions"      ? list
                                  : row.command == "add_reaction" ? add
                                                                  : remove;
        EXPECT_EQ(call(row.command, args), row.expected) << row.command << " " << row.reply;
    }
}

TEST_F(Reactions, PolishSentencesAndNoClient) {
    app::set_language_flag(app::Lang::Pl);
    easy8.answer(401, "");
    EXPECT_EQ(call("remove_reaction", R"({"id":"r1"})"),
              "error: Nie udało się usunąć reakcji: Easy8 odrzuca klucz API");
    // Only the sentence around it is translated; the reason for a bad code stays in English.
    EXPECT_EQ(call("add_reaction", R"({"state":{},"journalId":1,"unicode":"X"})"),
              "error: Nie udało się dodać reakcji: not a reaction: X");

    // Without a saved key the text stands alone and the code is not looked at.
    shell.app.command_client = nullptr;
    // Switched back before the loop, because the texts expected from here on are English.
    app::set_language_flag(app::Lang::En);
    for (auto [name, args] :
         {std::pair{"reactions", R"({"state":{},"issueId":1})"},
          std::pair{"add_reaction", R"({"state":{},"journalId":1,"unicode":"X"})"},
          std::pair{"remove_reaction", R"({"id":"r1"})"}})
        EXPECT_EQ(call(name, args), "error: Connect your API key first") << name;

    // Before the first sync nothing is the user's own, and an added one has no user.
    shell.app.command_client = [this]() {
        return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(
            qo_core::qo_client::build_client_default(easy8.url(), "k"));
    };
    // This reply has no "errors" field at all, which is accepted like an empty list.
    easy8.answer(200, R"({"data":{"addEasyJournalReaction":{"easyReaction":{"id":"9"}}}})");
    EXPECT_EQ(call("add_reaction", R"({"state":{},"journalId":1,"unicode":"2764"})"),
              R"({"id":"9","unicode":"2764","userId":0,"userName":"","mine":true})");
}

}  // namespace
}  // namespace qo_tray_lib::commands
