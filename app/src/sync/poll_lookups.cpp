// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll.h"

namespace qo_tray_lib::poll {

namespace client = qo_core::qo_client;
using qo_core::Err;

// Keeps the server's statuses, priorities, trackers and time activity as lookup tables for the
// poll. The first function tells the cycle whether a refresh is due, and refresh_lookups then
// rebuilds the tables in a copy that replaces the caller's at the very end, so an early error
// return leaves the old tables whole. Statuses and priorities are required; trackers and the time
// activity may fail without failing the refresh, unless the key was rejected.
bool lookups_incomplete(const state::Lookups& l) {
    return l.statuses.empty() || (l.priority_order.empty() && !l.priorities.empty()) ||
           !l.closed_status_ids || !l.tracker_initial;
}

// Folds ASCII capitals only and wants the whole name: "Resolved" and "RESOLVED" match, "Resolved
// (QA)" fails on length. The first match in server order wins.
std::optional<std::uint64_t> resolved_status_of(
    const std::vector<qo_core::records::IssueStatus>& statuses) {
    constexpr std::string_view word = "resolved";
    for (const auto& s : statuses) {
        if (s.name.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            char c = s.name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == word[i];
        }
        if (same) return s.id;
    }
    return std::nullopt;
}

qo_core::Status<ClientError> refresh_lookups(const Client& client, state::Lookups& lookups) {
    auto statuses = client::get_statuses(client);
    if (!statuses.ok()) return Err{std::move(statuses).error()};
    auto priorities = client::get_priorities(client);
    if (!priorities.ok()) return Err{std::move(priorities).error()};

    // Left unset it means "not known", and lookups_incomplete asks for another refresh next cycle;
    // an empty map counts as known.
    std::optional<std::map<std::uint64_t, std::uint64_t>> tracker_initial;
    auto trackers = client::get_trackers(client);
    if (trackers.ok()) {
        tracker_initial.emplace();
        for (const auto& t : trackers.value())
            if (t.default_status) (*tracker_initial)[t.id] = t.default_status->id;
    } else {
        switch (trackers.error().kind) {
            case ClientError::Kind::KeyRejected:
                return Err{std::move(trackers).error()};
            case ClientError::Kind::Forbidden:
            case ClientError::Kind::NotFound:
                // A server that denies or lacks the tracker list gets an empty map, so the refresh
                // is not repeated each cycle for it.
                tracker_initial.emplace();
                break;
            default:
                break;
        }
    }

    std::optional<std::uint64_t> activity;
    auto act = client::time_activity_id(client);
    if (act.ok()) {
        activity = act.value();
    } else if (act.error().kind == ClientError::Kind::KeyRejected) {
        return Err{std::move(act).error()};
    }

    state::Lookups next = lookups;
    next.statuses.clear();
    next.priorities.clear();
    next.priority_order.clear();
    // Set even when no status is closed, since an unset value would read as incomplete.
    next.closed_status_ids.emplace();
    for (const auto& s : statuses.value()) {
        next.statuses[s.id] = s.name;
        if (s.is_closed) next.closed_status_ids->insert(s.id);
    }
    next.resolved_status_id = resolved_status_of(statuses.value());
    next.initial_status_id = statuses.value().empty()
                                 ? std::nullopt
                                 : std::optional<std::uint64_t>(statuses.value().front().id);
    next.default_priority_id.reset();
    for (const auto& p : priorities.value()) {
        next.priorities[p.id] = p.name;
        next.priority_order.push_back(p.id);
        // If several priorities are marked default, the first one listed is kept.
        if (p.is_default && !next.default_priority_id) next.default_priority_id = p.id;
    }
    next.tracker_initial = std::move(tracker_initial);
    next.time_activity_id = activity;
    next.resolved_override.reset();
    lookups = std::move(next);
    return {};
}

}  // namespace qo_tray_lib::poll
