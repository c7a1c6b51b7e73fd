// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <cstdint>
#include <set>

#include "qo_core/store/store_catalogue.h"

// What the companion team application works out for the plan: how fast the team answers and
// which tickets stay out of the plan. Both files are only read here.
namespace qo_core::team {

using store_catalogue::StoreAccess;

/// The team's usual reply time in whole days: its figure (1 for 0) while it is less than 8 days
/// old, else 2, also when the file can't be read.
std::uint32_t team_reply_days(const StoreAccess& store, date::year_month_day today);
/// The tickets the companion application keeps out of the plan; empty when unreadable.
std::set<std::uint64_t> standing_ids(const StoreAccess& store);

}  // namespace qo_core::team
