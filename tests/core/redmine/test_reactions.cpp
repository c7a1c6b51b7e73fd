// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <memory>

#include "qo_core/redmine/reactions.h"
#include "support/fake_transport.h"

namespace qo_core::reactions {
namespace {

json::Value parse(std::string_view text) {
    return json::Value::parse(text);
}

// Turns a result into one string, so a single comparison covers both success and the exact error
// message. A success gives "ok" and hides the value.
template <class R>
std::string outcome(const json::Result<R>& r) {
    return r.ok() ? std::string("ok") : r.error().message;
}

TEST(ReactionCodes, Rule) {
    // A code is one to eight groups of lower-case hex digits joined by single hyphens. The last
    // entry sits at the upper limit with eight groups.
    for (std::string_view good : {"1f600", "1f44d-1f3fb", "2764", "1f-1f-1f-1f-1f-1f-1f-1f"}) {
        EXPECT_TRUE(is_reaction_code(good)) << good;
    }
    // The refused codes cover upper-case digits, a hyphen at either end, an empty group, too few
    // or too many digits, the surrogate d800, 110000 (one past the last Unicode code point
    // 10ffff), empty text, nine groups and non-hex letters.
    for (std::string_view bad : {"1F600", "1f600-", "-1f600", "1f600--1f3fb", "1", "1f60000",
                                 "d800", "110000", "", "1f-1f-1f-1f-1f-1f-1f-1f-1f", "zz"}) {
        EXPECT_FALSE(is_reaction_code(bad)) << bad;
    }
}

TEST(ReactionAnswer, ReadRules) {
    auto a = answer_from_json("{}");
    ASSERT_TRUE(a.ok());
    // A missing "data" reads as a null value, not as an error, and both error fields stay unset.
    EXPECT_TRUE(a->data.is_null());
    EXPECT_FALSE(a->errors || a->error);
    // An empty "errors" list differs from a missing one: the optional is set but holds nothing.
    // The repeated key inside "data" is accepted and the last value, 2, wins.
    a = answer_from_json(R"({"errors":[],"error":null,"data":{"x":1,"x":2}})");
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(a->errors && a->errors->empty());
    EXPECT_EQ(a->data["x"], 2);
    EXPECT_EQ(outcome(answer_from_json(R"({"error":"boom"})")),
              "invalid type: string \"boom\", expected struct Message");
    EXPECT_EQ(outcome(answer_from_json(R"({"errors":[{"path":1}]})")), "missing field `message`");
    // Repeating a field of the answer itself is refused, unlike a repeat inside "data".
    EXPECT_EQ(outcome(answer_from_json(R"({"data":1,"data":2})")), "duplicate field `data`");
    EXPECT_EQ(outcome(answer_from_json("{} x")), "trailing characters");
    EXPECT_EQ(outcome(answer_from_json("")), "EOF while parsing a value");
}

TEST(ReactionData, Conversions) {
    // The data itself must not be null, while a null or missing addEasyJournalReaction inside it
    // reads as unset.
    EXPECT_NE(outcome(add_reaction_data_from_value(json::Value())), "ok");
    EXPECT_FALSE(add_reaction_data_from_value(parse(R"({"addEasyJournalReaction":null})"))
                     ->addEasyJournalReaction);
    EXPECT_FALSE(add_reaction_data_from_value(parse("{}"))->addEasyJournalReaction);
    EXPECT_NE(outcome(add_reaction_data_from_value(parse("[]"))), "ok");
    EXPECT_EQ(outcome(created_from_value(parse(R"({"id":5})"))),
              "invalid type: integer `5`, expected a string");
    // A record may also come as an array, with its fields taken by position, so "r9" becomes the
    // id.
    EXPECT_EQ(created_from_value(parse(R"(["r9"])"))->id, "r9");
    // Missing messages give an empty list, but an explicit null is refused.
    EXPECT_TRUE(payload_error_from_value(parse(R"({"attribute":"x"})"))->messages.empty());
    EXPECT_NE(outcome(payload_error_from_value(parse(R"({"messages":null})"))), "ok");
    // An array holding just the id is enough; the fields after it take their defaults.
    auto j = reaction_journal_from_value(parse(R"(["7"])"));
    ASSERT_TRUE(j.ok());
    EXPECT_FALSE(j->reactionsEnabled);
    EXPECT_FALSE(j->easyReactions);
    EXPECT_NE(outcome(reaction_journal_from_value(parse(R"({"id":"7","reactionsEnabled":null})"))),
              "ok");
    // An empty list stays distinct from the unset easyReactions seen above.
    EXPECT_TRUE(reaction_journal_from_value(parse(R"({"id":"7","easyReactions":[]})"))
                    ->easyReactions->empty());
    EXPECT_TRUE(reaction_issue_from_value(parse("{}"))->journals.empty());
    EXPECT_NE(outcome(reaction_issue_from_value(parse(R"({"journals":null})"))), "ok");
    auto raw = raw_reaction_from_value(parse(R"({"id":"1","unicode":"1f600","user":{"id":"3"}})"));
    ASSERT_TRUE(raw.ok());
    // A user without a name is accepted and gets an empty one.
    EXPECT_EQ(raw->user, (ReactionUser{"3", ""}));
    EXPECT_EQ(outcome(raw_reaction_from_value(parse("{}"))), "missing field `id`");
    EXPECT_NE(outcome(reactions_data_from_value(parse("\"x\""))), "ok");
}

TEST(ReactionSupport, RefusalAndRows) {
    // The server kind isn't an argument of payload_refusal, so it is set before the refusal texts
    // are compared.
    server_kind::set_server_kind(false);
    EXPECT_FALSE(payload_refusal(std::nullopt));
    EXPECT_FALSE(payload_refusal(std::vector<PayloadError>{}));
    // Messages of all errors are joined in order with "; ", so two errors with two and one
    // messages give three parts.
    EXPECT_EQ(payload_refusal(std::vector<PayloadError>{{{"A", "B"}}, {{"C"}}})->text, "A; B; C");
    // One error without messages is still a refusal and gets a general text, whereas an empty list
    // of errors is none.
    EXPECT_EQ(payload_refusal(std::vector<PayloadError>{{}})->text, "Easy8 refused the change");

    auto mine = added_reaction("r1", "1f600", std::nullopt);
    // Without a known user the new reaction gets user id 0 and an empty name, yet it still counts
    // as mine.
    EXPECT_EQ(mine, (Reaction{"r1", "1f600", 0, "", true}));
    std::vector<ReadJournal> journals = {
        {7, true, {{"r1", "1f600", 3, "Ann"}, {"r2", "2764", 4, "Bob"}}}};
    auto rows = journal_reactions(journals, 3);
    // The own user id is 3, so Ann's reaction is mine and Bob's, with id 4, is not. With no own
    // id, even Ann's is not.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].reactions[0].mine);
    EXPECT_FALSE(rows[0].reactions[1].mine);
    EXPECT_FALSE(journal_reactions(journals, std::nullopt)[0].reactions[0].mine);
    json::Writer w;
    write_journal_reactions(w, rows[0]);
    EXPECT_EQ(
        w.str(),
        R"({"journalId":7,"enabled":true,"reactions":[{"id":"r1","unicode":"1f600","userId":3,"userName":"Ann","mine":true},{"id":"r2","unicode":"2764","userId":4,"userName":"Bob","mine":false}]})");
}

TEST(ReactionRequest, GraphqlPostReadsAnswersOf422Too) {
    auto transport = std::make_shared<qo_test::FakeTransport>();
    auto client = qo_client::build_client_default("http://srv", "k", transport);
    // A 422 may carry a GraphQL body, so it is read as an answer with errors and not turned into a
    // client error.
    transport->reply("http://srv/graphql.json", 422, R"({"errors":[{"message":"bad"}]})");
    auto a = post_graphql(*client, "query { x }", json::Value::object());
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->errors->front().message, "bad");
    EXPECT_EQ(transport->requests().back().body, R"({"query":"query { x }","variables":{}})");
    // A 500 fails the call itself, and its status is kept in the error.
    transport->reply("http://srv/graphql.json", 500, "");
    EXPECT_EQ(post_graphql(*client, "q", json::Value::object()).error(),
              qo_client::ClientError::server_error(500));
}

}  // namespace
}  // namespace qo_core::reactions
