// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/signal_record.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::signals {

using records::Feature;
using records::Signal;
using records::SignalFile;
using records::SignalOutcome;
using store_catalogue::StoreAccess;

/// How many days before a new signal the log keeps.
inline constexpr int kept_days = 56;

/// The count of one kind of suggestion.
struct SignalTally {
    std::string kind;
    std::uint64_t accepted = 0;
    std::uint64_t total = 0;

    bool operator==(const SignalTally&) const = default;
};

/// The strict read of "signals": a missing file is the empty file of version 1.
store::FsResult<SignalFile> signals_read(const StoreAccess& store);
/// Under the lock: drops the objects dated more than 56 days before the signal's own day (days
/// taken in the signal's offset), then appends the signal cut to whole seconds. Always writes.
store::FsResult<SignalFile> signals_update_record(const StoreAccess& store, Signal signal);
/// Under the lock: removes the entries that read as signals of the feature. Always writes.
store::FsResult<SignalFile> signals_update_reset(const StoreAccess& store, Feature feature);

/// The readable signals of the file, in file order.
store::FsResult<std::vector<Signal>> load_signals(const StoreAccess& store);
/// A picker signal of this program: feature "picker", the key as its kind.
Signal new_pick_signal(std::string key, std::uint64_t issue_id, bool accepted,
                       const time_text::OffsetTime& at);
store::FsStatus record_signal(const StoreAccess& store, Signal signal);
store::FsStatus reset_signals_of_feature(const StoreAccess& store, Feature feature);
/// Removes the whole log; a missing file is success.
store::FsStatus delete_signals(const StoreAccess& store);

/// Counts the signals of the feature dated `since` or later (in their own offset), per kind;
/// highest total first, equal totals in ascending kind order.
std::vector<SignalTally> tally_signals(const std::vector<Signal>& signals, Feature feature,
                                       date::year_month_day since);
/// A kind the user keeps turning down: at least 4 signals and (accepted + 1) / (total + 2) < 0.25.
bool is_damped(const SignalTally& tally);
/// The picker tallies of the last 56 days; an unreadable log counts as empty.
std::vector<SignalTally> suggestion_tallies(const StoreAccess& store, date::year_month_day today);
/// The damped kinds among the tallies.
std::set<std::string> signal_tally_map(const std::vector<Signal>& signals, Feature feature,
                                       date::year_month_day since);

}  // namespace qo_core::signals
