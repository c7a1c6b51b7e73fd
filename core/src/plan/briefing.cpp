// SPDX-License-Identifier: MIT
#include "qo_core/plan/briefing.h"

#include <algorithm>

#include "detail/time_forms.h"
#include "qo_core/json/time_values.h"

namespace qo_core::briefing {

namespace {

namespace names = store_catalogue::names;
using date::sys_days;
using store::LoadMode;
using store::WriteMode;

// Drops the ticket's skips and every skip that has run out by `date`.
void prune_skips(SkipFile& f, std::uint64_t issue_id, date::year_month_day date) {
    // A skip's `until` is the first day it no longer holds: one until 5 May is still kept on 4 May
    // and goes on 5 May.
    std::erase_if(f.skips, [&](const Skip& s) {
        return s.issue_id == issue_id || sys_days{s.until} <= sys_days{date};
    });
}

// Drops the ticket's picks and every pick of another day than `date`.
void prune_picks(SkipFile& f, std::uint64_t issue_id, date::year_month_day date) {
    std::erase_if(f.picks,
                  [&](const PlanPick& p) { return p.issue_id == issue_id || p.on != date; });
}

// Common path of the changes below: a strict load, then the change, then a write even if nothing
// differs. What the change returns becomes the result.
template <class Change>
auto update(const StoreAccess& store, Change&& change) {
    return store::store_update<SkipFile>(store.folder, names::briefing, LoadMode::Strict,
                                         WriteMode::Always, std::forward<Change>(change));
}

}  // namespace

store::FsResult<SkipFile> briefing_read(const StoreAccess& store) {
    return store::store_read<SkipFile>(store.folder, names::briefing);
}

// Makes the ticket a pick of `date` and ends its skip, returning the new file together with what
// briefing_update_unpick needs to reverse this.
store::FsResult<PickResult> briefing_update_pick(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date) {
    return update(store, [&](SkipFile& f) {
        // The undo must be filled before the pruning below, which removes the very skip and pick
        // it records. A skip that has already run out is not recorded, as bringing it back would
        // have no effect.
        PickUndo undo;
        for (const auto& s : f.skips) {
            if (s.issue_id == issue_id && sys_days{s.until} > sys_days{date}) {
                undo.skip = s;
                break;
            }
        }
        for (const auto& p : f.picks) {
            if (p.issue_id == issue_id && p.on == date) {
                undo.pick = p;
                break;
            }
        }
        prune_skips(f, issue_id, date);
        // Keys this code does not know are carried over from the ticket's first old pick, whatever
        // its day. They have to be copied before prune_picks deletes that pick.
        json::UnknownKeys further;
        for (const auto& p : f.picks) {
            if (p.issue_id == issue_id) {
                further = p.unknown;
                break;
            }
        }
        prune_picks(f, issue_id, date);
        f.picks.push_back(PlanPick{issue_id, date, std::move(further)});
        return PickResult{f, std::move(undo)};
    });
}

// Replaces the ticket's skip and takes back its pick, so that a ticket is not left both skipped
// and picked. Unknown keys of the old skip move to the new one, so they are copied before the
// pruning.
store::FsResult<SkipFile> briefing_update_skip(const StoreAccess& store, std::uint64_t issue_id,
                                               date::year_month_day today,
                                               date::year_month_day until,
                                               const time_text::OffsetTime& now) {
    return update(store, [&](SkipFile& f) {
        json::UnknownKeys further;
        for (const auto& s : f.skips) {
            if (s.issue_id == issue_id) {
                further = s.unknown;
                break;
            }
        }
        prune_skips(f, issue_id, today);
        f.skips.push_back(Skip{issue_id, until, records::whole_seconds(now), std::move(further)});
        prune_picks(f, issue_id, today);
        return f;
    });
}

store::FsResult<SkipFile> briefing_update_unpick(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date, const PickUndo& undo) {
    return update(store, [&](SkipFile& f) {
        prune_picks(f, issue_id, date);
        // The ticket's picks are gone by now, so putting the old one back cannot double it.
        if (undo.pick) f.picks.push_back(*undo.pick);
        // A skip that ran out in the meantime stays away. Otherwise the ticket's present skips
        // make room first, leaving exactly one.
        if (undo.skip && sys_days{date} < sys_days{undo.skip->until}) {
            std::erase_if(f.skips, [&](const Skip& s) { return s.issue_id == issue_id; });
            f.skips.push_back(*undo.skip);
        }
        return f;
    });
}

store::FsResult<SkipFile> briefing_update_unskip(const StoreAccess& store, std::uint64_t issue_id,
                                                 date::year_month_day date) {
    return update(store, [&](SkipFile& f) {
        prune_skips(f, issue_id, date);
        return f;
    });
}

// Filters without writing, so skips that have run out stay in the file until an update prunes
// them.
store::FsResult<std::vector<Skip>> active_skips(const StoreAccess& store,
                                                date::year_month_day date) {
    QO_TRY_ASSIGN(SkipFile f, briefing_read(store));
    std::vector<Skip> out;
    for (auto& s : f.skips) {
        if (date::sys_days{s.until} > date::sys_days{date}) out.push_back(std::move(s));
    }
    return out;
}

store::FsResult<std::vector<std::uint64_t>> picks_on_day(const StoreAccess& store,
                                                         date::year_month_day date) {
    QO_TRY_ASSIGN(SkipFile f, briefing_read(store));
    return records::collect_picks_on_day(f.picks, date);
}

// Finds the next working day after `today`. From a Friday it passes Saturday and Sunday and tries
// Monday; if Monday is a day off, it goes on to Tuesday. Weekends are ruled out first, so
// `is_day_off` is asked about weekdays alone.
date::year_month_day skip_until(date::year_month_day today,
                                const std::function<bool(date::year_month_day)>& is_day_off) {
    // A year of days off in a row is no calendar; stop looking there.
    date::sys_days d{today};
    for (int i = 0; i < 366; ++i) {
        d += date::days{1};
        const auto wd = date::weekday{d};
        if (wd == date::Saturday || wd == date::Sunday) continue;
        if (!is_day_off(date::year_month_day{d})) return date::year_month_day{d};
    }
    // With no working day found, a skip until today results, which active_skips does not list for
    // today.
    return today;
}

store::FsResult<date::year_month_day> skip_in_plan(
    const StoreAccess& store, std::uint64_t issue_id, const time_text::OffsetTime& now,
    const std::function<bool(date::year_month_day)>& is_day_off) {
    // Today is taken at the offset of `now`, so near midnight it can differ from the UTC day.
    const auto today = detail::day_at_offset(now.utc, now.offset);
    const auto until = skip_until(today, is_day_off);
    QO_TRY(briefing_update_skip(store, issue_id, today, until, now));
    return until;
}

store::FsResult<PickUndo> pick_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                                       date::year_month_day today) {
    QO_TRY_ASSIGN(PickResult r, briefing_update_pick(store, issue_id, today));
    // The member is moved explicitly because returning part of a local object would otherwise copy
    // it.
    return std::move(r.undo);
}

store::FsStatus unpick_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                               date::year_month_day today, const PickUndo& restore) {
    QO_TRY(briefing_update_unpick(store, issue_id, today, restore));
    return {};
}

store::FsStatus unskip_in_plan(const StoreAccess& store, std::uint64_t issue_id,
                               date::year_month_day today) {
    QO_TRY(briefing_update_unskip(store, issue_id, today));
    return {};
}

}  // namespace qo_core::briefing
