// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/logins.h"
#include "qo_tray_lib/base/log.h"

namespace qo_tray_lib::poll {

namespace client = qo_core::qo_client;
using qo_core::Err;
using qo_core::records::Issue;
using state::IssueRecord;
using state::StoreData;

// Fetches the user's tickets from Redmine and merges them into the stored state. poll_fetch does
// the ticket requests and sees stored tickets through the reader it is given; poll_apply then
// moves the result into StoreData, rebuilds the index and returns the tickets that newly need the
// user. poll_once runs both on one state. Ticket lists come first, and details are requested for
// tickets that are new, changed, incomplete, kept in view or gone from the lists. Project member
// lists are refreshed last, with stamps in the lookups limiting how often each is requested.
std::string poll_error_text(const PollError& e) {
    switch (e.kind) {
        case PollError::Kind::Request:
            return client::client_error_text(e.error);
        case PollError::Kind::FilterIgnored:
            return "filter ignored by server: " + e.text;
        case PollError::Kind::RoleUnreadable:
            return fmt::format("role rule project {} is not readable", e.project_id);
    }
    return {};
}

// The three personal lists come first, then one list for each role rule; poll_fetch reads them in
// this order and stops at the first that fails.
std::vector<ListKind> list_kinds(const std::vector<state::RoleRule>& roles) {
    std::vector<ListKind> out{
        {ListKind::Tag::Assigned, {}}, {ListKind::Tag::Authored, {}}, {ListKind::Tag::Watched, {}}};
    for (const auto& rule : roles) out.push_back({ListKind::Tag::Role, rule});
    return out;
}

std::string list_filter(const ListKind& kind) {
    switch (kind.tag) {
        case ListKind::Tag::Assigned:
            return "assigned_to_id=me&status_id=open";
        case ListKind::Tag::Authored:
            return "author_id=me&status_id=open";
        case ListKind::Tag::Watched:
            return "watcher_id=me&status_id=open";
        case ListKind::Tag::Role:
            // No user is named here, so a role list takes in the project's tickets in that status
            // whoever holds them.
            return fmt::format("project_id={}&status_id={}", kind.rule.project_id,
                               kind.rule.status_id);
    }
    return {};
}

std::string list_name(const ListKind& kind) {
    switch (kind.tag) {
        case ListKind::Tag::Assigned:
            return "assigned list";
        case ListKind::Tag::Authored:
            return "authored list";
        case ListKind::Tag::Watched:
            return "watched list";
        case ListKind::Tag::Role:
            return fmt::format("role list {}/{}", kind.rule.project_id, kind.rule.status_id);
    }
    return {};
}

// Tells whether a journal newer than journal_id took the ticket from the user. For user 7, a
// change from 7 to 9 or from 7 to nobody counts, while 9 to 7 does not. Being assigned again later
// does not undo the answer.
bool unassigned_from_me_since(const Issue& issue, std::uint64_t journal_id, std::uint64_t user_id) {
    const std::string me = std::to_string(user_id);
    for (const auto& j : issue.journals) {
        if (j.id <= journal_id) continue;
        for (const auto& d : j.details) {
            if (d.property == "attr" && d.name == "assigned_to_id" && d.old_value &&
                *d.old_value == me && (!d.new_value || *d.new_value != me)) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Compares a listed ticket with the filter that was sent, so that poll_fetch notices a server that
// ignored the filter and returned other tickets.
bool passes_check(const ListKind& kind, const Issue& issue, const qo_core::records::Me& me,
                  const Ids& group_ids) {
    switch (kind.tag) {
        case ListKind::Tag::Assigned:
            return issue.assigned_to &&
                   (issue.assigned_to->id == me.id || group_ids.count(issue.assigned_to->id) > 0);
        case ListKind::Tag::Authored:
            return issue.author.id == me.id;
        case ListKind::Tag::Watched:
            // No watchers are compared here, so the watched list is taken as it comes.
            return true;
        case ListKind::Tag::Role:
            // The project is not compared here; poll_fetch skips tickets of other projects without
            // treating them as an error.
            return issue.status.id == kind.rule.status_id;
    }
    return false;
}

/// The groups among a project's members; Redmine lists them as {"group": {…}} memberships.
Ids project_group_ids(const Client& client, std::uint64_t project_id) {
    Ids out;
    for (std::size_t offset = 0;; offset += client::page_size) {
        // The cap ends the loop even if the reported total keeps growing; the groups read so far
        // are still used.
        if (offset >= client::max_list_pages * client::page_size) {
            log::warn(log_target,
                      "members of project {} go past {} pages; groups beyond are not read",
                      project_id, client::max_list_pages);
            return out;
        }
        auto body = client::get_body(
            client, fmt::format(qo_core::endpoints::membership_page, project_id, offset));
        // A failed or unreadable page ends the walk with the groups found so far instead of an
        // error.
        if (!body.ok()) return out;
        qo_core::json::Reader reader(body.value());
        auto value = reader.read_value();
        if (!value.ok() || !value.value().is_object()) return out;
        const auto& v = value.value();
        auto list = v.find("memberships");
        if (list == v.end() || !list->is_array()) return out;
        for (const auto& m : *list) {
            if (!m.is_object()) continue;
            auto g = m.find("group");
            if (g != m.end() && g->is_object() && g->contains("id") &&
                (*g)["id"].is_number_unsigned()) {
                out.insert((*g)["id"].get<std::uint64_t>());
            }
        }
        const auto total = v.value("total_count", std::uint64_t{0});
        // A page that is not full is the last one. A missing total_count reads as 0, which also
        // ends the walk after this page.
        if (list->size() < client::page_size || offset + client::page_size >= total) return out;
    }
}

/// A ticket of the assigned list held by a group that is a member of its project. Groups are
/// shown to administrators only, so for other users the project's member list tells a group
/// from a colleague.
bool assigned_to_project_group(const Client& client, const ListKind& kind, const Issue& issue,
                               std::map<std::uint64_t, Ids>& cache) {
    if (kind.tag != ListKind::Tag::Assigned || !issue.assigned_to) return false;
    auto it = cache.find(issue.project.id);
    // An empty answer is cached too, so a project is asked for its groups once however many of its
    // tickets are on the list.
    if (it == cache.end()) {
        it = cache.emplace(issue.project.id, project_group_ids(client, issue.project.id)).first;
    }
    return it->second.count(issue.assigned_to->id) > 0;
}

// poll_fetch leaves out listed tickets whose project has one of these statuses.
bool inactive_project_status(std::uint8_t status) {
    return status == 5 || status == 9 || status == 10 || status == 19;
}

/// What the cycle keeps of a ticket on a list once the list is read; the detail fetch gives the
/// ticket itself. The list's records go with their pages: kept to the end of the fetch, a
/// thousand of them a cycle lay in the heap among the records that stay, and left it holes
/// that stay resident.
struct Listed {
    std::uint64_t project_id = 0;
    qo_core::StampText updated_on;
};

// A stored ticket is reused when its stamp equals the listed one and its attachments and children
// are present. The stamps are compared for equality, not order, so a stamp that moved backwards
// also leads to a fetch.
bool needs_fresh_copy(std::uint64_t id, const Listed& listed, const StoreData& state) {
    auto it = state.issues.find(id);
    if (it == state.issues.end()) return true;
    const Issue& stored = it->second.issue;
    return stored.updated_on != listed.updated_on || !stored.attachments || !stored.children;
}

// Takes the highest id instead of the last entry, so the order of the journals does not matter.
// The result is 0 when the user wrote none.
std::uint64_t own_last_journal(const Issue& issue, std::uint64_t user_id) {
    std::uint64_t best = 0;
    for (const auto& j : issue.journals)
        if (j.user.id == user_id) best = std::max(best, j.id);
    return best;
}

/// A stored record takes the server's fresh copy, unless a newer one was stored meanwhile (the
/// user's own comment, say). Story points the copy lacks outside a sprint stay.
void take_fresh(IssueRecord& record, Issue fresh) {
    using qo_core::time_text::parse_rfc3339;
    const auto fresh_at = parse_rfc3339(fresh.updated_on.str());
    const auto stored_at = parse_rfc3339(record.issue.updated_on.str());
    // Equal stamps take the fresh copy. If just the fresh stamp cannot be read the stored ticket
    // stays; if the stored one cannot be read the fresh copy wins.
    if (stored_at && (!fresh_at || fresh_at->utc < stored_at->utc)) return;
    // Points are carried over when the copy has neither sprint nor points. A copy with a sprint
    // but no points clears them.
    if (!fresh.easy_sprint && !fresh.easy_story_points) {
        fresh.easy_story_points = record.issue.easy_story_points;
    }
    record.issue = std::move(fresh);
}

}  // namespace

// Reads the lists, drops tickets of inactive projects, picks what to request, requests the details
// and sorts the tickets into fresh and stored. The reader is called twice with network requests in
// between, so the state may have changed by the second call; records are looked up again there,
// and no reference from the first call may be kept.
qo_core::Result<PollFetch, PollError> poll_fetch(const Client& client,
                                                 const qo_core::records::Me& me,
                                                 const std::vector<state::RoleRule>& roles,
                                                 state::Lookups& lookups, const StateReader& read,
                                                 const PollContext& ctx) {
    std::map<std::uint64_t, Listed> found;
    for (const ListKind& kind : list_kinds(roles)) {
        auto listed = client::issue_head_pages(client, list_filter(kind), client::no_page_limit);
        if (!listed.ok()) {
            ClientError e = std::move(listed).error();
            // For a role rule these two errors mean that the project is closed to the user, so the
            // error carries the rule's project and status instead of a plain request failure.
            if (kind.tag == ListKind::Tag::Role &&
                (e.kind == ClientError::Kind::Forbidden || e.kind == ClientError::Kind::NotFound)) {
                return Err{PollError{PollError::Kind::RoleUnreadable,
                                     {},
                                     {},
                                     kind.rule.project_id,
                                     kind.rule.status_id}};
            }
            return Err{PollError::request(std::move(e))};
        }
        std::map<std::uint64_t, Ids> project_groups;
        // The whole list is checked before one of its tickets is taken. A single misfit ends the
        // fetch, because an unfiltered list would fill the mirror with tickets that are not the
        // user's.
        for (const Issue& issue : listed.value()) {
            if (!passes_check(kind, issue, me, ctx.group_ids) &&
                !assigned_to_project_group(client, kind, issue, project_groups)) {
                return Err{PollError{PollError::Kind::FilterIgnored,
                                     {},
                                     fmt::format("{} returned #{}", list_name(kind), issue.id),
                                     0,
                                     0}};
            }
        }
        for (Issue& issue : listed.value()) {
            // Redmine can include subprojects in a project filter, while a rule covers its own
            // project alone.
            if (kind.tag == ListKind::Tag::Role && issue.project.id != kind.rule.project_id) {
                continue;
            }
            // A ticket on several lists is kept once, under its id.
            found.insert_or_assign(issue.id, Listed{issue.project.id, std::move(issue.updated_on)});
        }
    }

    auto projects = client::project_pages(client);
    if (!projects.ok()) return Err{PollError::request(std::move(projects).error())};
    std::map<std::uint64_t, std::uint8_t> project_status;
    for (const auto& p : projects.value()) project_status[p.id] = p.status;
    for (auto it = found.begin(); it != found.end();) {
        auto ps = project_status.find(it->second.project_id);
        // A ticket whose project is not among those returned stays; removal needs a known inactive
        // status.
        if (ps != project_status.end() && inactive_project_status(ps->second)) {
            it = found.erase(it);
        } else {
            ++it;
        }
    }

    Ids left;
    std::vector<std::uint64_t> to_fetch;
    read([&](const StoreData& state) {
        for (const auto& [id, record] : state.issues) {
            // From here on the ticket is on no list and not kept in view. It is requested again if
            // the stored copy is assigned to the user, or if an unseen journal took it away;
            // otherwise it is not part of the result.
            if (found.count(id) || ctx.kept_ids.count(id)) continue;
            const Issue& stored = record.issue;
            if ((stored.assigned_to && stored.assigned_to->id == me.id) ||
                unassigned_from_me_since(stored, record.last_seen_journal_id, me.id)) {
                left.insert(id);
            }
        }
        for (const auto& [id, listed] : found)
            if (needs_fresh_copy(id, listed, state)) to_fetch.push_back(id);
    });
    Ids extra = left;
    // Kept tickets that no list returned have no listed stamp to compare, so their details are
    // requested each time.
    for (std::uint64_t id : ctx.kept_ids)
        if (!found.count(id)) extra.insert(id);
    to_fetch.insert(to_fetch.end(), extra.begin(), extra.end());

    std::map<std::uint64_t, Issue> details;
    Ids gone;
    bool key_rejected = false;
    // Each ticket has its own result, so one failure does not spoil the others. A rejected key is
    // the exception: it fails the whole fetch after the loop.
    for (auto& [id, result] : client::get_issue_details(client, to_fetch)) {
        if (result.ok()) {
            details.insert_or_assign(id, std::move(result).value());
            continue;
        }
        const ClientError& e = result.error();
        switch (e.kind) {
            case ClientError::Kind::KeyRejected:
                key_rejected = true;
                break;
            case ClientError::Kind::Forbidden:
            case ClientError::Kind::NotFound:
                // The ticket is out of the user's reach, so it is dropped even if a stored copy
                // exists.
                gone.insert(id);
                break;
            default:
                // Here the ticket is neither in details nor gone, so take falls back on the stored
                // copy if there is one.
                log::warn(log_target, "journal fetch for #{} failed: {}", id,
                          client::client_error_text(e));
                break;
        }
    }
    if (key_rejected) return Err{PollError::request(ClientError::key_rejected())};

    PollFetch out;
    Ids mirrored_projects;
    read([&](const StoreData& state) {
        auto take = [&](std::uint64_t id) {
            if (gone.count(id) || out.fresh.count(id) || out.stored.count(id)) return;
            auto fresh = details.find(id);
            auto stored = state.issues.find(id);
            // A ticket that left the lists stays in the result if its fresh journals show that it
            // was taken from the user since the last one seen. One closed while still assigned to
            // the user has no such journal and is dropped here.
            if (left.count(id) && stored != state.issues.end() && fresh != details.end() &&
                !unassigned_from_me_since(fresh->second, stored->second.last_seen_journal_id,
                                          me.id)) {
                return;
            }
            if (fresh != details.end()) {
                mirrored_projects.insert(fresh->second.project.id);
                // Moves the map node across, so the ticket with its journals is not copied.
                out.fresh.insert(details.extract(fresh));
            } else if (stored != state.issues.end()) {
                mirrored_projects.insert(stored->second.issue.project.id);
                out.stored.insert(id);
            }
        };
        for (const auto& entry : found) take(entry.first);
        for (std::uint64_t id : extra) take(id);
    });

    // Runs after the reader has returned, so these requests are not made inside the reader's
    // callback.
    refresh_project_members(client, lookups, mirrored_projects, ctx.now);
    return out;
}

// Moves the fetched tickets into the state and returns the new needs. The old ids, needs and sync
// time are set aside before they are overwritten, because collect_new_needs compares against them.
// A state without a signed-in user throws before anything is changed.
std::vector<needs_you::DigestItem> poll_apply(StoreData& state, PollFetch fetched,
                                              const PollContext& ctx, const Ids& keep) {
    if (!state.me) throw std::logic_error("poll_apply needs a signed-in user");
    const qo_core::records::Me me = *state.me;
    // The stamp comes from ctx.now, cut to whole seconds, and not from the clock when the merge
    // runs.
    const std::string started =
        qo_core::time_text::format_utc_seconds(std::chrono::floor<std::chrono::seconds>(ctx.now));

    // Has to be filled before the loops below extract nodes, since that takes the ids out of
    // state.issues.
    Ids known_before;
    for (const auto& entry : state.issues) known_before.insert(entry.first);
    const bool first_sync = !state.baseline_done;

    // The state's own records move into the mirror with their map nodes: an unchanged ticket
    // stays where it is in memory, and a changed one only swaps its ticket.
    std::map<std::uint64_t, IssueRecord> mirror;
    for (auto& [id, fresh] : fetched.fresh) {
        auto node = state.issues.extract(id);
        if (node) {
            take_fresh(node.mapped(), std::move(fresh));
            mirror.insert(std::move(node));
        } else {
            // Read before fresh is moved into the record on the next line.
            const std::uint64_t last = needs_you::last_journal_id(fresh);
            mirror.emplace(id, IssueRecord{std::move(fresh), last, 0});
        }
    }
    for (std::uint64_t id : fetched.stored)
        if (auto node = state.issues.extract(id)) mirror.insert(std::move(node));

    for (auto& [id, record] : mirror) {
        // The user's own journals count as seen, and the mark is not lowered. With 40 seen and an
        // own comment 44 it becomes 44, and a colleague's 45 stays unseen.
        record.last_seen_journal_id =
            std::max(record.last_seen_journal_id, own_last_journal(record.issue, me.id));
        // The first sync takes the present history as the baseline, so old journals do not count
        // as unseen.
        if (first_sync) record.last_seen_journal_id = needs_you::last_journal_id(record.issue);
        qo_core::logins::note_issue_people(state.lookups, record.issue);
    }

    // Tickets kept in view only since the lists were read stay as they are, outside the news.
    std::map<std::uint64_t, IssueRecord> kept;
    for (std::uint64_t id : keep)
        if (auto node = state.issues.extract(id)) kept.insert(std::move(node));

    const std::set<std::uint64_t> needs_before = state.needs_you;
    const std::optional<std::string> last_sync_before = state.last_sync;
    // Records moved neither to the mirror nor to kept are dropped by this assignment.
    state.issues = std::move(mirror);
    state::rebuild_issue_index(state, ctx.zone ? ctx.zone : qo_core::time_text::local_zone());

    needs_you::NewNeeds needs = needs_you::collect_new_needs(
        state, ctx.logins, known_before, first_sync, needs_before, last_sync_before);
    state.needs_you = std::move(needs.needs_you);
    state.baseline_done = true;
    state.last_sync = started;
    // Kept tickets join after the news is collected, so they raise no items; the needs are then
    // worked out again with them included.
    if (!kept.empty()) {
        state.issues.merge(kept);
        state.needs_you = needs_you::needs_you_ids(state, ctx.logins);
    }
    return std::move(needs.items);
}

// The reader hands out the state without a lock, so the caller must have it to itself. An error
// leaves the state as it was, because poll_fetch writes to the lookups in its last step, after its
// error returns.
qo_core::Result<std::vector<needs_you::DigestItem>, PollError> poll_once(const Client& client,
                                                                         StoreData& state,
                                                                         const PollContext& ctx) {
    if (!state.me) throw std::logic_error("poll_once needs a signed-in user");
    auto fetched = poll_fetch(
        client, *state.me, state.settings.roles, state.lookups,
        [&](const std::function<void(const StoreData&)>& f) { f(state); }, ctx);
    if (!fetched.ok()) return Err{std::move(fetched).error()};
    return poll_apply(state, std::move(fetched).value(), ctx, {});
}

// ---- member lists -----------------------------------------------------------------------

namespace {

/// True when the stored time reads and lies between 0 and `limit` seconds before `now`.
bool fresh_within(const std::map<std::uint64_t, std::string>& times, std::uint64_t project,
                  SysTime now, std::chrono::seconds limit) {
    auto it = times.find(project);
    if (it == times.end()) return false;
    auto t = qo_core::time_text::parse_rfc3339(it->second);
    if (!t) return false;
    const auto age = now - t->utc;
    // A stamp ahead of now, as after the clock was set back, has a negative age and counts as
    // stale; otherwise it would block the refresh until the clock caught up.
    return age >= std::chrono::nanoseconds::zero() && age < limit;
}

}  // namespace

void refresh_project_members(const Client& client, StoreData& state, SysTime now) {
    Ids projects;
    for (const auto& entry : state.issues) projects.insert(entry.second.issue.project.id);
    refresh_project_members(client, state.lookups, projects, now);
}

// A successful answer holds for a day and a failure for an hour: a project that failed at 10:00 is
// passed over until 11:00 and then requested again. Failures do not stop the loop or reach the
// caller.
void refresh_project_members(const Client& client, state::Lookups& l, const Ids& projects,
                             SysTime now) {
    constexpr std::chrono::seconds day{86'400};
    constexpr std::chrono::seconds hour{3'600};
    const std::string stamp =
        qo_core::time_text::format_utc_seconds(std::chrono::floor<std::chrono::seconds>(now));

    for (std::uint64_t project : projects) {
        if (fresh_within(l.members_at, project, now, day) ||
            fresh_within(l.members_failed_at, project, now, hour)) {
            continue;
        }
        auto users = client::project_members(client, project);
        if (!users.ok()) {
            log::warn(log_target, "members of project {} failed: {}", project,
                      client::client_error_text(users.error()));
            // The member list from an earlier success stays in use; the failure stamp merely
            // delays the next request.
            l.members_failed_at[project] = stamp;
            continue;
        }
        // An empty answer removes the list but is stamped below like any other success, so the
        // project is not asked again for a day.
        if (users.value().empty()) {
            l.members.erase(project);
        } else {
            Ids ids;
            for (const auto& u : users.value()) ids.insert(u.id);
            l.members[project] = std::move(ids);
        }
        l.members_at[project] = stamp;
        l.members_failed_at.erase(project);
    }

    // Entries of projects outside this call outlive it until their stamp is a day old, so a
    // project that soon comes back needs no new request.
    auto keep_member = [&](std::uint64_t project) {
        return projects.count(project) || fresh_within(l.members_at, project, now, day);
    };
    std::erase_if(l.members, [&](const auto& e) { return !keep_member(e.first); });
    std::erase_if(l.members_at, [&](const auto& e) { return !keep_member(e.first); });
    std::erase_if(l.members_failed_at, [&](const auto& e) {
        return !projects.count(e.first) && !fresh_within(l.members_failed_at, e.first, now, hour);
    });
}

// ---- the user's groups ------------------------------------------------------------------

qo_core::qo_client::ClientResult<Ids> current_group_ids(const Client& client) {
    auto body = client::get_body(client, qo_core::endpoints::current_user_groups,
                                 client::lookup_answer_limit);
    if (!body.ok()) return Err{std::move(body).error()};
    qo_core::json::Reader reader(body.value());
    auto value = reader.read_value();
    if (!value.ok()) return Err{ClientError::unexpected(value.error().text())};
    Ids out;
    const auto& v = value.value();
    // An answer without a user object is an error, while a user without a groups list gives an
    // empty set. Callers can thus tell a failed lookup from a user in no group.
    if (!v.is_object() || !v.contains("user") || !v["user"].is_object()) {
        return Err{ClientError::unexpected("missing field `user`")};
    }
    const auto& user = v["user"];
    if (user.contains("groups") && user["groups"].is_array()) {
        for (const auto& g : user["groups"]) {
            if (g.is_object() && g.contains("id") && g["id"].is_number_unsigned()) {
                out.insert(g["id"].get<std::uint64_t>());
            }
        }
    }
    return out;
}

}  // namespace qo_tray_lib::poll
