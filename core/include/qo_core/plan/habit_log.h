// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/habit_record.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::habits {

using records::HabitEntry;
using records::HabitFile;
using records::HabitKind;
using store_catalogue::StoreAccess;

/// How many days before today the log keeps.
inline constexpr int kept_days = 56;

/// The strict read of "habits": a missing file is the empty file of version 1.
store::FsResult<HabitFile> habits_read(const StoreAccess& store);

/// Keeps only the "nudged" entries, exactly as stored; gives the file as written.
store::FsResult<records::HabitValues> habits_update_clear(const StoreAccess& store);

/// The readable entries of the file, in file order.
store::FsResult<std::vector<HabitEntry>> load_habits(const StoreAccess& store);
/// Under the lock: drops the entries dated more than 56 days before `at`'s local date, then
/// appends one entry at `at` cut to whole seconds, except a second "opened" or "acted" of the
/// same ticket on the same day. Always writes; answers the readable entries afterwards, as do
/// the other updates.
store::FsResult<std::vector<HabitEntry>> record_habit(const StoreAccess& store, HabitKind kind,
                                                      std::uint64_t issue_id,
                                                      std::optional<std::string> extra,
                                                      const time_text::OffsetTime& at);
/// Removes the latest entry of the kind and ticket dated on `at`'s local date.
store::FsResult<std::vector<HabitEntry>> undo_habit(const StoreAccess& store, HabitKind kind,
                                                    std::uint64_t issue_id,
                                                    const time_text::OffsetTime& at);
/// Removes every "reminderAt" entry whose extra text equals `time` byte for byte.
store::FsResult<std::vector<HabitEntry>> forget_reminder_time_habits(const StoreAccess& store,
                                                                     std::string_view time);
store::FsResult<std::vector<HabitEntry>> clear_habits(const StoreAccess& store);

/// The reminder times the user chose at least `minimum` times, most often first, equal counts
/// in ascending text order.
std::vector<std::string> usual_reminder_times(const std::vector<HabitEntry>& entries,
                                              std::uint64_t minimum);

}  // namespace qo_core::habits
