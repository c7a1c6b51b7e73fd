// SPDX-License-Identifier: MIT
#include "qo_tray_lib/editing/create.h"

#include <fmt/format.h>

#include "qo_core/base/unicode.h"
#include "qo_core/editing/create.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/attachments.h"
#include "qo_tray_lib/editing/form_reads.h"
#include "qo_tray_lib/editing/ticket_update.h"
#include "qo_tray_lib/shell/error_texts.h"

namespace qo_tray_lib::create {

namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using qc::ClientError;
using qo_core::Err;
using K = ClientError::Kind;
using Fail = qo_core::Result<CreateResult, CreateError>;

namespace {

// Creates a ticket with its staged files, reads the choices for the new-ticket form, and writes
// the answers as JSON. A create that ends without a clear answer is followed by a search for the
// ticket, so that a lost reply does not lead to a second one. If that search settles nothing, the
// error carries the time `since`; the next attempt can hand it back as the ticket's `check`, which
// makes it search before it sends. The form's choices go through caches in the app state, and
// their mutexes are not held during a request.
CreateError::Kind kind_of(const ClientError& e) {
    switch (e.kind) {
        case K::Forbidden:
            return CreateError::Kind::Forbidden;
        case K::Network:
        case K::Unreachable:
            return CreateError::Kind::Offline;
        case K::Refused:
            return CreateError::Kind::Rejected;
        default:
            return CreateError::Kind::Other;
    }
}

// True when the server may have made the ticket although no usable answer came back. A 503 counts,
// as does a connection that broke or a reply that could not be read; a 4xx does not. Unreachable
// is left out, so it is reported as offline without a search.
bool uncertain(const ClientError& e) {
    return (e.kind == K::ServerError && e.status >= 500 && e.status <= 599) ||
           e.kind == K::Network || e.kind == K::Unexpected;
}

// Indexed by the numeric value of CreateError::Kind, so the order here must follow the enum's. A
// new kind needs its name at the same position, or the lookup in create_error_json reads the wrong
// entry or runs past the end.
constexpr std::string_view k_kind_names[] = {"rejected", "forbidden", "offline",
                                             "unsure",   "unchecked", "other"};

}  // namespace

std::string create_error_json(const CreateError& e) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("kind");
    w.string(k_kind_names[static_cast<std::size_t>(e.kind)]);
    w.key("message");
    w.string(e.message);
    // The key is left out, not written as null, when there is no time. In create_ticket_run a time
    // is set just for a create that was sent and whose outcome stayed unknown.
    if (e.since) {
        w.key("since");
        w.string(records::utc_text(*e.since));
    }
    w.end_object();
    return w.take();
}

std::string create_result_json(const CreateResult& r) {
    // Doubled braces are fmt's escape for literal ones: id 12 that was not found by a search gives
    // {"id":12,"found":false}.
    return fmt::format(R"({{"id":{},"found":{}}})", r.id, r.found ? "true" : "false");
}

// The callbacks keep a reference to `app`, so the result must not outlive it. The client comes
// from the same callback that updates use, with the same errors when no server or key is set.
CreateEnv create_env(app::App& app) {
    CreateEnv env;
    env.client = ticket_update::update_env(app).client;
    env.checking = [&app] { app.emit("create-checking", "null"); };
    return env;
}

// Runs in a fixed order: client, author, search for an earlier attempt, staged files, uploads,
// create, and a search again if the outcome is unclear. Any return before create_issue means this
// run made no ticket, though files may already be uploaded.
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
    // The searches below need an author id, so without a signed-in user the server is asked, and a
    // failure there ends the run before anything is sent.
    if (!author) {
        auto me = qc::current_me(*client);
        if (!me.ok()) {
            return Err{CreateError{kind_of(me.error()), error_texts::user_error_text(me.error()),
                                   std::nullopt}};
        }
        author = me->id;
    }
    // Taken before the uploads and the create, so a ticket made by this run can't be older than it
    // by the local clock. A repeated attempt keeps the time of the earlier one, so a ticket made
    // by any attempt in the chain stays within the searched span.
    const records::Instant since =
        ticket.check ? ticket.check->since
                     : records::Instant(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           app.now().time_since_epoch()));
    // An earlier attempt whose outcome was unknown may have made the ticket already.
    if (ticket.check) {
        env.checking();
        // Searches with the subject and project of the earlier attempt, not those of the form,
        // which may have been edited since.
        auto found = qo_core::create::find_created_ticket(*client, ticket.check->subject, *author,
                                                          ticket.check->project_id, since);
        // Without an answer it is unknown whether the ticket exists, so nothing is sent: going on
        // could make a duplicate.
        if (!found.ok()) {
            return Err{CreateError{CreateError::Kind::Unchecked,
                                   error_texts::user_error_text(found.error()), std::nullopt}};
        }
        if (*found) return CreateResult{**found, true};
    }
    std::vector<staged::FileToSend> files;
    {
        std::lock_guard lock(state.staged_mutex);
        // The lock covers the collecting alone, not the slow uploads. The ids are removed from the
        // staged files at the very end, after success, so a failed attempt does not remove them.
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
    // A description of nothing but white space is left unset; any other is sent untrimmed, so
    // leading indentation survives.
    if (ticket.description && !qo_core::unicode::trim_white_space(*ticket.description).empty()) {
        issue.description = ticket.description;
    }
    issue.assigned_to_id = ticket.assignee_id;
    for (auto& file : files) {
        std::optional<std::string> type;
        // Must come before the upload, which moves the bytes away. A file that is no known image
        // goes without a type.
        if (auto sniffed = qo_core::attachments::sniff_image_type(file.bytes))
            type = std::string(*sniffed);
        // Files go up first because the create request refers to them by token.
        auto token = qc::upload_file(*client, file.name, std::move(file.bytes));
        if (!token.ok()) {
            ClientError e = token.error();
            // 413 is the HTTP status for a body that is too large, so the user gets the text about
            // file size instead of a general server error.
            if (e.kind == K::ServerError && e.status == 413) e = ClientError::file_too_large();
            // A broken connection is not the fault of one file, so the message does not name it.
            // No `since` is needed, as the create has not been sent yet.
            if (e.kind == K::Network) {
                return Err{CreateError{CreateError::Kind::Offline, error_texts::user_error_text(e),
                                       std::nullopt}};
            }
            return Err{CreateError{
                CreateError::Kind::Other,
                fmt::format("{}: {}", file.name, error_texts::user_error_text(e)), std::nullopt}};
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
        // Both errors keep the message of the failed create, not that of the search, and pass
        // `since` on for the next attempt. Unchecked means the search itself failed; Unsure means
        // it ran and found nothing, which does not prove that the ticket won't appear.
        if (!found.ok()) return Err{CreateError{CreateError::Kind::Unchecked, message, since}};
        if (!*found) return Err{CreateError{CreateError::Kind::Unsure, message, since}};
        result.id = **found;
    } else {
        // A definite failure carries no time, so a retry has no earlier attempt to look for.
        return Err{CreateError{kind_of(created.error()),
                               error_texts::user_error_text(created.error()), std::nullopt}};
    }
    {
        // Reached just when the ticket is known to exist, either created or found.
        std::lock_guard lock(state.staged_mutex);
        staged::staged_files_remove(state.staged, ticket.files);
    }
    return result;
}

std::string new_ticket_options_json(const NewTicketOptions& o) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("projects");
    records::write_named_list(w, o.projects);
    w.key("project");
    // Writes null when no project could be chosen or read; `failedProject` then tells the two
    // cases apart, being null if there was none to choose.
    w.or_null(o.project, [&](const auto& project) {
        w.begin_object();
        w.key("id");
        w.u64(project.id);
        w.key("name");
        w.string(project.name);
        w.key("identifier");
        w.string(project.identifier);
        w.key("trackers");
        w.begin_array();
        for (const auto& t : project.trackers) {
            w.begin_object();
            w.key("id");
            w.u64(t.id);
            w.key("name");
            w.string(t.name);
            w.key("fields");
            w.begin_array();
            for (const auto& f : t.fields) w.string(f);
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.key("members");
        records::write_named_list(w, project.members);
        w.end_object();
    });
    w.key("failedProject");
    w.or_null(o.failed_project);
    w.end_object();
    return w.take();
}

// Starts three reads and waits for them together. Each fills its own member of `out`, so `out`
// needs no lock. The first two skip writing their cache once `dropped` is set, and the third
// passes the flag on for the same purpose.
qc::ClientResult<ProjectOptions> fetch_project_options(const qc::Client& client,
                                                       std::uint64_t project_id,
                                                       form_caches::Moment now,
                                                       form_caches::CreateCaches& caches,
                                                       form_caches::MemberCache& members) {
    ProjectOptions out;
    form_reads::Together<ClientError> reads;
    reads.start([&](const std::atomic<bool>& dropped) -> std::optional<ClientError> {
        {
            std::lock_guard lock(caches.trackers_mutex);
            // Unlike the project details below, the tracker list has no age check here: once
            // filled, it is used as it stands.
            if (caches.trackers) {
                out.trackers = *caches.trackers;
                return std::nullopt;
            }
        }
        auto got = qc::get_trackers(client);
        if (!got.ok()) return got.error();
        out.trackers = std::move(got).value();
        if (!dropped) {
            std::lock_guard lock(caches.trackers_mutex);
            caches.trackers = out.trackers;
        }
        return std::nullopt;
    });
    reads.start([&](const std::atomic<bool>& dropped) -> std::optional<ClientError> {
        {
            std::lock_guard lock(caches.details_mutex);
            auto it = caches.details.find(project_id);
            if (it != caches.details.end() && form_caches::is_fresh(it->second.first, now)) {
                out.project = it->second.second;
                return std::nullopt;
            }
        }
        auto got = qc::get_project_meta(client, project_id);
        if (!got.ok()) return got.error();
        out.project = std::move(got).value();
        if (!dropped) {
            std::lock_guard lock(caches.details_mutex);
            // Stamped with the caller's `now`, not the time the answer came, so the entry ages
            // from the start of the whole read.
            caches.details[project_id] = {now, out.project};
        }
        return std::nullopt;
    });
    reads.start([&](const std::atomic<bool>& dropped) -> std::optional<ClientError> {
        auto got =
            ticket_update::project_members_cached(client, project_id, now, members, &dropped);
        if (!got.ok()) return got.error();
        out.members = std::move(got).value();
        return std::nullopt;
    });
    // The reads hold references to `out` and to the parameters, so the wait has to come before any
    // return.
    if (auto failure = reads.wait()) return Err{std::move(*failure)};
    return out;
}

command_args::CommandResult<NewTicketOptions> new_ticket_options_run(
    app::App& app, std::optional<std::uint64_t> project_id, const CreateEnv& env,
    form_caches::Moment now) {
    using command_args::Failure;
    auto& state = *app.state();
    auto got = env.client();
    if (!got.ok()) return Err{Failure::text(got.error())};
    const qc::ClientPtr client = std::move(got).value();
    auto& caches = state.create_caches;

    NewTicketOptions options;
    bool cached = false;
    {
        std::lock_guard lock(caches.projects_mutex);
        if (caches.projects && form_caches::is_fresh(caches.projects->first, now)) {
            options.projects = caches.projects->second;
            cached = true;
        }
    }
    if (!cached) {
        auto mine = qc::get_my_memberships(*client);
        if (!mine.ok()) return Err{Failure::text(error_texts::user_error_text(mine.error()))};
        // Projects are moved out of the memberships, which are not used afterwards.
        for (auto& m : mine.value().memberships) options.projects.push_back(std::move(m.project));
        // By lower-cased name, the first of each id kept.
        qc::sort_members(options.projects);
        std::lock_guard lock(caches.projects_mutex);
        caches.projects = std::pair{now, options.projects};
    }
    // The requested project wins, else the first in sorted order. With neither, the answer is an
    // empty list and no project, which is not a failure.
    std::optional<std::uint64_t> chosen = project_id;
    if (!chosen && !options.projects.empty()) chosen = options.projects.front().id;
    if (!chosen) return options;

    auto read = fetch_project_options(*client, *chosen, now, caches, state.member_cache);
    if (!read.ok()) {
        const auto kind = read.error().kind;
        // A project that can't be opened does not spoil the form: the list is still returned with
        // the id marked as failed, so another can be picked. Other errors fail the whole command.
        if (kind == K::Forbidden || kind == K::NotFound) {
            options.failed_project = chosen;
            return options;
        }
        return Err{Failure::text(error_texts::user_error_text(read.error()))};
    }
    ProjectOptions& got_project = read.value();
    NewTicketProject project{got_project.project.id,
                             got_project.project.name,
                             got_project.project.identifier,
                             {},
                             std::move(got_project.members)};
    // The project decides which trackers are offered; the full list just adds their enabled
    // fields. If the project has trackers 1 and 4 and the full list holds 1 alone, tracker 4 is
    // still offered, with no fields.
    for (const auto& t : got_project.project.trackers) {
        NewTicketTracker tracker{t.id, t.name, {}};
        for (const auto& full : got_project.trackers) {
            if (full.id != t.id) continue;
            tracker.fields = full.enabled_standard_fields;
            break;
        }
        project.trackers.push_back(std::move(tracker));
    }
    options.project = std::move(project);
    return options;
}

}  // namespace qo_tray_lib::create
