// SPDX-License-Identifier: MIT
// Reading tickets for the page and acting on single tickets without changing them on the
// server: the detail, subtasks, own time, search, tickets up for grabs, project and status
// lists, marks, copying, and opening tickets, files and links elsewhere.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/attachments.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/store/store.h"
#include "qo_core/text/ticket_lists.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/commands/command_client.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/view/copy_chat.h"
#include "qo_tray_lib/view/plan_day.h"
#include "qo_tray_lib/view/reading_state.h"
#include "qo_tray_lib/view/snapshot.h"
#include "qo_tray_lib/view/ticket_lookup.h"
#include "qo_tray_lib/view/ticket_views.h"

namespace qo_tray_lib::commands {

namespace {

namespace fs = std::filesystem;
namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using qc::ClientError;
using qc::ClientPtr;
using qo_core::Err;

using app::polish;

// Every refusal in these handlers ends here: the text is already meant for the user and becomes
// the error side of the Outcome. Errors of command_client and require_key come in as they stand,
// while errors of server calls go through fail_client first.
Outcome fail(std::string_view text) {
    return Err{Failure::text(text)};
}
// For errors of requests to the server, which carry a kind and not a ready sentence;
// user_error_text picks the words.
Outcome fail_client(const ClientError& e) {
    return fail(error_texts::user_error_text(e));
}

// Handlers answer with JSON text, so an answer that is a single string has to be escaped before it
// is returned.
std::string json_text(std::string_view text) {
    std::string out;
    qo_core::json::append_escaped(out, text);
    return out;
}

snapshot::LocalNow local_now(const app::App& app) {
    return {app.now(), qo_core::time_text::local_zone()};
}
// The known logins the tray state keeps in memory; the caller holds the tray-state lock.
qo_core::mention::PersonMap logins_of(const app::AppState& s) {
    // Returned by value: callers hand the copy to reading_state calls that are given the same tray
    // state to change.
    return s.tray.lookups.unsaved_names;
}

// The companion application's deep links drop the opener's own error.
Outcome open_deep_link(app::App& app, const std::string& link) {
    if (auto st = app.services.opener.open_url(link); !st.ok())
        return fail(error_texts::companion_failed_text());
    return null_answer();
}

// Used for the clipboard, whose own error text goes to the page unchanged; answer_opened is the
// variant that logs the reason and shows a general text in its place.
Outcome answer_status(const qo_platform::Status& st) {
    if (!st.ok()) return fail(st.error());
    return null_answer();
}

// What the desktop could not do, told in the user's words: the system's own reason (GIO's
// "Operation not supported", a file system's message) goes to the log only.
enum class Failed { Link, File, Folder, Save };

// The reason is logged before the text is chosen, since the returned failure no longer holds it.
// What was tried decides the text alone.
Outcome fail_desktop(Failed what, const std::string& reason) {
    log::warn(log_target, "the desktop refused: {}", reason);
    switch (what) {
        case Failed::Link:
            return fail(error_texts::link_failed_text());
        case Failed::File:
            return fail(error_texts::file_open_failed_text());
        case Failed::Folder:
            return fail(error_texts::folder_failed_text());
        case Failed::Save:
            // Save leaves the switch for the return below it, so the function has a value to
            // return on every path. With no default label, a compiler can still warn about an
            // enumerator that was added without a case.
            break;
    }
    return fail(error_texts::file_save_failed_text());
}

Outcome answer_opened(const qo_platform::Status& st, Failed what) {
    if (!st.ok()) return fail_desktop(what, st.error());
    return null_answer();
}

// The address is joined as it stands and must not end in a slash, or the path gets two. Id 42 adds
// /issues/42.
std::string issue_link(std::string_view address, std::uint64_t id) {
    return fmt::format("{}/issues/{}", address, id);
}

// ---- the detail ----------------------------------------------------------------------

Outcome open_issue(CommandContext& ctx, const CommandArgs& args) {
    // A ticket outside the mirror is fetched and stored first, so that the view is always built
    // from the tray state, whichever way the ticket got there.
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    app::App& app = ctx.app;
    auto& s = *state;
    // The lock covers the lookup alone, because a fetch may follow and must not hold up other
    // users of the tray state. The answer can be out of date by the time the view is built, so the
    // view is checked again below.
    const bool mirrored = [&] {
        std::lock_guard lock(s.tray_mutex);
        return s.tray.issues.contains(id);
    }();
    if (!mirrored) {
        auto client = command_client(app);
        if (!client.ok()) return fail(client.error());
        auto fetched = qc::get_issue_detail(*client.value(), id);
        if (!fetched.ok()) return fail_client(fetched.error());
        std::lock_guard lock(s.tray_mutex);
        const auto logins = logins_of(s);
        {
            // The second lock is taken while tray_mutex is held. Code that needs both must keep
            // this order, tray_mutex and then opened_mutex, or two threads can block each other.
            std::lock_guard opened(s.opened_mutex);
            s.opened.insert(id);
        }
        reading_state::store_opened_issue(s.tray, std::move(fetched).value(), logins);
        // The stored ticket can change what the briefing counts, so the value is worked out again
        // while the lock still protects s.tray, and before the icon is refreshed.
        s.briefing_attention = plan::briefing_attention(
            s, s.tray, plan::clock_at(app.now(), qo_core::time_text::local_zone()));
        shell::refresh_tray_icon(app);
    }
    auto address = require_key(app);
    if (!address.ok()) return fail(address.error());
    std::optional<ticket_views::IssueDetail> view;
    qo_core::Status<Failure> saved;
    {
        std::lock_guard lock(s.tray_mutex);
        // The view is built before mark_issue_seen runs, so it shows the ticket as it stood before
        // this opening. A ticket that is no longer in the tray state gives no view, and then
        // nothing is marked or saved.
        view = ticket_views::ticket_view(s.tray, id, address.value(), polish(), local_now(app));
        if (view) {
            state::mark_issue_seen(s.tray, id);
            saved = save_tray(app, s);
        }
    }
    if (!view) return fail(error_texts::not_in_lists_text());
    // The mark already stands in memory, so the page gets its new snapshot even when the save
    // failed. The kept save result is looked at after that, and a failure then takes the place of
    // the detail.
    snapshot::emit_snapshot(app);
    QO_TRY(std::move(saved));
    return ticket_views::issue_detail_json(*view);
}

// Children are gathered in two ways: by a list filter on the parent, and from the children named
// in the parent's own record, which adds those the filter missed. A failing request ends the
// command, so a partial list is not passed off as complete.
Outcome get_subtasks(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    const qc::Client& c = *client.value();
    // The status filter of * asks for closed subtasks too; without it Redmine lists open tickets
    // only. Id 7 gives parent_id=7&status_id=*.
    const std::string filter = fmt::format("parent_id={}&status_id=*", id);
    auto names_parent = [id](const records::Issue& i) { return i.parent && i.parent->id == id; };

    auto first = qc::issue_pages(c, filter, 1);
    if (!first.ok()) return fail_client(first.error());
    std::vector<records::Issue> list = std::move(first).value();
    // A full page that is all children may have more behind it; a page that isn't (a server
    // that ignores the filter) is not read further.
    if (list.size() == qc::page_size && std::all_of(list.begin(), list.end(), names_parent)) {
        // This reads from the first page again and replaces the list, so the page already held
        // isn't counted twice.
        auto all = qc::issue_pages(c, filter, qc::no_page_limit);
        if (!all.ok()) return fail_client(all.error());
        list = std::move(all).value();
    }
    auto parent = qc::get_issue_json(c, fmt::format(qo_core::endpoints::issue_children, id));
    if (!parent.ok()) return fail_client(parent.error());
    // The children are optional in the answer; when they are absent, the filtered list stands
    // alone.
    if (parent->children) {
        for (const auto& child : *parent->children) {
            // The list grows inside this loop, so a child named twice by the parent is fetched
            // once: the second time it is found here.
            const bool listed = std::any_of(list.begin(), list.end(), [&](const records::Issue& i) {
                return i.id == child.id;
            });
            if (listed) continue;
            auto fetched = qc::get_issue_json(c, fmt::format(qo_core::endpoints::issue, child.id));
            if (!fetched.ok()) return fail_client(fetched.error());
            qc::convert_issue_text(c.kind(), fetched.value());
            list.push_back(std::move(fetched).value());
        }
    }
    // Rows that don't name this parent go, such as a page from a server that ignored the filter.
    // What is left all has parent id equal to the one asked for.
    std::erase_if(list, [&](const records::Issue& i) { return !names_parent(i); });
    auto& s = *state;
    std::vector<qo_core::ticket_lists::Subtask> rows;
    {
        // The requests are finished by now; the lock is needed for the lookups that the rows are
        // built with.
        std::lock_guard lock(s.tray_mutex);
        rows = ticket_views::sorted_subtask_rows(std::move(list), s.tray.lookups);
    }
    qo_core::json::Writer w;
    qo_core::ticket_lists::write_subtasks(w, rows);
    return w.take();
}

// Reads all pages of the user's own entries on the ticket and picks the latest here, not on the
// server. No entry at all is answered with null, which the page can tell from a failure.
Outcome last_own_entry(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("issueId"));
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto entries = qc::time_entry_pages(*client.value(), fmt::format("user_id=me&issue_id={}", id),
                                        qc::no_page_limit);
    if (!entries.ok()) return fail_client(entries.error());
    auto latest = qo_core::ticket_lists::latest_own_entry(entries.value(), id);
    if (!latest) return null_answer();
    qo_core::json::Writer w;
    qo_core::ticket_lists::write_last_own_entry(w, *latest);
    return w.take();
}

// ---- finding tickets ------------------------------------------------------------------

/// Rows for fetched tickets, leaving out the mirrored ones; takes the tray-state lock.
std::string fetched_rows_json(const app::App& app, app::AppState& s,
                              const std::vector<records::Issue>& issues,
                              std::size_t limit = static_cast<std::size_t>(-1)) {
    std::vector<snapshot::TicketItem> rows;
    {
        // Which tickets are mirrored is decided at this moment, after the requests, so one that
        // entered the mirror during the search is left out as well.
        std::lock_guard lock(s.tray_mutex);
        rows = ticket_views::issue_list_rows(s.tray, issues, polish(), local_now(app));
    }
    // The cut comes after the mirrored tickets are gone, so the limit counts rows that are shown:
    // of 8 tickets with 2 mirrored, 6 remain and a limit of 5 keeps 5. The default limit is the
    // largest size_t and cuts nothing.
    if (rows.size() > limit) rows.resize(limit);
    return ticket_views::ticket_items_json(rows);
}

// The query is sorted into empty, number or text. A number costs one request; a text costs a title
// search and then a fetch for the hits that aren't mirrored. All paths that find something end in
// fetched_rows_json.
Outcome find_tickets(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::string query, args.text("query"));
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    const qc::Client& c = *client.value();
    const auto q = ticket_lookup::read_search_query(query);
    std::vector<records::Issue> found;
    switch (q.kind) {
        case ticket_lookup::SearchQuery::Kind::Empty:
            return std::string("[]");
        case ticket_lookup::SearchQuery::Kind::Number: {
            auto issue = qc::get_issue_json(c, fmt::format(qo_core::endpoints::issue, q.number));
            if (!issue.ok()) {
                // A number that no ticket has is an ordinary search without results, so it gives
                // an empty list and not an error.
                if (issue.error().kind == ClientError::Kind::NotFound) return std::string("[]");
                return fail_client(issue.error());
            }
            qc::convert_issue_text(c.kind(), issue.value());
            found.push_back(std::move(issue).value());
            break;
        }
        case ticket_lookup::SearchQuery::Kind::Text: {
            auto hits = qc::get_json<std::vector<records::Hit>>(
                c, ticket_lookup::title_search_path(q.text), records::read_found,
                qc::lookup_answer_limit);
            if (!hits.ok()) return fail_client(hits.error());
            // Mirrored tickets are left out of the answer, so they are not fetched either.
            std::set<std::uint64_t> mirrored;
            {
                // The ids are copied out so that the lock is free again before the hits are
                // fetched.
                std::lock_guard lock(state->tray_mutex);
                for (const auto& [id, record] : state->tray.issues) mirrored.insert(id);
            }
            for (auto& issue :
                 qc::get_issues_plain(c, qc::hit_issue_paths(hits.value(), mirrored))) {
                if (!issue.ok()) {
                    if (issue.error().kind == ClientError::Kind::NotFound)
                        continue;  // deleted meanwhile
                    // Any other error ends the whole search, and the tickets found so far are
                    // dropped with it.
                    return fail_client(issue.error());
                }
                qc::convert_issue_text(c.kind(), issue.value());
                found.push_back(std::move(issue).value());
            }
            break;
        }
    }
    // Mirrored tickets are left out here for number searches too, so the number of a mirrored
    // ticket gives an empty list.
    return fetched_rows_json(ctx.app, *state, found);
}

// Bounds the requests of one call, as each project costs one.
constexpr std::size_t grab_projects = 3;
// Bounds the rows in the answer, counted after mirrored tickets are left out.
constexpr std::size_t grab_rows = 5;

// Takes the projects of the user's current sprints, asks each for open tickets without an
// assignee, and keeps what collect_up_for_grabs accepts. The sprint map is built under the lock
// and the requests run after it is released.
Outcome up_for_grabs(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    auto& s = *state;
    qo_core::ticket_lists::CurrentSprints sprints;
    {
        std::lock_guard lock(s.tray_mutex);
        // Without a known user there are no own sprints to go by, so the answer is empty and no
        // request is made.
        if (!s.tray.me) return std::string("[]");
        sprints = ticket_views::own_sprint_map(
            s.tray, qo_core::calendar::local_date(ctx.app.now(), qo_core::time_text::local_zone()));
    }
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    std::vector<records::Issue> candidates;
    std::size_t asked = 0;
    for (const auto& [project, ids] : sprints) {
        // The counter is compared before it is raised: three projects see 0, 1 and 2 and are
        // asked, and a fourth sees 3 and stops before its request.
        if (asked++ == grab_projects) break;
        // In Redmine's filters !* means that the field is empty, here no assignee. One page is
        // read per project, so the sort decides which tickets are considered: highest priority
        // first, then the most recently updated.
        auto page = qc::issue_pages(*client.value(),
                                    fmt::format("project_id={}&assigned_to_id=!*&status_id=open"
                                                "&sort=priority:desc,updated_on:desc",
                                                project),
                                    1);
        if (!page.ok()) return fail_client(page.error());
        for (auto& issue : page.value()) candidates.push_back(std::move(issue));
    }
    // The query narrows by project only, so the sprint map is passed along for the choice among
    // the candidates.
    auto kept = qo_core::ticket_lists::collect_up_for_grabs(std::move(candidates), sprints);
    return fetched_rows_json(ctx.app, s, kept, grab_rows);
}

Outcome list_statuses(CommandContext& ctx, const CommandArgs&) {
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto statuses = qc::get_statuses(*client.value());
    if (!statuses.ok()) return fail_client(statuses.error());
    return ticket_lookup::named_list_json(ticket_lookup::open_statuses(statuses.value()));
}

// The projects come from the user's own memberships and not from the server's full project list.
Outcome list_projects(CommandContext& ctx, const CommandArgs&) {
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto mine = qc::get_my_memberships(*client.value());
    if (!mine.ok()) return fail_client(mine.error());
    return ticket_lookup::named_list_json(ticket_lookup::membership_projects(mine->memberships));
}

// ---- marks ----------------------------------------------------------------------------

Outcome set_accepted(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    QO_TRY_ASSIGN(const bool on, args.boolean("on"));
    app::App& app = ctx.app;
    auto& s = *state;
    // Checked before anything changes, so a missing key leaves both the shared store and the tray
    // state as they were.
    auto address = require_key(app);
    if (!address.ok()) return fail(address.error());
    qo_core::Status<Failure> saved;
    {
        std::lock_guard lock(s.tray_mutex);
        const auto logins = logins_of(s);
        // Taking a mark back changes the shared store first, and nothing when it can't.
        if (!on) {
            if (auto st = reading_state::unmark_accepted_shared(s.shared_dir, id, s.tray); !st.ok())
                return fail(st.error().text);
        }
        // When this fails, the handler returns before the save and before the snapshot.
        if (auto st = reading_state::accept_comment(s.tray, id, on, logins); !st.ok()) {
            if (st.error() == reading_state::AcceptError::UnknownTicket)
                return fail(error_texts::not_in_lists_text());
            return fail(error_texts::cannot_note_text());
        }
        // Setting a mark runs in the opposite order to taking one back: memory first, then the
        // shared store. A failure there is only logged, and the mark still stands on this machine
        // and is saved.
        if (on) {
            // The journal id is read after accept_comment has run. An unknown ticket has been
            // answered by then, so at() finds the record instead of throwing.
            const auto journal = s.tray.issues.at(id).accepted_journal_id;
            if (auto st = reading_state::mark_accepted_shared(s.shared_dir, id, journal, s.tray);
                !st.ok())
                log::warn(log_target, "writing accept #{} to the shared file: {}", id,
                          st.error().text);
        }
        // Saved after the calls that are given s.tray, so the file holds the state they leave
        // behind.
        saved = save_tray(app, s);
        s.briefing_attention = plan::briefing_attention(
            s, s.tray, plan::clock_at(app.now(), qo_core::time_text::local_zone()));
    }
    std::optional<ticket_views::IssueDetail> view;
    {
        // The lock was released in between, so the ticket may have left the tray state; the view
        // can be empty even though the mark was set.
        std::lock_guard lock(s.tray_mutex);
        view = ticket_views::ticket_view(s.tray, id, address.value(), polish(), local_now(app));
    }
    if (!view) return fail(error_texts::not_in_lists_text());
    shell::refresh_tray_icon(app);
    snapshot::emit_snapshot(app);
    QO_TRY(std::move(saved));
    return ticket_views::issue_detail_json(*view);
}

// Shared by the commands that only change marks in the tray state. The callable gets that state
// with tray_mutex held, so it must not take the lock itself, and the save happens under the same
// lock so that no other change slips in between.
template <class Mark>
Outcome mark_and_save(CommandContext& ctx, app::AppState& s, Mark&& mark) {
    app::App& app = ctx.app;
    if (auto address = require_key(app); !address.ok()) return fail(address.error());
    qo_core::Status<Failure> saved;
    {
        std::lock_guard lock(s.tray_mutex);
        mark(s.tray);
        saved = save_tray(app, s);
    }
    // Memory keeps the mark either way; the page is told when it isn't saved.
    snapshot::emit_snapshot(app);
    QO_TRY(std::move(saved));
    return null_answer();
}

Outcome mark_read(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    return mark_and_save(ctx, *state,
                         [id](state::StoreData& tray) { state::mark_issue_seen(tray, id); });
}

Outcome mark_all_read(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    return mark_and_save(ctx, *state,
                         [](state::StoreData& tray) { state::mark_all_issues_seen(tray); });
}

// The ids are the complete new set and not an addition: pins missing from the list are removed,
// and duplicates collapse, so 7, 7, 9 pins 7 and 9.
Outcome set_pinned(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::vector<std::uint64_t> ids, args.ids("ids"));
    auto& s = *state;
    if (auto address = require_key(ctx.app); !address.ok()) return fail(address.error());
    // all_of is true for an empty list, so clearing the pins wakes no refresh cycle. The lock ends
    // with this lambda, and the two mutexes are never held together here.
    const bool all_mirrored = [&] {
        std::lock_guard lock(s.tray_mutex);
        return std::all_of(ids.begin(), ids.end(),
                           [&](std::uint64_t id) { return s.tray.issues.contains(id); });
    }();
    {
        // The set is replaced before the wake-up below, so that the woken cycle can already see
        // the new pins.
        std::lock_guard lock(s.pinned_mutex);
        s.pinned = std::set<std::uint64_t>(ids.begin(), ids.end());
    }
    // A pinned ticket outside the mirror is fetched by a refresh cycle at once.
    if (!all_mirrored) s.poll_wake->notify_one();
    return null_answer();
}

// ---- attachments ----------------------------------------------------------------------

std::optional<records::Attachment> stored_attachment(app::AppState& s, std::uint64_t id) {
    // Searches the attachments of the mirrored tickets and returns a copy, which stays valid after
    // the lock is released. An attachment of any other ticket isn't found, and the callers then
    // refuse it.
    std::lock_guard lock(s.tray_mutex);
    for (const auto& [issue_id, record] : s.tray.issues) {
        if (!record.issue.attachments) continue;
        for (const auto& a : *record.issue.attachments) {
            if (a.id == id) return a;
        }
    }
    return std::nullopt;
}

// The error_code overload reports a missing or unreadable file without throwing. That counts as a
// different length, so the caller downloads the file. Only the length is compared, not the
// content.
bool same_length_on_disk(const fs::path& file, std::uint64_t size) {
    std::error_code ec;
    const auto length = fs::file_size(file, ec);
    return !ec && length == size;
}

// The tray state supplies the name and size, and the size decides between the browser and a local
// copy. A local copy is downloaded if needed, marked with its source, and then opened or shown in
// its folder.
Outcome open_attachment(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    app::App& app = ctx.app;
    auto client = command_client(app);
    if (!client.ok()) return fail(client.error());
    const qc::Client& c = *client.value();
    auto attachment = stored_attachment(*state, id);
    if (!attachment) {
        return fail(error_texts::file_not_in_tickets_text());
    }
    auto& opener = app.services.opener;
    // Very large files go to the browser instead.
    if (attachment->filesize > qc::attachment_limit) {
        // A file of exactly the limit is still downloaded, since the comparison is strict and the
        // download below allows the same limit.
        return answer_opened(opener.open_url(c.url(qc::download_path(id))), Failed::Link);
    }
    auto dir = app::attachments_cache_dir(app);
    if (!dir) return fail(error_texts::no_local_folder_text());
    // Each attachment gets a folder named by its id, so two files with the same name from
    // different tickets don't overwrite each other.
    const fs::path folder = *dir / std::to_string(id);
    const fs::path target =
        folder / qo_core::attachments::safe_attachment_file_name(attachment->filename, id);
    if (!same_length_on_disk(target, attachment->filesize)) {
        auto bytes = qc::download(c, qc::download_path(id), qc::attachment_limit);
        if (!bytes.ok()) return fail_client(bytes.error());
        if (auto st = qo_core::store::write_file_atomically(folder, target.filename().string(),
                                                            bytes.value());
            !st.ok())
            return fail_desktop(Failed::Save, st.error().text);
    }
    // This runs for a copy that was already on disk as well, and before anything is opened. If the
    // mark can't be set, the file is not opened.
    if (auto st = app.services.zone_marker.mark(target, c.url(qc::download_path(id))); !st.ok())
        return fail_desktop(Failed::Save, st.error());
    // The extension decides: openable types start in their application, and others are only shown
    // in the folder for the user to act on.
    if (qo_core::attachments::is_openable_extension(attachment->filename))
        return answer_opened(opener.open_path(target), Failed::File);
    return answer_opened(opener.show_in_folder(target), Failed::Folder);
}

// Answers with the picture as a data URL, from the cache when possible. The thumbnail and the full
// picture have separate limits and separate cache entries, told apart by the full flag.
Outcome attachment_image(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    QO_TRY_ASSIGN(const bool full, args.boolean("full"));
    auto client = command_client(ctx.app);
    if (!client.ok()) return fail(client.error());
    auto attachment = stored_attachment(*state, id);
    // A thumbnail address serves as the sign of a picture for both sizes, so an attachment without
    // one is refused even when the full picture is asked for.
    if (!attachment || !attachment->thumbnail_url) {
        return fail(error_texts::picture_not_in_tickets_text());
    }
    const auto dir = app::attachments_cache_dir(ctx.app);
    if (!dir) return fail(error_texts::no_local_folder_text());
    const fs::path& cache = *dir;
    if (auto cached = qo_core::attachments::read_cached_picture(cache, id, full))
        return json_text(*cached);
    auto bytes = full ? qc::download(*client.value(), qc::download_path(id), qc::picture_limit)
                      : qc::download(*client.value(), qc::thumbnail_path(id), qc::thumbnail_limit);
    if (!bytes.ok()) return fail_client(bytes.error());
    // The downloaded bytes decide whether this is a picture. The cache is written after this
    // check, so bytes that gave no data URL are not kept.
    auto url = qo_core::attachments::image_data_url(bytes.value());
    if (!url) return fail(error_texts::not_a_picture_text());
    qo_core::attachments::keep_picture(cache, id, full, bytes.value());
    return json_text(*url);
}

// ---- copying --------------------------------------------------------------------------

Outcome copy_text(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::string text, args.text("text"));
    return answer_status(ctx.app.services.clipboard.set_text(text));
}

// The ticket isn't looked up, so a link can be copied for one outside the mirror; the key is
// required because the address comes with it.
Outcome copy_link(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    auto address = require_key(ctx.app);
    if (!address.ok()) return fail(address.error());
    return answer_status(ctx.app.services.clipboard.set_text(issue_link(address.value(), id)));
}

Outcome copy_for_chat(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    auto address = require_key(ctx.app);
    if (!address.ok()) return fail(address.error());
    auto& s = *state;
    std::string text;
    {
        // The text is composed under the lock because the iterator points into the tray state. The
        // clipboard is called after the lock is released.
        std::lock_guard lock(s.tray_mutex);
        auto it = s.tray.issues.find(id);
        if (it == s.tray.issues.end()) return fail(error_texts::not_in_lists_text());
        // The offset of the local zone at this moment, handed on in whole seconds: two hours
        // become 7200.
        const auto offset =
            qo_core::time_text::local_now_seconds(ctx.app.now(), qo_core::time_text::local_zone())
                .offset;
        text = copy_chat::copy_for_chat_text(
            it->second.issue, s.tray.lookups, address.value(),
            std::chrono::duration_cast<std::chrono::seconds>(offset).count(),
            s.tray.settings.hide_names, polish());
    }
    return answer_status(ctx.app.services.clipboard.set_text(text));
}

// ---- opening elsewhere ----------------------------------------------------------------

Outcome open_external(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::string url, args.text("url"));
    // Web addresses only, with the scheme exactly in lower case.
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return fail(error_texts::web_links_only_text());
    }
    return answer_opened(ctx.app.services.opener.open_url(url), Failed::Link);
}

Outcome open_in_qo(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    auto address = require_key(ctx.app);
    if (!address.ok()) return fail(address.error());
    return answer_opened(ctx.app.services.opener.open_url(issue_link(address.value(), id)),
                         Failed::Link);
}

// The link holds the id alone, so neither the key nor the server address is needed.
Outcome open_in_team(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(const std::uint64_t id, args.id("id"));
    return open_deep_link(ctx.app, fmt::format("qoteam://issues/{}", id));
}

Outcome open_my_time(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(app::AppState* const state, require_state(ctx, args, "state"));
    auto& s = *state;
    std::string link;
    {
        std::lock_guard lock(s.tray_mutex);
        // Works on a copy, so adding today's entries leaves the stored earlier days alone. The
        // earlier days come first and today last.
        std::vector<records::ShortDay> days = s.tray.time.earlier;
        days.insert(days.end(), s.tray.time.today.begin(), s.tray.time.today.end());
        link = ticket_views::my_time_link(
            days, qo_core::calendar::local_date(ctx.app.now(), qo_core::time_text::local_zone()));
    }
    return open_deep_link(ctx.app, link);
}

}  // namespace

// The handlers are private to this file, so this table is the way to reach them. The strings are
// the names that callers use, and a new handler does nothing until it is listed.
std::vector<CommandSpec> ticket_commands() {
    return {
        command("open_issue", open_issue),
        command("get_subtasks", get_subtasks),
        command("last_own_entry", last_own_entry),
        command("find_tickets", find_tickets),
        command("up_for_grabs", up_for_grabs),
        command("list_statuses", list_statuses),
        command("list_projects", list_projects),
        command("set_accepted", set_accepted),
        command("mark_read", mark_read),
        command("mark_all_read", mark_all_read),
        command("set_pinned", set_pinned),
        command("open_attachment", open_attachment),
        command("attachment_image", attachment_image),
        command("copy_text", copy_text),
        command("copy_link", copy_link),
        command("copy_for_chat", copy_for_chat),
        command("open_external", open_external),
        command("open_in_qo", open_in_qo),
        command("open_in_team", open_in_team),
        command("open_my_time", open_my_time),
    };
}

}  // namespace qo_tray_lib::commands
