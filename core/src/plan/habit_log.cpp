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

date::year_month_day local_day(const time_text::OffsetTime& t, std::chrono::minutes offset) {
    return detail::day_at_offset(t.utc, offset);
}

// One strict, always-writing update that rebuilds the entry list from its two halves.
template <class Change>
store::FsResult<HabitFile> rebuild(const StoreAccess& store, Change&& change) {
    return store::store_update<HabitFile>(store.folder, names::habits, LoadMode::Strict,
                                          WriteMode::Always, [&](HabitFile& f) {
                                              auto split = records::habit_entries_from_values(f.entries);
                                              change(split);
                                              f.entries = records::habit_values_from_entries(
                                                  split.readable, split.unreadable);
                                              return f;
                                          });
}

std::vector<HabitEntry> readable(const HabitFile& f) {
    return records::habit_entries_from_values(f.entries).readable;
}

store::FsResult<std::vector<HabitEntry>> readable(store::FsResult<HabitFile> f) {
    if (!f.ok()) return Err{std::move(f).error()};
    return readable(f.value());
}

}  // namespace

store::FsResult<HabitFile> habits_read(const StoreAccess& store) {
    return store::store_read<HabitFile>(store.folder, names::habits);
}

store::FsResult<HabitFile> habits_update_record(const StoreAccess& store, HabitKind kind,
                                                std::uint64_t issue_id,
                                                std::optional<std::string> extra,
                                                const time_text::OffsetTime& now) {
    const auto today = local_day(now, now.offset);
    const date::year_month_day cutoff{date::sys_days{today} - date::days{kept_days}};
    return rebuild(store, [&](records::HabitSplit& split) {
        records::drop_habits_before(split.readable, cutoff, now);
        records::drop_habit_values_before(split.unreadable, cutoff, now);
        if (kind == HabitKind::Opened || kind == HabitKind::Acted) {
            bool already = std::any_of(split.readable.begin(), split.readable.end(), [&](const HabitEntry& e) {
                return e.kind == kind && e.issue_id == issue_id && local_day(e.at, now.offset) == today;
            });
            if (already) return;
        }
        split.readable.push_back(HabitEntry{kind, issue_id, records::whole_seconds(now), std::move(extra)});
    });
}

store::FsResult<HabitFile> habits_update_undo(const StoreAccess& store, HabitKind kind,
                                              std::uint64_t issue_id, const time_text::OffsetTime& now) {
    const auto today = local_day(now, now.offset);
    return rebuild(store, [&](records::HabitSplit& split) {
        for (auto it = split.readable.rbegin(); it != split.readable.rend(); ++it) {
            if (it->kind == kind && it->issue_id == issue_id && local_day(it->at, now.offset) == today) {
                split.readable.erase(std::next(it).base());
                break;
            }
        }
    });
}

store::FsResult<HabitFile> habits_update_forget(const StoreAccess& store, std::string_view text) {
    return rebuild(store, [&](records::HabitSplit& split) {
        records::remove_reminder_at_habits(split.readable, text);
    });
}

store::FsResult<HabitFile> habits_update_clear(const StoreAccess& store) {
    return store::store_update<HabitFile>(store.folder, names::habits, LoadMode::Strict,
                                          WriteMode::Always, [](HabitFile& f) {
                                              records::keep_only_nudged_habits(f.entries);
                                              return f;
                                          });
}

store::FsResult<std::vector<HabitEntry>> load_habits(const StoreAccess& store) {
    return readable(habits_read(store));
}

store::FsResult<std::vector<HabitEntry>> record_habit(const StoreAccess& store, HabitKind kind,
                                                      std::uint64_t issue_id,
                                                      std::optional<std::string> extra,
                                                      const time_text::OffsetTime& at) {
    return readable(habits_update_record(store, kind, issue_id, std::move(extra), at));
}

store::FsResult<std::vector<HabitEntry>> undo_habit(const StoreAccess& store, HabitKind kind,
                                                    std::uint64_t issue_id,
                                                    const time_text::OffsetTime& at) {
    return readable(habits_update_undo(store, kind, issue_id, at));
}

store::FsResult<std::vector<HabitEntry>> forget_reminder_time_habits(const StoreAccess& store,
                                                                     std::string_view time) {
    return readable(habits_update_forget(store, time));
}

store::FsResult<std::vector<HabitEntry>> clear_habits(const StoreAccess& store) {
    return readable(habits_update_clear(store));
}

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
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto& [text, n] : kept) out.push_back(std::move(text));
    return out;
}

}  // namespace qo_core::habits
