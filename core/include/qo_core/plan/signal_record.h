// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// The suggestion feature a signal belongs to.
enum class Feature {
    Proposal,  // "proposal"
    Picker,    // "picker"
    Notice,    // "notice"
    Draft,     // "draft"
};

enum class SignalOutcome {
    Accepted,   // "accepted"
    Dismissed,  // "dismissed"
};

/// What the user did with one suggestion.
struct Signal {
    Feature feature = Feature::Picker;
    std::string kind;
    SignalOutcome outcome = SignalOutcome::Accepted;
    std::uint64_t issue_id = 0;  // "issueId"
    time_text::OffsetTime at;
    bool edited = false;
    std::optional<double> value;
    std::optional<double> suggested;
    std::optional<date::year_month_day> on;

    bool operator==(const Signal&) const = default;
};

/// The whole of signals.json: the entries stay raw.
struct SignalFile {
    std::uint32_t version = 1;
    std::vector<json::Value> entries;
    json::UnknownKeys unknown;

    bool operator==(const SignalFile&) const = default;
};

std::string_view feature_text(Feature f);
std::string_view signal_outcome_text(SignalOutcome o);

json::Result<SignalFile> signal_file_from_json(std::string_view bytes);
void write_signal_file(json::Writer& w, const SignalFile& f);

/// Reads one raw element as a signal (object or array form); none when it does not read.
std::optional<Signal> signal_from_value(const json::Value& v);
/// The signal as the file holds it: a generic object, keys in byte order, optional members only
/// when present and "edited" only when true.
json::Value signal_to_value(const Signal& s);
/// The readable signals among the raw entries, in order.
std::vector<Signal> signals_from_values(const std::vector<json::Value>& values);

/// Removes the objects whose "at" reads and whose day, taken at `offset`, is before `cutoff`.
void drop_signal_values_before(std::vector<json::Value>& values,
                               std::optional<date::year_month_day> cutoff,
                               std::chrono::minutes offset);
/// Removes the values that read as signals of the feature.
void remove_signals_of_feature(std::vector<json::Value>& values, Feature feature);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::SignalFile> {
    /// What the user did with suggestions, trimmed by age.
    static constexpr std::uint64_t max_bytes = 16'000'000;
    static records::SignalFile make_default() { return {}; }
    static json::Result<records::SignalFile> parse(std::string_view b) {
        return records::signal_file_from_json(b);
    }
    static void write(json::Writer& w, const records::SignalFile& v) {
        records::write_signal_file(w, v);
    }
};

}  // namespace qo_core::store
