// SPDX-License-Identifier: MIT
#include "qo_core/companion/team.h"

#include <utility>

#include "qo_core/companion/team_record.h"

namespace qo_core::team {

// The stored figure counts only while it is recent; without a readable, dated record the answer is
// 2 days.
std::uint32_t team_reply_days(const StoreAccess& store, date::year_month_day today) {
    auto read =
        store::store_read<records::TeamReplies>(store.folder, store_catalogue::names::replies);
    if (!read.ok() || !read->on) return 2;
    // A record dated 1 March is used up to 8 March; from 9 March its age is 8 days and the default
    // applies.
    if ((date::sys_days{today} - date::sys_days{*read->on}).count() >= 8) return 2;
    // A stored 0 is raised to 1, so the result is at least one day.
    return read->team_p75_days == 0 ? 1 : read->team_p75_days;
}

std::set<std::uint64_t> standing_ids(const StoreAccess& store) {
    auto read =
        store::store_read<records::StandingIds>(store.folder, store_catalogue::names::standing);
    return read.ok() ? std::move(read->ids) : std::set<std::uint64_t>{};
}

}  // namespace qo_core::team
