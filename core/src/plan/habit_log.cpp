// SPDX-License-Identifier: MIT
#include "qo_core/plan/habit_log.h"

#include <algorithm>
#include <map>

#include "detail/time_forms.h"
#include "qo_core/json/time_values.h"

namespace qo_core::habits {

namespace {

namespace names = store_catalogue::names;
using store::LoadMode;
using store::WriteMode;

// Keeps the log of what the user did with tickets and reminders, and draws the usual reminder
// times from it. Changes to readable entries go through one update helper, which loads strictly,
// applies the change, writes, and returns the entries. Clearing takes another path that works on
// plain JSON values. Days are compared at the offset of the caller's `now`, so an entry stored at
// another offset is judged by the caller's calendar day.
date::year_month_day local_day(const time_text::OffsetTime& t, std::chrono::minutes offset) {
    return detail::day_at_offset(t.utc, offset);
}

// One strict, always-writing update of the readable entries (and the others); gives the
// readable entries as written.
template <class Change>
store::FsResult<std::vector<HabitEntry>> update(const StoreAccess& store, Change&& change) {
    QO_TRY_ASSIGN(HabitFile f, store::store_update_record<HabitFile>(
                                   store.folder, names::habits, LoadMode::Strict, WriteMode::Always,
                                   std::forward<Change>(change)));
    return std::move(f).take_entries();
}

}  // namespace

store::FsResult<HabitFile> habits_read(const StoreAccess& store) {
    return store::store_read<HabitFile>(store.folder, names::habits);
}

// Works on the raw values instead of HabitFile, so a nudged entry that stays is kept as the value
// it was read as. Values that cannot be read as an entry are removed too.
store::FsResult<records::HabitValues> habits_update_clear(const StoreAccess& store) {
    return store::store_update<records::HabitValues>(
        store.folder, names::habits, LoadMode::Strict, WriteMode::Always,
        [](records::HabitValues& f) {
            records::keep_only_nudged_habits(f.entries);
            return f;
        });
}

store::FsResult<std::vector<HabitEntry>> load_habits(const StoreAccess& store) {
    QO_TRY_ASSIGN(auto f, habits_read(store));
    return std::move(f).take_entries();
}

store::FsResult<std::vector<HabitEntry>> record_habit(const StoreAccess& store, HabitKind kind,
                                                      std::uint64_t issue_id,
                                                      std::optional<std::string> extra,
                                                      const time_text::OffsetTime& now) {
    const auto today = local_day(now, now.offset);
    // The cut-off day itself is kept; entries go once their day lies before it.
    const date::year_month_day cutoff{date::sys_days{today} - date::days{kept_days}};
    return update(store, [&](HabitFile& f) {
        records::drop_habits_before(f, cutoff, now);
        // Unreadable values age out by the same cut-off, or they would pile up in the file.
        records::drop_habit_values_before(f.unreadable, cutoff, now);
        // Opened and Acted count once per ticket and day; other kinds are added each time they
        // happen.
        if (kind == HabitKind::Opened || kind == HabitKind::Acted) {
            const auto& entries = f.entries();
            bool already = std::any_of(entries.begin(), entries.end(), [&](const HabitEntry& e) {
                return e.kind == kind && e.issue_id == issue_id &&
                       local_day(e.at, now.offset) == today;
            });
            // Leaves the change without adding, but the file is still written, so the pruning
            // above takes effect.
            if (already) return;
        }
        f.add(HabitEntry{kind, issue_id, records::whole_seconds(now), std::move(extra)});
    });
}

store::FsResult<std::vector<HabitEntry>> undo_habit(const StoreAccess& store, HabitKind kind,
                                                    std::uint64_t issue_id,
                                                    const time_text::OffsetTime& now) {
    const auto today = local_day(now, now.offset);
    return update(store, [&](HabitFile& f) {
        const auto& entries = f.entries();
        // Searches from the end so that the latest match goes and earlier ones of that day stay.
        // Testing before the decrement lets the unsigned index stop at zero, also for an empty
        // list.
        for (std::size_t i = entries.size(); i-- > 0;) {
            const HabitEntry& e = entries[i];
            if (e.kind == kind && e.issue_id == issue_id && local_day(e.at, now.offset) == today) {
                f.erase(i);
                // Stopping here is needed as well because erasing ends the validity of the
                // reference `e`.
                break;
            }
        }
    });
}

store::FsResult<std::vector<HabitEntry>> forget_reminder_time_habits(const StoreAccess& store,
                                                                     std::string_view time) {
    return update(store, [&](HabitFile& f) { records::remove_reminder_at_habits(f, time); });
}

store::FsResult<std::vector<HabitEntry>> clear_habits(const StoreAccess& store) {
    QO_TRY_ASSIGN(auto f, habits_update_clear(store));
    return records::readable_habits(f.entries);
}

// Lists the reminder times chosen at least `minimum` times, most frequent first. With 09:00 and
// 08:00 three times each, 10:00 once and a minimum of 2, the result is 08:00, 09:00.
std::vector<std::string> usual_reminder_times(const std::vector<HabitEntry>& entries,
                                              std::uint64_t minimum) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& e : entries) {
        if (e.kind == HabitKind::ReminderAt && e.extra) ++counts[*e.extra];
    }
    std::vector<std::pair<std::string, std::uint64_t>> kept;
    for (auto& [text, n] : counts) {
        if (n >= minimum) kept.emplace_back(text, n);
    }
    // The map gave ascending text order; a stable sort by count keeps it among equals.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto& [text, n] : kept) out.push_back(std::move(text));
    return out;
}

}  // namespace qo_core::habits
