// SPDX-License-Identifier: MIT
#include "qo_core/plan/signal_log.h"

#include <algorithm>

#include "detail/time_forms.h"
#include "qo_core/json/time_values.h"

namespace qo_core::signals {

namespace {

namespace names = store_catalogue::names;
using store::LoadMode;
using store::WriteMode;

}  // namespace

// Records accepted and dismissed suggestions in the signal store and works out which kinds are
// mostly turned down. Entries stay JSON values in the file; updates edit that list inside
// store_update, and load_signals turns it into Signal records. tally_signals counts those per
// kind, and signal_tally_map keeps the kinds that is_damped picks out. record_signal and
// reset_signals_of_feature wrap the updates for callers that need only success or failure.
store::FsResult<SignalFile> signals_read(const StoreAccess& store) {
    return store::store_read<SignalFile>(store.folder, names::signals);
}

store::FsResult<SignalFile> signals_update_record(const StoreAccess& store, Signal signal) {
    const auto day = detail::day_at_offset(signal.at.utc, signal.at.offset);
    // The window is measured back from the signal's own calendar day at its own offset, not from
    // today. If kept_days were 30, a signal of 2024-03-10 would give a cutoff of 2024-02-09.
    std::optional<date::year_month_day> cutoff{date::sys_days{day} - date::days{kept_days}};
    // A result that is not a valid date is no usable limit, so the cutoff is left empty.
    if (!cutoff->ok()) cutoff.reset();
    signal.at = records::whole_seconds(signal.at);
    return store::store_update<SignalFile>(
        store.folder, names::signals, LoadMode::Strict, WriteMode::Always, [&](SignalFile& f) {
            // Pruning comes before the append, so the new entry is not itself subject to the
            // cutoff.
            records::drop_signal_values_before(f.entries, cutoff, signal.at.offset);
            f.entries.push_back(records::signal_to_value(signal));
            return f;
        });
}

store::FsResult<SignalFile> signals_update_reset(const StoreAccess& store, Feature feature) {
    return store::store_update<SignalFile>(
        store.folder, names::signals, LoadMode::Strict, WriteMode::Always, [&](SignalFile& f) {
            records::remove_signals_of_feature(f.entries, feature);
            return f;
        });
}

store::FsResult<std::vector<Signal>> load_signals(const StoreAccess& store) {
    QO_TRY_ASSIGN(SignalFile f, signals_read(store));
    return records::signals_from_values(f.entries);
}

Signal new_pick_signal(std::string key, std::uint64_t issue_id, bool accepted,
                       const time_text::OffsetTime& at) {
    Signal s;
    s.feature = Feature::Picker;
    s.kind = std::move(key);
    s.outcome = accepted ? SignalOutcome::Accepted : SignalOutcome::Dismissed;
    s.issue_id = issue_id;
    s.at = at;
    return s;
}

store::FsStatus record_signal(const StoreAccess& store, Signal signal) {
    QO_TRY(signals_update_record(store, std::move(signal)));
    return {};
}

store::FsStatus reset_signals_of_feature(const StoreAccess& store, Feature feature) {
    QO_TRY(signals_update_reset(store, feature));
    return {};
}

store::FsStatus delete_signals(const StoreAccess& store) {
    return store::store_remove(store.folder, names::signals);
}

std::vector<SignalTally> tally_signals(const std::vector<Signal>& signals, Feature feature,
                                       date::year_month_day since) {
    std::vector<SignalTally> tallies;
    for (const auto& s : signals) {
        if (s.feature != feature) continue;
        // Compares local days, so a signal at 23:30 UTC with offset +02:00 counts for the next
        // day. The day given by since is included.
        if (date::sys_days{detail::day_at_offset(s.at.utc, s.at.offset)} < date::sys_days{since})
            continue;
        auto it = std::find_if(tallies.begin(), tallies.end(),
                               [&](const SignalTally& t) { return t.kind == s.kind; });
        if (it == tallies.end()) {
            tallies.push_back(SignalTally{s.kind, 0, 0});
            it = std::prev(tallies.end());
        }
        ++it->total;
        if (s.outcome == SignalOutcome::Accepted) ++it->accepted;
    }
    // Largest total first, ties by kind. Kinds are unique here, so the result does not depend on
    // the order of the log.
    std::sort(tallies.begin(), tallies.end(), [](const SignalTally& a, const SignalTally& b) {
        if (a.total != b.total) return a.total > b.total;
        return a.kind < b.kind;
    });
    return tallies;
}

bool is_damped(const SignalTally& tally) {
    if (tally.total < 4) return false;
    // Adding 1 and 2 pulls small samples towards one half. With 4 in total, 0 accepted gives 1/6
    // and is damped, while 1 accepted gives 2/6 and is not. 1 of 6 gives exactly 0.25 and is not
    // damped; 1 of 7 gives 2/9 and is.
    const double rate =
        (static_cast<double>(tally.accepted) + 1.0) / (static_cast<double>(tally.total) + 2.0);
    return rate < 0.25;
}

std::vector<SignalTally> suggestion_tallies(const StoreAccess& store, date::year_month_day today) {
    auto loaded = load_signals(store);
    // A store that cannot be read counts as no history; the error is not passed on.
    if (!loaded.ok()) return {};
    const date::year_month_day since{date::sys_days{today} - date::days{kept_days}};
    return tally_signals(loaded.value(), Feature::Picker, since);
}

std::set<std::string> signal_tally_map(const std::vector<Signal>& signals, Feature feature,
                                       date::year_month_day since) {
    std::set<std::string> damped;
    for (const auto& t : tally_signals(signals, feature, since)) {
        if (is_damped(t)) damped.insert(t.kind);
    }
    return damped;
}

}  // namespace qo_core::signals
