// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "qo_core/records/skip.h"
#include "qo_core/store.h"
#include "qo_core/store_catalogue.h"
#include "qo_core/time_text.h"

namespace qo_core::briefing {

using records::PlanPick;
using records::Skip;
using records::SkipFile;
using store_catalogue::StoreAccess;

/// What a pick replaced, so that taking the pick back can restore it. Kept in memory only.
struct PickUndo {
    std::optional<Skip> skip;      ///< the skip of the ticket that the pick ended
    std::optional<PlanPick> pick;  ///< the ticket's pick of the same day that already existed

    bool operator==(const PickUndo&) const = default;
};

struct PickResult {
    SkipFile file;
    PickUndo undo;
};

/// The strict read of "briefing": a missing file is the empty file of version 1.
store::FsResult<SkipFile> briefing_read(const StoreAccess& store);

/// Picks the ticket into the plan of `date`, ending its skip; gives the file and what the pick
/// replaced.
store::FsResult<PickResult> briefing_update_pick(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date);
/// Puts the ticket off until `until` and takes it out of today's plan.
store::FsResult<SkipFile> briefing_update_skip(const StoreAccess& store, std::uint64_t issue_id,
                                               date::year_month_day today, date::year_month_day until,
                                               const time_text::OffsetTime& now);
/// Takes a pick back: restores the pick and the skip it replaced (a skip only while it holds).
store::FsResult<SkipFile> briefing_update_unpick(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date, const PickUndo& undo);
/// Takes a skip back; the picks stay.
store::FsResult<SkipFile> briefing_update_unskip(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date);

}  // namespace qo_core::briefing
