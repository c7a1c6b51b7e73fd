// SPDX-License-Identifier: MIT
#include "qo_tray_lib/create.h"

#include <fmt/format.h>

#include "qo_core/attachments.h"
#include "qo_core/create.h"
#include "qo_core/json.h"
#include "qo_core/unicode.h"
#include "qo_tray_lib/error_texts.h"
#include "qo_tray_lib/update.h"

namespace qo_tray_lib::create {

namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using qc::ClientError;
using qo_core::Err;
using K = ClientError::Kind;
using Fail = qo_core::Result<CreateResult, CreateError>;

namespace {

// For failures that leave no doubt about whether a ticket was made. Both network kinds become
// Offline, and kinds not named here, a server error among them, become Other.
CreateError::Kind kind_of(const ClientError& e) {
    switch (e.kind) {
    case K::Forbidden: return CreateError::Kind::Forbidden;
    case K::Network:
    case K::Unreachable: return CreateError::Kind::Offline;
    case K::Refused: return CreateError::Kind::Rejected;
    default: return CreateError::Kind::Other;
    }
}

// True when the server may have made the ticket although no usable answer came back. Status 502
// counts and 413 doesn't; Unreachable is left out and is treated as a plain failure.
bool uncertain(const ClientError& e) {
    return (e.kind == K::ServerError && e.status >= 500 && e.status <= 599) ||
           e.kind == K::Network || e.kind == K::Unexpected;
}

// Indexed by the number of CreateError::Kind, so the names must keep the order of that enum, and a
// new kind needs its name at the same place.
constexpr std::string_view k_kind_names[] = {"rejected",  "forbidden", "offline",
                                             "unsure",    "unchecked", "other"};

}  // namespace

std::string create_error_json(const CreateError& e) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("kind");
    w.string(k_kind_names[static_cast<std::size_t>(e.kind)]);
    w.key("message");
    w.string(e.message);
    if (e.since) {
        w.key("since");
        w.string(records::utc_text(*e.since));
    }
    w.end_object();
    return w.take();
}

// Doubled braces are fmt's escape for single ones: id 42 with found false gives
// {"id":42,"found":false}.
std::string create_result_json(const CreateResult& r) {
    return fmt::format(R"({{"id":{},"found":{}}})", r.id, r.found ? "true" : "false");
}

// The callback holds app by reference, so the environment must not outlive it.
CreateEnv create_env(app::App& app) {
    CreateEnv env;
    env.client = update::update_env(app).client;
    env.checking = [&app] { app.emit("create-checking", "null"); };
    return env;
}

// Settles the author and start time, looks for a ticket left by an earlier attempt, uploads the
// files, creates the ticket, and searches again if the outcome is unclear.
qo_core::Result<CreateResult, CreateError> create_ticket_run(app::App& app,
                                                             const forms::NewTicket& ticket,
                                                             const CreateEnv& env) {
    auto& state = *app.state();
    auto got = env.client();
    if (!got.ok()) return Err{CreateError{CreateError::Kind::Other, got.error(), std::nullopt}};
    const qc::ClientPtr client = std::move(got).value();
    // The author: the signed-in user, else the server's current user.
    std::optional<std::uint64_t> author;
    {
        std::lock_guard lock(state.tray_mutex);
        if (state.tray.me) author = state.tray.me->id;
    }
    if (!author) {
        auto me = qc::current_me(*client);
        if (!me.ok()) {
            return Err{CreateError{kind_of(me.error()), error_texts::user_error_text(me.error()),
                                   std::nullopt}};
        }
        author = me->id;
    }
    // Fixed before anything is sent, so that the later search covers this attempt. A repeated
    // attempt keeps the first one's time, or the search would miss the ticket made back then.
    const records::Instant since =
        ticket.check ? ticket.check->since
                     : records::Instant(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           app.now().time_since_epoch()));
    // An earlier attempt whose outcome was unknown may have made the ticket already.
    if (ticket.check) {
        env.checking();
        auto found = qo_core::create::find_created_ticket(*client, ticket.check->subject, *author,
                                                          ticket.check->project_id, since);
        // If the search fails, nothing is sent, because creating now could make a second ticket.
        if (!found.ok()) {
            return Err{CreateError{CreateError::Kind::Unchecked,
                                   error_texts::user_error_text(found.error()), std::nullopt}};
        }
        if (*found) return CreateResult{**found, true};
    }
    std::vector<staged::FileToSend> files;
    {
        std::lock_guard lock(state.staged_mutex);
        auto collected = staged::collect_staged_files(state.staged, ticket.files);
        if (!collected.ok()) {
            return Err{CreateError{CreateError::Kind::Other, collected.error(), std::nullopt}};
        }
        files = std::move(collected).value();
    }
    records::NewIssue issue;
    issue.project_id = ticket.project_id;
    issue.tracker_id = ticket.tracker_id;
    issue.subject = std::string(qo_core::unicode::trim_white_space(ticket.subject));
    // A description of white space only is left unset; any other is sent untrimmed, unlike the
    // subject.
    if (ticket.description && !qo_core::unicode::trim_white_space(*ticket.description).empty()) {
        issue.description = ticket.description;
    }
    issue.assigned_to_id = ticket.assignee_id;
    for (auto& file : files) {
        std::optional<std::string> type;
        // The type is read before the upload, which takes the bytes away by move.
        if (auto sniffed = qo_core::attachments::sniff_image_type(file.bytes)) type = std::string(*sniffed);
        auto token = qc::upload_file(*client, file.name, std::move(file.bytes));
        if (!token.ok()) {
            ClientError e = token.error();
            // Status 413 means the request was too large, so the user is told about the file's
            // size. No ticket exists during the uploads, so a failure here is never unsure.
            if (e.kind == K::ServerError && e.status == 413) e = ClientError::file_too_large();
            if (e.kind == K::Network) {
                return Err{CreateError{CreateError::Kind::Offline, error_texts::user_error_text(e),
                                       std::nullopt}};
            }
            return Err{CreateError{CreateError::Kind::Other,
                                   fmt::format("{}: {}", file.name, error_texts::user_error_text(e)),
                                   std::nullopt}};
        }
        issue.uploads.push_back({std::move(token).value(), file.name, std::move(type)});
    }
    auto created = qc::create_issue(*client, issue);
    CreateResult result;
    if (created.ok()) {
        result.id = created.value();
    } else if (uncertain(created.error())) {
        const std::string message = error_texts::user_error_text(created.error());
        env.checking();
        auto found = qo_core::create::find_created_ticket(*client, issue.subject, *author,
                                                          issue.project_id, since);
        // Unchecked means that the search itself failed, Unsure that it ran and found nothing.
        // Both keep the message of the original error and the start time, which a later attempt
        // needs for its own search.
        if (!found.ok()) return Err{CreateError{CreateError::Kind::Unchecked, message, since}};
        if (!*found) return Err{CreateError{CreateError::Kind::Unsure, message, since}};
        result.id = **found;
    } else {
        return Err{CreateError{kind_of(created.error()),
                               error_texts::user_error_text(created.error()), std::nullopt}};
    }
    {
        // Reached only once the ticket exists. The failures above return earlier and leave the
        // staged files in place for another attempt.
        std::lock_guard lock(state.staged_mutex);
        staged::staged_files_remove(state.staged, ticket.files);
    }
    return result;
}

}  // namespace qo_tray_lib::create
