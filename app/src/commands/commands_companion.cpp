// SPDX-License-Identifier: MIT
// Mentions, reactions and the companion application's proposals.
#include <fmt/format.h>

#include "qo_core/companion/proposals.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/redmine/reactions.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/error_texts.h"

namespace qo_tray_lib::commands {
namespace {

namespace logins = qo_core::logins;
namespace qo_client = qo_core::qo_client;
namespace reactions = qo_core::reactions;
namespace json = qo_core::json;

using qo_client::ClientError;

// Answers the commands for mention logins, the companion's proposals and the reactions to a
// ticket's journals. Commands that need the server get a client from client_of, and put a client
// error into words for the user. The reaction commands each send a GraphQL document, read the data
// into a typed struct with read_data, and build their answer from that. The proposal commands need
// no client: one reads the shared directory, the other opens a link.
Outcome fail(std::string_view text) {
    return qo_core::Err{Failure::text(text)};
}

// Where no client source is set, the user is told to connect first. An error from the source
// itself is passed on as its text, so callers handle both cases with one check.
qo_core::Result<qo_client::ClientPtr, std::string> client_of(const app::App& app) {
    if (!app.command_client) return qo_core::Err{error_texts::connect_first_text()};
    return app.command_client();
}

// The login by which a user is mentioned: from the stores, else the one the server gives for
// the user, else from the user's mail where this server's logins are mail local parts; null
// when there is no usable one.
Outcome mention_login(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    auto client = client_of(ctx.app);
    if (!client.ok()) return fail(client.error());
    app::AppState& state = *ctx.app.state();
    // The call gives back the user's id beside the answer. Only the answer is used here, and the
    // cast below keeps the unused name from causing a warning.
    auto [user_id, answer] = logins::resolve_login(
        *client.value(), qo_core::store_catalogue::StoreAccess{state.shared_dir}, id, state.logins);
    (void)user_id;
    if (!answer.ok()) return fail(error_texts::user_error_text(answer.error()));
    // Having no usable login is not a failure: the page gets null and can tell it from an error
    // and from a login, which is written as a quoted and escaped JSON string.
    if (!answer.value()) return std::string("null");
    std::string out;
    json::append_escaped(out, *answer.value());
    return out;
}

// ---- proposals ------------------------------------------------------------------------------

Outcome proposals(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState * state, require_state(ctx, args, "state"));
    // The proposals are read from the shared directory on each call, so this works without a
    // server connection.
    return qo_core::proposals::serialize_proposal_list(
        qo_core::proposals::current_proposals(state->shared_dir));
}

Outcome open_proposals(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::optional<std::uint64_t> id, args.optional_id("id"));
    // With id 7 the link ends in "?id=7"; without an id it has no query part.
    const std::string link =
        id ? fmt::format("qoteam://proposals?id={}", *id) : std::string("qoteam://proposals");
    // The opener's own reason is dropped: the user is told what to check.
    if (!ctx.app.services.opener.open_url(link).ok())
        return fail(error_texts::companion_failed_text());
    return null_answer();
}

// ---- reactions ------------------------------------------------------------------------------

std::optional<qo_core::records::Me> signed_in_user(app::AppState& state) {
    // Returns a copy made under the lock, so the caller can go on using it while a sign-in
    // replaces the user in the tray state.
    std::lock_guard lock(state.tray_mutex);
    return state.tray.me;
}

// Turns a parser's failure into a client error of the unexpected kind, so data of the wrong shape
// takes the same path to the user as a failed request. T stands only in the return type and can't
// be deduced, so callers must name it.
template <class T, class Read>
qo_client::ClientResult<T> read_data(const json::Value& data, Read read) {
    auto parsed = read(data);
    if (!parsed.ok()) return qo_core::Err{ClientError::unexpected(parsed.error().text())};
    return std::move(parsed).value();
}

Outcome reactions_of(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState * state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(std::uint64_t issue_id, args.id("issueId"));
    auto client = client_of(ctx.app);
    if (!client.ok()) return fail(client.error());
    // The id goes out as a string: issue 42 is sent as "42".
    json::Value variables = {{"id", std::to_string(issue_id)}};
    // The lambda gives the macros a function that returns a ClientResult. A failing step leaves
    // the lambda and not the command, and the error is put into words in one place below.
    auto listed = [&]() -> qo_client::ClientResult<std::vector<reactions::ReadJournal>> {
        QO_TRY_ASSIGN(
            json::Value data,
            reactions::graphql_request(*client.value(), reactions::k_list_document, variables));
        QO_TRY_ASSIGN(auto read, read_data<reactions::ReactionsData>(
                                     data, reactions::reactions_data_from_value));
        return reactions::read_journals(read);
    }();
    if (!listed.ok()) return fail(error_texts::user_error_text(listed.error()));
    // The user is read after the server has answered, and may be absent. The rows are then built
    // without a user id and still returned.
    const auto me = signed_in_user(*state);
    const auto rows = reactions::journal_reactions(
        listed.value(), me ? std::optional<std::uint64_t>(me->id) : std::nullopt);
    json::Writer w;
    w.begin_array();
    for (const auto& row : rows) reactions::write_journal_reactions(w, row);
    w.end_array();
    return w.take();
}

Outcome add_reaction(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState * state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(std::uint64_t journal_id, args.id("journalId"));
    QO_TRY_ASSIGN(std::string code, args.text("unicode"));
    auto client = client_of(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto created = [&]() -> qo_client::ClientResult<reactions::Created> {
        // An unknown code is refused before any request is sent, and the refusal quotes the code.
        if (!reactions::is_reaction_code(code))
            return qo_core::Err{ClientError::refused(fmt::format("not a reaction: {}", code))};
        json::Value variables = {{"journalId", std::to_string(journal_id)}, {"unicode", code}};
        QO_TRY_ASSIGN(json::Value data, reactions::graphql_request(
                                            *client.value(), reactions::k_add_document, variables));
        QO_TRY_ASSIGN(auto read, read_data<reactions::AddReactionData>(
                                     data, reactions::add_reaction_data_from_value));
        if (!read.addEasyJournalReaction)
            return qo_core::Err{ClientError::unexpected("no reaction in the answer")};
        // The errors are checked before the missing reaction, so that the server's own reason
        // reaches the user and not the general text about an answer without a reaction.
        if (auto refusal = reactions::payload_refusal(read.addEasyJournalReaction->errors))
            return qo_core::Err{std::move(*refusal)};
        if (!read.addEasyJournalReaction->easyReaction)
            return qo_core::Err{ClientError::unexpected("no reaction in the answer")};
        return std::move(*read.addEasyJournalReaction->easyReaction);
    }();
    if (!created.ok()) {
        const auto text = error_texts::user_error_text(created.error());
        return fail(error_texts::reaction_not_added_text(text));
    }
    json::Writer w;
    // The answer is put together from the server's new id, the code the page sent and the user
    // signed in now. Only the id is taken from the server's reaction.
    reactions::write_reaction(
        w, reactions::added_reaction(std::move(created.value().id), code, signed_in_user(*state)));
    return w.take();
}

Outcome remove_reaction(CommandContext& ctx, const CommandArgs& args) {
    // The reaction's id is taken as text and sent on unchanged, unlike the issue and journal ids,
    // which are read as numbers first.
    QO_TRY_ASSIGN(std::string id, args.text("id"));
    auto client = client_of(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto removed = [&]() -> qo_client::ClientResult<bool> {
        json::Value variables = {{"id", id}};
        QO_TRY_ASSIGN(
            json::Value data,
            reactions::graphql_request(*client.value(), reactions::k_remove_document, variables));
        QO_TRY_ASSIGN(auto read, read_data<reactions::RemoveReactionData>(
                                     data, reactions::remove_reaction_data_from_value));
        // An answer without the removal part counts as a failure, so the page isn't told that a
        // reaction is gone when the server didn't say so.
        if (!read.removeEasyReaction)
            return qo_core::Err{ClientError::unexpected("no removal in the answer")};
        if (auto refusal = reactions::payload_refusal(read.removeEasyReaction->errors))
            return qo_core::Err{std::move(*refusal)};
        // The value itself carries nothing: the code below looks only at whether the result is ok.
        return true;
    }();
    if (!removed.ok()) {
        // The client error's text is wrapped in a sentence about the removal, as add_reaction does
        // for adding, so the user learns which action failed.
        const auto text = error_texts::user_error_text(removed.error());
        return fail(error_texts::reaction_not_removed_text(text));
    }
    return null_answer();
}

}  // namespace

// The command named "reactions" is run by reactions_of, because reactions is already the namespace
// alias in this scope.
std::vector<CommandSpec> companion_commands() {
    return {
        command("mention_login", mention_login),   command("proposals", proposals),
        command("open_proposals", open_proposals), command("reactions", reactions_of),
        command("add_reaction", add_reaction),     command("remove_reaction", remove_reaction),
    };
}

}  // namespace qo_tray_lib::commands
