// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "qo_core/records/list_items.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/logins.h"

namespace qo_tray_lib::form_caches {

/// A reading of the monotonic clock.
using Moment = std::chrono::steady_clock::time_point;

/// Whether an entry stored at `stored` is still used at `now`: fewer than 600 whole seconds
/// have passed (a clock that reads earlier than the stamp counts as no time at all).
bool is_fresh(Moment stored, Moment now);

/// The members of projects, for the editing forms. Entries older than 600 seconds stay until
/// replaced or cleared but are not used.
struct MemberCache {
    std::mutex mutex;
    std::map<std::uint64_t, std::pair<Moment, std::vector<qo_core::records::Named>>> entries;
};

/// What the new-ticket form reads from the server, each part behind its own lock.
struct CreateCaches {
    std::mutex trackers_mutex;
    std::optional<std::vector<qo_core::records::Tracker>> trackers;  ///< until the server changes
    std::mutex projects_mutex;
    std::optional<std::pair<Moment, std::vector<qo_core::records::Named>>> projects;
    std::mutex details_mutex;
    std::map<std::uint64_t, std::pair<Moment, qo_core::records::ProjectMeta>> details;
};

/// Empties the three parts.
void create_caches_clear(CreateCaches& caches);
/// Empties the member cache, then the logins cache (the mail flag stays).
void options_caches_clear(MemberCache& members, qo_core::logins::LoginState& logins);

}  // namespace qo_tray_lib::form_caches
