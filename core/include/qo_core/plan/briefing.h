// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/skip_record.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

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
                                               date::year_month_day today,
                                               date::year_month_day until,
                                               const time_text::OffsetTime& now);
/// Takes a pick back: restores the pick and the skip it replaced (a skip only while it holds).
store::FsResult<SkipFile> briefing_update_unpick(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date, const PickUndo& undo);
/// Takes a skip back; the picks stay.
store::FsResult<SkipFile> briefing_update_unskip(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date);

/// The skips in force on `date` (their `until` lies after it), in file order.
store::FsResult<std::vector<Skip>> active_skips(const StoreAccess& store,
                                                date::year_month_day date);
/// The tickets picked for `date`, in file order.
store::FsResult<std::vector<std::uint64_t>> picks_on_day(const StoreAccess& store,
                                                         date::year_month_day date);

/// The first Monday to Friday after `today` that is not a day off; `today` when there is none.
date::year_month_day skip_until(date::year_month_day today,
                                const std::function<bool(date::year_month_day)>& is_day_off);
/// Puts the ticket off until the next working day; answers that day.
store::FsResult<date::year_month_day> skip_in_plan(
    const StoreAccess& store, std::uint64_t issue_id, const time_text::OffsetTime& now,
    const std::function<bool(date::year_month_day)>& is_day_off);
/// Picks the ticket for today; answers what the pick replaced.
store::FsResult<PickUndo> pick_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                                       date::year_month_day today);
store::FsStatus unpick_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                               date::year_month_day today, const PickUndo& restore);
store::FsStatus unskip_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                               date::year_month_day today);

}  // namespace qo_core::briefing
