// SPDX-License-Identifier: MIT
#include "qo_tray_lib/editing/ticket_update.h"

#include <fmt/format.h>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_core/text/mention.h"
#include "qo_core/text/ticket_lists.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/view/reading_state.h"
#include "qo_tray_lib/view/ticket_views.h"

namespace qo_tray_lib::ticket_update {

namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using command_args::Failure;
using qo_core::Err;
using Kind = ClientError::Kind;

namespace {

using app::polish;
using error_texts::no_activity_text;
using error_texts::outbox_failed_text;

// Applies an edit to a ticket: uploads its files, sends the change, logs the hours, then refreshes
// the local mirror and answers with the ticket's detail as JSON. If the server can't be reached
// and the caller allows it, the edit goes to the outbox instead and the answer shows the mirror's
// present state. Once the change is sent, later failures no longer fail the command; a time error
// is returned beside the detail. Callbacks in UpdateEnv supply the client, views and
// notifications, and the tray state is read and written under `tray_mutex`.
command_args::CommandResult<UpdateResult> fail(std::string text) {
    return Err{Failure::text(text)};
}

/// The logins a mention in the note may name: the people store, then the ticket's people.
std::vector<std::string> mention_logins(app::App& app, const qc::Client& client, std::uint64_t id,
                                        const std::optional<records::Issue>& mirrored,
                                        std::uint64_t me_id, bool offline) {
    auto& state = *app.state();
    const qo_core::store_catalogue::StoreAccess access{state.shared_dir};
    std::vector<std::string> out;
    const auto people = qo_core::logins::load_people(access);
    for (const auto& p : people) {
        if (!p.login.empty()) out.push_back(p.login);
    }
    // The project and the ticket's people are known from the mirror alone, so a ticket missing
    // there offers just the people store.
    if (!mirrored) return out;
    std::vector<records::Named> members;
    if (offline) {
        // Nothing is asked of a server known to be unreachable: cached members only.
        std::lock_guard lock(state.member_cache.mutex);
        // Age is not checked here, unlike in project_members_cached: while offline an old member
        // list is better than none.
        auto it = state.member_cache.entries.find(mirrored->project.id);
        if (it != state.member_cache.entries.end()) members = it->second.second;
    }
    // Wrapping the cached list as a result lets both cases share the code below. Offline, this
    // can't fail.
    auto got = offline
                   ? qc::ClientResult<std::vector<records::Named>>(members)
                   : project_members_cached(client, mirrored->project.id,
                                            std::chrono::steady_clock::now(), state.member_cache);
    if (got.ok()) {
        members = std::move(got).value();
    } else {
        // A failed member read costs some mention names, not the update: `members` stays empty and
        // the work goes on.
        log::warn(options_log_target, "project members for mentions in #{} failed: {}", id,
                  qc::client_error_text(got.error()));
    }
    const auto logins = qo_core::logins::load_logins(access);
    for (const auto& p :
         qo_core::mention::ticket_people_named(*mirrored, me_id, people, members, logins)) {
        if (!p.login.empty()) out.push_back(p.login);
    }
    return out;
}

}  // namespace

// The detail is inserted as it stands, so it must already be valid JSON; the time error is plain
// text and gets escaped. Without an error the tail reads "timeError":null,"queued":false.
std::string update_result_json(const UpdateResult& r) {
    std::string out = R"({"detail":)" + r.detail_json + R"(,"timeError":)";
    if (r.time_error) {
        qo_core::json::append_escaped(out, *r.time_error);
    } else {
        out += "null";
    }
    out += r.queued ? R"(,"queued":true})" : R"(,"queued":false})";
    return out;
}

// Logs the hours as a time entry and tells the caller whether they are done, failed, or may be
// queued by themselves. The default outcome returned at the end of a successful post means done.
TimeOutcome log_time(const qc::Client& client, std::uint64_t issue_id, double hours, QueueMode mode,
                     bool change_sent) {
    auto judge = [&](const ClientError& e) {
        // Queuing the hours alone needs three things: the server was not reached, no change went
        // out before, and the mode allows queuing. After a sent change the failure is reported as
        // text instead, next to an update that did succeed.
        if (e.kind == Kind::Unreachable && !change_sent && mode != QueueMode::None) {
            return TimeOutcome{TimeOutcome::Kind::QueueAlone, {}};
        }
        return TimeOutcome{TimeOutcome::Kind::Failed, error_texts::user_error_text(e)};
    };
    // Known to be offline, so no request is tried; a made-up unreachable error takes the same path
    // as a real one.
    if (mode == QueueMode::Offline) return judge(ClientError::unreachable("offline"));
    auto activity = qc::time_activity_id(client);
    if (!activity.ok()) return judge(activity.error());
    // The read worked but gave no activity to book on. That is not a connection problem, so the
    // hours are not queued.
    if (!activity.value()) return {TimeOutcome::Kind::Failed, no_activity_text()};
    auto posted = qc::create_time_entry(client, issue_id, hours, *activity.value());
    // The entry counts as logged whatever the server's answer body holds.
    if (posted.ok() || posted.error().kind == Kind::Unexpected) return {};
    return judge(posted.error());
}

// Uses the cached list while it is fresh, else asks the server. The mutex is not held during the
// request, so two callers may fetch the same project at once, and the later one overwrites the
// entry. A failure is returned and not cached.
qc::ClientResult<std::vector<records::Named>> project_members_cached(
    const qc::Client& client, std::uint64_t project_id, form_caches::Moment now,
    form_caches::MemberCache& cache, const std::atomic<bool>* dropped) {
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(project_id);
        if (it != cache.entries.end() && form_caches::is_fresh(it->second.first, now)) {
            return it->second.second;
        }
    }
    QO_TRY_ASSIGN(auto members, qc::project_members(client, project_id));
    // `dropped` may be null, which means the result is wanted. When set, the list is still
    // returned but kept out of the cache.
    if (dropped && *dropped) return members;
    std::lock_guard lock(cache.mutex);
    cache.entries[project_id] = {now, members};
    return members;
}

// The numbered steps depend on their order: checks that need no server come first, the change goes
// before the hours, and the refresh comes last so that it sees both. `queue` merely permits the
// outbox; the conditions at step 7 decide.
command_args::CommandResult<UpdateResult> update_ticket_run(app::App& app, std::uint64_t id,
                                                            const forms::TicketUpdate& update,
                                                            bool queue, const UpdateEnv& env) {
    auto& state = *app.state();
    // 1. The hours come first; a value that is no number counts as outside.
    if (update.hours && !(*update.hours > 0 && *update.hours <= 24))
        return fail(error_texts::hours_range_text());
    // 2. The client.
    auto got_client = env.client();
    if (!got_client.ok()) return fail(got_client.error());
    const ClientPtr client = std::move(got_client).value();
    // 3. The staged files, collected under their lock.
    std::vector<staged::FileToSend> files;
    {
        std::lock_guard lock(state.staged_mutex);
        auto collected = staged::collect_staged_files(state.staged, update.files);
        if (!collected.ok()) return fail(collected.error());
        files = std::move(collected).value();
    }
    // 4. Uploads, one after the other; the first failure ends the command.
    std::vector<records::Upload> uploads;
    for (auto& file : files) {
        auto token = qc::upload_file(*client, file.name, std::move(file.bytes));
        if (!token.ok()) {
            ClientError e = token.error();
            // 413 is the HTTP status for a body that is too large; the user then reads about file
            // size, with the file's name in front.
            if (e.kind == Kind::ServerError && e.status == 413) e = ClientError::file_too_large();
            return fail(fmt::format("{}: {}", file.name, error_texts::user_error_text(e)));
        }
        uploads.push_back({std::move(token).value(), file.name, std::nullopt});
    }
    // 5. The mirror's copy of the ticket and the signed-in user.
    std::optional<records::Issue> mirrored;
    std::uint64_t me_id = 0;
    {
        // Copied out under the lock, so the requests that follow don't hold up other users of the
        // tray state. If the ticket is not mirrored, the copy stays unset and `me_id` stays 0 when
        // nobody is signed in.
        std::lock_guard lock(state.tray_mutex);
        if (auto it = state.tray.issues.find(id); it != state.tray.issues.end()) {
            mirrored = it->second.issue;
        }
        if (state.tray.me) me_id = state.tray.me->id;
    }
    // 6. The logins a mention may name, only for a note.
    const bool offline = env.offline();
    // Trimmed in the same way as in issue_change_from_update, so both agree on whether there is a
    // note.
    const std::string note = forms::trim_white_space(update.note);
    std::vector<std::string> logins;
    if (!note.empty()) logins = mention_logins(app, *client, id, mirrored, me_id, offline);
    // 7.-10. Where the change goes.
    const std::optional<std::string> base = env.base_url();
    std::optional<std::string> local_detail;
    if (queue && base) {
        std::lock_guard lock(state.tray_mutex);
        // Read before the change is tried, because a queued update answers with it.
        local_detail = env.view(state.tray, id, *base);
    }
    QueueMode mode = QueueMode::None;
    // Updates with files are not queued: the files were uploaded above and an outbox entry made
    // here has no place for them. A mode other than None implies that `local_detail` is set, which
    // `push` relies on.
    if (queue && base && local_detail && update.files.empty()) {
        mode = offline ? QueueMode::Offline : QueueMode::Online;
    }
    // 11. The change itself; none when it would change nothing.
    const bool redmine = client->kind() == qo_core::server_kind::ServerKind::Redmine;
    // Mentions are marked in the text that goes to the server; `note` itself stays unmarked.
    records::IssueChange change =
        forms::issue_change_from_update(update, std::move(uploads), [&](const std::string& text) {
            return qo_core::mention::mark_mentions_unless(text, logins, redmine);
        });
    // Hours don't count as a change. An update with hours alone skips step 12 and goes straight to
    // the time entry.
    const bool has_change = !change.empty();

    // Saves the update to the outbox and ends the command as queued. Call it just when `mode` is
    // not None, since it reads `local_detail` unchecked. An empty `queued_change` means that the
    // entry holds the hours alone.
    auto push = [&](std::optional<records::IssueChange> queued_change)
        -> command_args::CommandResult<UpdateResult> {
        qo_core::outbox::NewWaiting entry;
        entry.issue_id = id;
        entry.subject = mirrored ? mirrored->subject : std::string();
        entry.change = std::move(queued_change);
        entry.text = note;
        // Hours travel with a queued change, so they are not lost when step 13 is skipped.
        entry.hours = update.hours;
        if (mirrored) entry.seen = mirrored->updated_on.str();
        entry.queued_at = records::Instant(
            std::chrono::duration_cast<std::chrono::nanoseconds>(app.now().time_since_epoch()));
        // The success answer and the event depend on this save; if it fails, the user is told so
        // instead of losing the edit silently.
        if (auto pushed = state.outbox.push(std::move(entry)); !pushed.ok()) {
            log::error(log_target, "saving #{} to the outbox failed: {}", id, pushed.error().text);
            return fail(outbox_failed_text());
        }
        app.emit("outbox-changed", "null");
        return UpdateResult{*local_detail, std::nullopt, true};
    };

    // 12. Send the change.
    if (has_change) {
        // In offline mode the error is made up without a request, so both modes share the handling
        // below.
        qc::ClientResult<qo_core::http_transport::Response> sent =
            mode == QueueMode::Offline ? qc::ClientResult<qo_core::http_transport::Response>(
                                             Err{ClientError::unreachable("offline")})
                                       : qc::update_issue(*client, id, change);
        if (!sent.ok()) {
            // Unreachable alone leads to the outbox. After a connection that broke midway the
            // server may already hold the change, and sending it again later could add the note
            // twice.
            if (sent.error().kind == Kind::Unreachable && mode != QueueMode::None) {
                return push(std::move(change));
            }
            return fail(error_texts::user_error_text(sent.error()));
        }
    }
    // 13. The time. From here on the change is on the server: the answer is no failure.
    std::optional<std::string> time_error;
    if (update.hours) {
        TimeOutcome t = log_time(*client, id, *update.hours, mode, has_change);
        // No change went out in this case, so the hours are the whole entry.
        if (t.kind == TimeOutcome::Kind::QueueAlone) return push(std::nullopt);
        // Kept for the answer instead of returned as a failure, so the page does not offer to send
        // the change again.
        if (t.kind == TimeOutcome::Kind::Failed) time_error = t.error;
    }
    // 15. The staged files went with the change.
    {
        // The ids stay staged through the failure returns above, so the user can retry without
        // adding the files again. A queued update has none to remove.
        std::lock_guard lock(state.staged_mutex);
        staged::staged_files_remove(state.staged, update.files);
    }
    // 16. The habit, for a status, a note or logged time.
    if (update.status_id || !note.empty() || (update.hours && !time_error)) {
        const qo_core::store_catalogue::StoreAccess access{state.shared_dir};
        (void)qo_core::habits::record_habit(
            access, qo_core::records::HabitKind::Acted, id, std::nullopt,
            qo_core::time_text::local_now_seconds(app.now(), qo_core::time_text::local_zone()));
    }
    // 17. The ticket as the server has it now.
    auto fetched = qc::get_issue_detail(*client, id);
    // 18.-19. The mirror, and the detail to answer.
    const std::string address = env.base_url().value_or(client->base_url());
    std::optional<std::string> story_points;
    UpdateResult result{{}, time_error, false};
    {
        std::lock_guard lock(state.tray_mutex);
        if (fetched.ok()) {
            // The outer optional tells whether the update touched the story points, the inner one
            // holds the value sent. This keeps "cleared" apart from "not touched".
            std::optional<std::optional<double>> hint;
            if (update.story_points) hint = update.story_points->value;
            // The fetched ticket enters the mirror just for a signed-in user; otherwise it is
            // still used for the answer below.
            if (state.tray.me) {
                const auto logins_map = qo_core::logins::load_logins_and_people(
                    qo_core::store_catalogue::StoreAccess{state.shared_dir});
                reading_state::store_opened_issue(state.tray, fetched.value(), logins_map, hint);
            }
        } else {
            log::warn(log_target, "refresh after updating #{} failed: {}", id,
                      qc::client_error_text(fetched.error()));
        }
        // The change is on the server: a mirror that can't be saved (logged by the saver) does
        // not make it a failure.
        (void)app.save_store(state.store_path, state.tray);
        // Three sources in order of preference: the mirror, the fetched ticket, then the copy from
        // step 5. If that is missing too, a blank issue with the right id still gives a detail, so
        // a sent change is answered as a success.
        if (auto view = env.view(state.tray, id, address)) {
            result.detail_json = std::move(*view);
        } else if (fetched.ok()) {
            result.detail_json = env.view_of(state.tray, fetched.value(), address);
        } else {
            records::Issue copy = mirrored.value_or(records::Issue{});
            copy.id = id;
            result.detail_json = env.view_of(state.tray, copy, address);
        }
    }
    // Run after the lock's scope has ended, with the mirror already up to date.
    env.refresh_tray_icon();
    // 20. The page learns of the new state.
    env.emit_snapshot();
    return result;
}

}  // namespace qo_tray_lib::ticket_update

namespace qo_tray_lib::ticket_update {

// The callbacks hold a reference to `app` and a pointer to its state, so the environment must not
// outlive the app.
UpdateEnv update_env(app::App& app) {
    UpdateEnv env;
    auto* state = app.state();
    env.base_url = [state]() -> std::optional<std::string> {
        std::lock_guard lock(state->tray_mutex);
        return state->tray.base_url;
    };
    // Builds the client from the address and key at the time of the call, so a changed server is
    // picked up by the next update. A missing address and a missing key give the same request to
    // connect first.
    env.client = [&app, state]() -> qo_core::Result<ClientPtr, std::string> {
        std::optional<std::string> base;
        {
            // Held for the copy of the address alone, not for the key lookup or the store read.
            std::lock_guard lock(state->tray_mutex);
            base = state->tray.base_url;
        }
        if (!base) return Err{error_texts::connect_first_text()};
        auto key = app.api_keys.api_key(*base);
        if (!key) return Err{error_texts::connect_first_text()};
        const bool redmine = qo_core::instance::stored_server_is_redmine(
            qo_core::store_catalogue::StoreAccess{state->shared_dir});
        return qc::shared_client(*base, *key,
                                 redmine ? qo_core::server_kind::ServerKind::Redmine
                                         : qo_core::server_kind::ServerKind::Easy8);
    };
    env.offline = [&app] { return app::sync_status(app).kind == state::SyncState::Kind::offline; };
    // Takes no lock: update_ticket_run calls it with `tray_mutex` held. Unset when the given data
    // has no view of the ticket.
    env.view = [&app](const state::StoreData& data, std::uint64_t id,
                      const std::string& base) -> std::optional<std::string> {
        auto detail = ticket_views::ticket_view(data, id, base, polish(),
                                                {app.now(), qo_core::time_text::local_zone()});
        if (!detail) return std::nullopt;
        return ticket_views::issue_detail_json(*detail);
    };
    // A ticket the lists can't show is viewed as the only ticket of a copy of the state: a
    // whole detail even when nobody is signed in yet.
    env.view_of = [&app](const state::StoreData& data, const records::Issue& issue,
                         const std::string& base) {
        // Just the settings, user and lookups are copied, not the other tickets. The real state is
        // not touched, so the ticket does not appear in its lists.
        state::StoreData one;
        one.settings = data.settings;
        one.me = data.me;
        one.lookups = data.lookups;
        // The reference points into the map of the local copy and stays valid until the view has
        // been written out.
        const auto& record = one.issues[issue.id] =
            state::IssueRecord{issue, qo_core::ticket_lists::last_journal_id(issue), 0};
        return ticket_views::issue_detail_json(ticket_views::record_view(
            one, record, base, polish(), {app.now(), qo_core::time_text::local_zone()}));
    };
    env.emit_snapshot = [&app] {
        // The hook may be unset, and calling an empty std::function would throw.
        if (app.emit_snapshot) app.emit_snapshot();
    };
    env.refresh_tray_icon = [&app] { shell::refresh_tray_icon(app); };
    return env;
}

}  // namespace qo_tray_lib::ticket_update
