// SPDX-License-Identifier: MIT
// The sync: the poll loop and refresh cycle, the outbox flush, the reminders loop, notices.
// May use base, state, shell, view and editing.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/records/issue.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/text/mention.h"
#include "qo_tray_lib/state/lookups.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::poll {

inline constexpr const char* log_target = "qo_tray_lib::poll";

using qo_core::qo_client::Client;
using qo_core::qo_client::ClientError;
using SysTime = std::chrono::system_clock::time_point;
using Ids = std::set<std::uint64_t>;

/// Why one refresh of the mirror failed.
struct PollError {
    enum class Kind {
        Request,         ///< a server request failed
        FilterIgnored,   ///< a list returned a ticket its filter excludes
        RoleUnreadable,  ///< a role rule's project can't be read
    };
    Kind kind = Kind::Request;
    ClientError error;             ///< `Request`
    std::string text;              ///< `FilterIgnored`: "{list} returned #{id}"
    std::uint64_t project_id = 0;  ///< `RoleUnreadable`
    std::uint64_t status_id = 0;   ///< `RoleUnreadable`

    static PollError request(ClientError e) { return {Kind::Request, std::move(e), {}, 0, 0}; }
    bool key_rejected() const {
        return kind == Kind::Request && error.kind == ClientError::Kind::KeyRejected;
    }
    bool operator==(const PollError&) const = default;
};

/// The display text of a poll failure.
std::string poll_error_text(const PollError& e);

/// One of the user's ticket lists.
struct ListKind {
    enum class Tag { Assigned, Authored, Watched, Role };
    Tag tag = Tag::Assigned;
    state::RoleRule rule;  ///< `Role`
};

/// The assigned, authored and watched lists, then one list per role rule in settings order.
std::vector<ListKind> list_kinds(const std::vector<state::RoleRule>& roles);
/// The query of a list, e.g. "assigned_to_id=me&status_id=open".
std::string list_filter(const ListKind& kind);
/// The list's name in failure texts, e.g. "role list 7/3".
std::string list_name(const ListKind& kind);

/// True when a journal newer than `journal_id` moved the ticket away from the user.
bool unassigned_from_me_since(const qo_core::records::Issue& issue, std::uint64_t journal_id,
                              std::uint64_t user_id);

/// What a poll needs besides the client and the tray-state copy.
struct PollContext {
    /// Tickets kept in view whether or not a list returns them.
    Ids kept_ids;
    /// Known logins by user id.
    qo_core::mention::PersonMap logins;
    /// The groups the user belongs to: the server's "assigned to me" includes their tickets.
    Ids group_ids;
    /// The poll's start; becomes `last_sync`.
    SysTime now;
    /// The zone of local dates of the ticket index.
    const date::time_zone* zone = nullptr;
};

/// Runs its argument on the tray state, under whatever lock guards it, and returns.
using StateReader = std::function<void(const std::function<void(const state::StoreData&)>&)>;

/// What the server said the mirror becomes, before it is applied.
struct PollFetch {
    /// The tickets whose fresh copy replaces or adds a record.
    std::map<std::uint64_t, qo_core::records::Issue> fresh;
    /// The tickets whose stored record stays as it is.
    Ids stored;
};

/// The network half of a poll: reads the lists and the changed tickets and refreshes the
/// projects' member lists in `lookups`. The state is only read through `read`, briefly, between
/// requests. On failure `lookups` is as it was.
qo_core::Result<PollFetch, PollError> poll_fetch(const Client& client,
                                                 const qo_core::records::Me& me,
                                                 const std::vector<state::RoleRule>& roles,
                                                 state::Lookups& lookups, const StateReader& read,
                                                 const PollContext& ctx);

/// Makes `fetched` the mirror of `state` in place: records of tickets that stay are moved, not
/// copied, and keep their reading state; the others go, except those in `keep`, which stay
/// unchanged. Returns the news for the digest. `state.me` must be set.
std::vector<needs_you::DigestItem> poll_apply(state::StoreData& state, PollFetch fetched,
                                              const PollContext& ctx, const Ids& keep);

/// Brings the mirror of `state` up to date. On failure `state` is as it was. `state.me` must be
/// set.
qo_core::Result<std::vector<needs_you::DigestItem>, PollError> poll_once(const Client& client,
                                                                         state::StoreData& state,
                                                                         const PollContext& ctx);

/// Refreshes the member lists of the mirrored projects: once a day per project, a failure not
/// retried within the hour, entries of projects that left the mirror expired. Never fails.
void refresh_project_members(const Client& client, state::StoreData& state, SysTime now);
/// The same for the given projects, in `lookups`.
void refresh_project_members(const Client& client, state::Lookups& lookups, const Ids& projects,
                             SysTime now);

/// The ids of the groups the signed-in user belongs to.
qo_core::qo_client::ClientResult<Ids> current_group_ids(const Client& client);

/// Whether the lookups from the server's lists still lack a part.
bool lookups_incomplete(const state::Lookups& lookups);
/// Fetches statuses, priorities, trackers and the time activity into `lookups`; on an error
/// that ends the cycle `lookups` is left as it was.
qo_core::Status<ClientError> refresh_lookups(const Client& client, state::Lookups& lookups);
/// The first status id, in list order, whose name is "resolved" in any ASCII case.
std::optional<std::uint64_t> resolved_status_of(
    const std::vector<qo_core::records::IssueStatus>& statuses);

}  // namespace qo_tray_lib::poll
