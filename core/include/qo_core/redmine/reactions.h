// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_core::reactions {

/// One error entry of a GraphQL answer.
struct Message {
    std::string message;
    bool operator==(const Message&) const = default;
};

/// The whole reply of "graphql.json"; `data` stays a generic value until converted.
struct Answer {
    json::Value data;  ///< null when absent
    std::optional<std::vector<Message>> errors;
    std::optional<Message> error;
};

/// One refusal of a mutation.
struct PayloadError {
    std::vector<std::string> messages;
    bool operator==(const PayloadError&) const = default;
};

/// The created reaction (its id is a text, unlike the REST creation reply).
struct Created {
    std::string id;
    bool operator==(const Created&) const = default;
};

struct AddReactionPayload {
    std::optional<Created> easyReaction;
    std::optional<std::vector<PayloadError>> errors;
};
struct AddReactionData {
    std::optional<AddReactionPayload> addEasyJournalReaction;
};
struct RemoveReactionPayload {
    std::optional<std::vector<PayloadError>> errors;
};
struct RemoveReactionData {
    std::optional<RemoveReactionPayload> removeEasyReaction;
};

struct ReactionUser {
    std::string id;
    std::string name;
    bool operator==(const ReactionUser&) const = default;
};
/// One reaction as the server sends it.
struct Raw {
    std::string id;
    std::string unicode;
    std::optional<ReactionUser> user;
    bool operator==(const Raw&) const = default;
};
struct ReactionJournal {
    std::string id;
    bool reactionsEnabled = false;
    std::optional<std::vector<Raw>> easyReactions;
    bool operator==(const ReactionJournal&) const = default;
};
struct ReactionIssue {
    std::vector<ReactionJournal> journals;
};
struct ReactionsData {
    std::optional<ReactionIssue> issue;
};

json::Result<Answer> answer_from_json(std::string_view body);
json::Result<Created> created_from_value(const json::Value& v);
json::Result<AddReactionData> add_reaction_data_from_value(const json::Value& v);
json::Result<AddReactionPayload> add_reaction_payload_from_value(const json::Value& v);
json::Result<RemoveReactionData> remove_reaction_data_from_value(const json::Value& v);
json::Result<RemoveReactionPayload> remove_reaction_payload_from_value(const json::Value& v);
json::Result<ReactionsData> reactions_data_from_value(const json::Value& v);
json::Result<ReactionIssue> reaction_issue_from_value(const json::Value& v);
json::Result<ReactionJournal> reaction_journal_from_value(const json::Value& v);
json::Result<Raw> raw_reaction_from_value(const json::Value& v);
json::Result<ReactionUser> reaction_user_from_value(const json::Value& v);
json::Result<PayloadError> payload_error_from_value(const json::Value& v);

/// One reaction as the page receives it.
struct Reaction {
    std::string id;
    std::string unicode;
    std::uint64_t userId = 0;
    std::string userName;
    bool mine = false;
    bool operator==(const Reaction&) const = default;
};

/// The reactions of one comment.
struct JournalReactions {
    std::uint64_t journalId = 0;
    bool enabled = false;
    std::vector<Reaction> reactions;
    bool operator==(const JournalReactions&) const = default;
};

/// A reaction with the reacting user's id already made a number.
struct ReadReaction {
    std::string id;
    std::string unicode;
    std::optional<std::uint64_t> user_id;
    std::string user_name;
};
/// A journal of the reactions reply with its id made a number.
struct ReadJournal {
    std::uint64_t id = 0;
    bool enabled = false;
    std::vector<ReadReaction> reactions;
};

/// The hexadecimal code points of one emoji joined by "-": 1 to 8 parts of 2 to 6 lower-case
/// hex digits, each a Unicode scalar value.
bool is_reaction_code(std::string_view code);
Reaction added_reaction(std::string created_id, std::string code,
                        const std::optional<records::Me>& me);
std::vector<JournalReactions> journal_reactions(const std::vector<ReadJournal>& journals,
                                                std::optional<std::uint64_t> me_id);
/// None for success; `Refused` with the joined messages (or "{} refused the change").
std::optional<qo_client::ClientError> payload_refusal(
    const std::optional<std::vector<PayloadError>>& errors);

void write_reaction(json::Writer& w, const Reaction& r);
void write_journal_reactions(json::Writer& w, const JournalReactions& j);

/// The three fixed documents of the reaction commands.
inline constexpr std::string_view k_list_document =
    "query($id: ID!) { issue(id: $id) { journals { id reactionsEnabled easyReactions { id unicode "
    "user { id name } } } } }";
inline constexpr std::string_view k_add_document =
    "mutation($journalId: ID!, $unicode: String!) { addEasyJournalReaction(journalId: $journalId, "
    "unicode: $unicode) { easyReaction { id } errors { attribute messages } } }";
inline constexpr std::string_view k_remove_document =
    "mutation($id: ID!) { removeEasyReaction(id: $id) { errors { attribute messages } } }";

/// The `data` of a GraphQL answer: a transport failure is `Network`; 401/403/404 and other
/// failed statuses map as usual; a 422, an `error` or a non-empty `errors` is `Refused`.
qo_client::ClientResult<json::Value> graphql_request(const qo_client::Client& client,
                                                     std::string_view query,
                                                     const json::Value& variables);

/// The journals of a reactions reply whose ids are unsigned decimals, with the reactions that
/// have a valid code and a user with such an id.
std::vector<ReadJournal> read_journals(const ReactionsData& data);
/// Digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> decimal_id(std::string_view text);

/// POST "graphql.json" {"query", "variables"}; a 2xx or 422 reply is read as `Answer`.
qo_client::ClientResult<Answer> post_graphql(const qo_client::Client& client,
                                             std::string_view query, const json::Value& variables);

}  // namespace qo_core::reactions
