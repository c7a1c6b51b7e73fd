// SPDX-License-Identifier: MIT
#include "qo_core/redmine/reactions.h"

#include <fmt/format.h>

#include <limits>

#include "qo_core/json/record.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/server_kind.h"

namespace qo_core::reactions {

using json::Reader;
using json::Status;
using json::StructInfo;

namespace {

// Adds, removes and lists emoji reactions on issue journals over GraphQL. A request goes through
// send_graphql; graphql_request returns the bare data and turns reported errors into failures,
// while post_graphql returns the whole Answer for the caller to judge. The data stays a generic
// value until one of the *_from_value functions reads it into a record, using the key tables and
// read_* functions below. For a listing, read_journals then filters the raw records and
// journal_reactions marks the caller's own reactions, ready for the JSON writers.
constexpr std::uint64_t bit(std::size_t i) {
    return std::uint64_t{1} << i;
}

// In each table a key's position is both the index handed to the read callback and the bit number
// in the masks, so keys, masks and switch cases must change together.
constexpr std::string_view message_keys[] = {"message"};
constexpr StructInfo message_info{"Message", message_keys, bit(0)};
constexpr std::string_view answer_keys[] = {"data", "errors", "error"};
// The mask is zero because an answer may carry data, errors or error in differing combinations;
// graphql_request decides what each combination means.
constexpr StructInfo answer_info{"Answer", answer_keys, 0};
constexpr std::string_view created_keys[] = {"id"};
constexpr StructInfo created_info{"Created", created_keys, bit(0)};
constexpr std::string_view payload_error_keys[] = {"messages"};
constexpr StructInfo payload_error_info{"PayloadError", payload_error_keys, 0};
constexpr std::string_view add_payload_keys[] = {"easyReaction", "errors"};
constexpr StructInfo add_payload_info{"AddReactionPayload", add_payload_keys, 0, bit(0) | bit(1)};
constexpr std::string_view add_data_keys[] = {"addEasyJournalReaction"};
constexpr StructInfo add_data_info{"AddReactionData", add_data_keys, 0, bit(0)};
constexpr std::string_view remove_payload_keys[] = {"errors"};
constexpr StructInfo remove_payload_info{"RemoveReactionPayload", remove_payload_keys, 0, bit(0)};
constexpr std::string_view remove_data_keys[] = {"removeEasyReaction"};
constexpr StructInfo remove_data_info{"RemoveReactionData", remove_data_keys, 0, bit(0)};
constexpr std::string_view user_keys[] = {"id", "name"};
constexpr StructInfo user_info{"ReactionUser", user_keys, bit(0)};
constexpr std::string_view raw_keys[] = {"id", "unicode", "user"};
// Bits 0 and 1 stand for id and unicode, bit 2 for user. A key inserted before user would shift
// that bit and the default case in read_raw.
constexpr StructInfo raw_info{"Raw", raw_keys, bit(0) | bit(1), bit(2)};
constexpr std::string_view journal_keys[] = {"id", "reactionsEnabled", "easyReactions"};
constexpr StructInfo journal_info{"ReactionJournal", journal_keys, bit(0)};
constexpr std::string_view issue_keys[] = {"journals"};
constexpr StructInfo issue_info{"ReactionIssue", issue_keys, 0};
constexpr std::string_view data_keys[] = {"issue"};
constexpr StructInfo data_info{"ReactionsData", data_keys, 0, bit(0)};

Status read_message(Reader& r, Message& out) {
    out = Message{};
    return json::read_struct(r, message_info,
                             [&](std::size_t) { return json::read_text(r, out.message); });
}

// Resets the record first, as the other readers here do, so a key absent from the text leaves its
// default and not a value from an earlier read. The data is kept raw because its shape depends on
// the query that was sent.
Status read_answer(Reader& r, Answer& out) {
    out = Answer{};
    return json::read_struct(r, answer_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_raw(r, out.data);
            case 1:
                return json::read_optional(r, out.errors, [](Reader& rr, std::vector<Message>& v) {
                    return json::read_list(rr, v, read_message);
                });
            default:
                return json::read_optional(r, out.error, read_message);
        }
    });
}

Status read_created(Reader& r, Created& out) {
    out = Created{};
    return json::read_struct(r, created_info,
                             [&](std::size_t) { return json::read_text(r, out.id); });
}

Status read_payload_error(Reader& r, PayloadError& out) {
    out = PayloadError{};
    return json::read_struct(r, payload_error_info, [&](std::size_t) {
        return json::read_list(r, out.messages, json::read_text);
    });
}

// Shared by the add and remove payloads, whose error lists have the same form. The outer optional
// keeps "no list" apart from "empty list"; payload_refusal treats both as success.
Status read_payload_errors(Reader& r, std::optional<std::vector<PayloadError>>& out) {
    return json::read_optional(r, out, [](Reader& rr, std::vector<PayloadError>& v) {
        return json::read_list(rr, v, read_payload_error);
    });
}

// Both fields are optional, so reading succeeds even when the server made no reaction. A caller
// has to look at errors, for example through payload_refusal, before relying on easyReaction.
Status read_add_payload(Reader& r, AddReactionPayload& out) {
    out = AddReactionPayload{};
    return json::read_struct(r, add_payload_info, [&](std::size_t i) -> Status {
        if (i == 0) return json::read_optional(r, out.easyReaction, read_created);
        return read_payload_errors(r, out.errors);
    });
}

Status read_add_data(Reader& r, AddReactionData& out) {
    out = AddReactionData{};
    return json::read_struct(r, add_data_info, [&](std::size_t) {
        return json::read_optional(r, out.addEasyJournalReaction, read_add_payload);
    });
}

Status read_remove_payload(Reader& r, RemoveReactionPayload& out) {
    out = RemoveReactionPayload{};
    return json::read_struct(r, remove_payload_info,
                             [&](std::size_t) { return read_payload_errors(r, out.errors); });
}

Status read_remove_data(Reader& r, RemoveReactionData& out) {
    out = RemoveReactionData{};
    return json::read_struct(r, remove_data_info, [&](std::size_t) {
        return json::read_optional(r, out.removeEasyReaction, read_remove_payload);
    });
}

Status read_user(Reader& r, ReactionUser& out) {
    out = ReactionUser{};
    return json::read_struct(r, user_info, [&](std::size_t i) -> Status {
        if (i == 0) return json::read_text(r, out.id);
        return json::read_text(r, out.name);
    });
}

Status read_raw(Reader& r, Raw& out) {
    out = Raw{};
    return json::read_struct(r, raw_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_text(r, out.id);
            case 1:
                return json::read_text(r, out.unicode);
            default:
                return json::read_optional(r, out.user, read_user);
        }
    });
}

// The id stays text here and is turned into a number only in read_journals, so one odd id costs a
// single journal and does not fail the whole read.
Status read_journal(Reader& r, ReactionJournal& out) {
    out = ReactionJournal{};
    return json::read_struct(r, journal_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_text(r, out.id);
            case 1:
                return json::read_bool(r, out.reactionsEnabled);
            default:
                return json::read_optional(r, out.easyReactions,
                                           [](Reader& rr, std::vector<Raw>& v) {
                                               return json::read_list(rr, v, read_raw);
                                           });
        }
    });
}

Status read_issue(Reader& r, ReactionIssue& out) {
    out = ReactionIssue{};
    return json::read_struct(
        r, issue_info, [&](std::size_t) { return json::read_list(r, out.journals, read_journal); });
}

Status read_data(Reader& r, ReactionsData& out) {
    out = ReactionsData{};
    return json::read_struct(
        r, data_info, [&](std::size_t) { return json::read_optional(r, out.issue, read_issue); });
}

// A generic value holds one value per key, so reading its text applies the record's rules.
template <class T, class Read>
json::Result<T> from_value(const json::Value& v, Read read) {
    // Going back to text lets the same readers serve both raw bodies and values already parsed, at
    // the cost of writing and parsing the value once more.
    return json::parse_whole<T>(json::to_compact(v), read);
}

// Lowercase only: "1f44d" passes and "1F44D" does not, so a code has one spelling and can be
// compared as plain text.
bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

json::Result<Answer> answer_from_json(std::string_view body) {
    return json::parse_whole<Answer>(body, read_answer);
}
json::Result<Created> created_from_value(const json::Value& v) {
    return from_value<Created>(v, read_created);
}
json::Result<AddReactionData> add_reaction_data_from_value(const json::Value& v) {
    return from_value<AddReactionData>(v, read_add_data);
}
json::Result<AddReactionPayload> add_reaction_payload_from_value(const json::Value& v) {
    return from_value<AddReactionPayload>(v, read_add_payload);
}
json::Result<RemoveReactionData> remove_reaction_data_from_value(const json::Value& v) {
    return from_value<RemoveReactionData>(v, read_remove_data);
}
json::Result<RemoveReactionPayload> remove_reaction_payload_from_value(const json::Value& v) {
    return from_value<RemoveReactionPayload>(v, read_remove_payload);
}
json::Result<ReactionsData> reactions_data_from_value(const json::Value& v) {
    return from_value<ReactionsData>(v, read_data);
}
json::Result<ReactionIssue> reaction_issue_from_value(const json::Value& v) {
    return from_value<ReactionIssue>(v, read_issue);
}
json::Result<ReactionJournal> reaction_journal_from_value(const json::Value& v) {
    return from_value<ReactionJournal>(v, read_journal);
}
json::Result<Raw> raw_reaction_from_value(const json::Value& v) {
    return from_value<Raw>(v, read_raw);
}
json::Result<ReactionUser> reaction_user_from_value(const json::Value& v) {
    return from_value<ReactionUser>(v, read_user);
}
json::Result<PayloadError> payload_error_from_value(const json::Value& v) {
    return from_value<PayloadError>(v, read_payload_error);
}

// Accepts one to eight code points in lowercase hex joined by dashes, such as "1f468-200d-1f4bb",
// which splits into 1f468, 200d and 1f4bb. An empty code, a doubled dash or a trailing dash yields
// an empty part and fails the length test.
bool is_reaction_code(std::string_view code) {
    std::size_t parts = 0;
    for (;;) {
        auto dash = code.find('-');
        // Without a dash, find gives npos and substr takes all the remaining text, which makes
        // this the last part.
        std::string_view part = code.substr(0, dash);
        if (++parts > 8) return false;
        // Six hex digits are at most 0xFFFFFF, so the value built below cannot overflow 32 bits.
        if (part.size() < 2 || part.size() > 6) return false;
        std::uint32_t value = 0;
        for (char c : part) {
            if (!hex_digit(c)) return false;
            value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // Rejects numbers beyond the Unicode range and the surrogates, which are not characters by
        // themselves: "110000" and "d800" both have valid digits but fail here.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        if (dash == std::string_view::npos) return true;
        code.remove_prefix(dash + 1);
    }
}

// Builds the reaction to show right after a successful add, from the id the server returned and
// the code that was sent. It is always marked as mine; without a known user, userId and userName
// keep their defaults.
Reaction added_reaction(std::string created_id, std::string code,
                        const std::optional<records::Me>& me) {
    Reaction r;
    r.id = std::move(created_id);
    r.unicode = std::move(code);
    if (me) {
        r.userId = me->id;
        r.userName = me->name;
    }
    r.mine = true;
    return r;
}

// Keeps the order of journals and reactions, and keeps journals that have no reactions, so the
// caller still learns whether reactions are enabled there.
std::vector<JournalReactions> journal_reactions(const std::vector<ReadJournal>& journals,
                                                std::optional<std::uint64_t> me_id) {
    std::vector<JournalReactions> out;
    for (const ReadJournal& j : journals) {
        JournalReactions jr{j.id, j.enabled, {}};
        for (const ReadReaction& rr : j.reactions) {
            // An unknown user is shown as 0, but the test for mine below uses the original
            // optional, so this 0 never matches a caller's id.
            std::uint64_t user = rr.user_id.value_or(0);
            // The has_value test is needed because two empty optionals compare equal: without it,
            // a reaction with no user would count as mine whenever the caller is unknown.
            jr.reactions.push_back(
                {rr.id, rr.unicode, user, rr.user_name, me_id.has_value() && rr.user_id == me_id});
        }
        out.push_back(std::move(jr));
    }
    return out;
}

// Turns the error list inside a payload into a refusal, or returns nothing when the change went
// through. All messages are joined: one error with "a" and another with "b" and "c" give "a; b;
// c".
std::optional<qo_client::ClientError> payload_refusal(
    const std::optional<std::vector<PayloadError>>& errors) {
    if (!errors || errors->empty()) return std::nullopt;
    std::string joined;
    for (const PayloadError& e : *errors) {
        for (const std::string& m : e.messages) {
            if (!joined.empty()) joined += "; ";
            joined += m;
        }
    }
    // Errors without any message text are still a refusal, so a general sentence stands in for
    // them.
    if (joined.empty()) joined = fmt::format("{} refused the change", server_kind::server_name());
    return qo_client::ClientError::refused(std::move(joined));
}

// Writes the ids in two forms: the reaction's own id as text, as the server gave it, and the
// user's id as a number.
void write_reaction(json::Writer& w, const Reaction& r) {
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("unicode");
    w.string(r.unicode);
    w.key("userId");
    w.u64(r.userId);
    w.key("userName");
    w.string(r.userName);
    w.key("mine");
    w.boolean(r.mine);
    w.end_object();
}

void write_journal_reactions(json::Writer& w, const JournalReactions& j) {
    w.begin_object();
    w.key("journalId");
    w.u64(j.journalId);
    w.key("enabled");
    w.boolean(j.enabled);
    w.key("reactions");
    w.begin_array();
    for (const Reaction& r : j.reactions) write_reaction(w, r);
    w.end_array();
    w.end_object();
}

namespace {

// Sends the query and its variables as one JSON object. Only transport failures become errors
// here; an HTTP error status comes back as a normal Response, which leaves both callers free to
// read the body of a 422.
qo_client::ClientResult<http_transport::Response> send_graphql(const qo_client::Client& client,
                                                               std::string_view query,
                                                               const json::Value& variables) {
    json::Value body = json::Value::object();
    body["query"] = std::string(query);
    body["variables"] = variables;
    http_transport::Request req = client.request("POST", endpoints::graphql);
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = json::to_compact(body);
    auto sent = client.send_with_key(req);
    if (!sent.ok()) return Err{qo_client::client_error_from_transport(sent.error())};
    return std::move(sent).value();
}

qo_client::ClientError refused_change() {
    return qo_client::ClientError::refused(
        fmt::format("{} refused the change", server_kind::server_name()));
}

}  // namespace

// Runs a query and returns only its data. Transport failure, bad status, unreadable body, a single
// error and a list of errors are tested in that order, so the data is returned only when none of
// them applies.
qo_client::ClientResult<json::Value> graphql_request(const qo_client::Client& client,
                                                     std::string_view query,
                                                     const json::Value& variables) {
    auto sent = send_graphql(client, query, variables);
    if (!sent.ok()) {
        auto e = std::move(sent).error();
        // This request never reports the server as unreachable, only the network failure.
        if (e.kind == qo_client::ClientError::Kind::Unreachable)
            e.kind = qo_client::ClientError::Kind::Network;
        return Err{std::move(e)};
    }
    // A 422 skips the status check because its body may explain the refusal; check_status would
    // end the call before that text is read.
    const bool refused = sent->status == 422;
    if (!refused) QO_TRY(qo_client::check_status(sent.value()));
    auto answer = answer_from_json(sent->body);
    if (!answer.ok()) {
        // The refusal is already known from the status, so an unreadable body only loses the
        // explanation. With any other status the unreadable body is itself the failure.
        if (refused) return Err{refused_change()};
        return Err{qo_client::ClientError::unexpected(answer.error().text())};
    }
    if (answer->error) return Err{qo_client::ClientError::refused(answer->error->message)};
    // Only the first message of the list is reported. An empty list counts as no error.
    if (answer->errors && !answer->errors->empty())
        return Err{qo_client::ClientError::refused(answer->errors->front().message)};
    // Reached by a 422 whose body parsed but named no error; it must still fail, or its data would
    // pass for a successful answer.
    if (refused) return Err{refused_change()};
    return std::move(answer->data);
}

// Reads an unsigned decimal number that fills the whole text. One leading plus is allowed, so
// "+12" gives 12, while "+", "", "-1" and "12 " give nothing. Leading zeros are accepted.
std::optional<std::uint64_t> decimal_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With v at
        // 1844674407370955161 a next digit 5 gives the largest 64-bit value and passes; a 6 lowers
        // the bound to 1844674407370955160 and fails.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Filters the wire records into typed ones. A journal whose id is not a number is left out, and a
// reaction is left out when its code is malformed or its user is missing or has no numeric id; the
// others are unaffected. No issue gives an empty list.
std::vector<ReadJournal> read_journals(const ReactionsData& data) {
    std::vector<ReadJournal> out;
    if (!data.issue) return out;
    for (const ReactionJournal& j : data.issue->journals) {
        auto id = decimal_id(j.id);
        if (!id) continue;
        ReadJournal rj{*id, j.reactionsEnabled, {}};
        for (const Raw& raw : j.easyReactions.value_or(std::vector<Raw>{})) {
            if (!is_reaction_code(raw.unicode) || !raw.user) continue;
            auto user = decimal_id(raw.user->id);
            if (!user) continue;
            rj.reactions.push_back({raw.id, raw.unicode, user, raw.user->name});
        }
        // The journal is added even when all its reactions were dropped, since its enabled flag
        // still matters.
        out.push_back(std::move(rj));
    }
    return out;
}

// Unlike graphql_request, this leaves error and errors in the returned Answer, does not change the
// kind of a transport failure, and reports an unreadable 422 body as unexpected. The caller must
// inspect the Answer before using its data.
qo_client::ClientResult<Answer> post_graphql(const qo_client::Client& client,
                                             std::string_view query, const json::Value& variables) {
    QO_TRY_ASSIGN(auto sent, send_graphql(client, query, variables));
    if (sent.status != 422) {
        QO_TRY(qo_client::check_status(sent));
    }
    auto answer = answer_from_json(sent.body);
    if (!answer.ok()) return Err{qo_client::ClientError::unexpected(answer.error().text())};
    return std::move(answer).value();
}

}  // namespace qo_core::reactions
