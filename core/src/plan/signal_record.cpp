// SPDX-License-Identifier: MIT
#include "qo_core/plan/signal_record.h"

#include "detail/entry_list.h"
#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

namespace {

// Converts signals between Signal records and the JSON values kept in a SignalFile. The file level
// handles entries as plain values; a Signal is parsed from one only on demand, through
// signal_from_value and read_signal. An entry that does not parse is therefore skipped by
// signals_from_values without being removed from the list it came from. signal_to_value is the
// reverse and must spell its keys as signal_keys does.
constexpr json::Choice<Feature> features[] = {
    {"proposal", Feature::Proposal},
    {"picker", Feature::Picker},
    {"notice", Feature::Notice},
    {"draft", Feature::Draft},
};
// Used for reading and for writing, so changing a text here means entries stored under the old one
// no longer match.
constexpr json::Choice<SignalOutcome> outcomes[] = {
    {"accepted", SignalOutcome::Accepted},
    {"dismissed", SignalOutcome::Dismissed},
};

constexpr std::string_view signal_keys[] = {"feature", "kind",  "outcome",   "issueId", "at",
                                            "edited",  "value", "suggested", "on"};

json::Status read_signal(json::Reader& r, Signal& s) {
    // Counted from the low bit, the ones cover "feature" through "at", the members signal_to_value
    // sets every time; the four keys after them are set only when there is something to store.
    return json::read_struct(r, json::StructInfo{"Signal", signal_keys, 0b11111, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                     case 0:
                                         return json::read_choice(r, s.feature, features);
                                     case 1:
                                         return json::read_text(r, s.kind);
                                     case 2:
                                         return json::read_choice(r, s.outcome, outcomes);
                                     case 3:
                                         return json::read_u64(r, s.issue_id);
                                     case 4:
                                         return json::read_offset_time_lenient(r, s.at);
                                     case 5:
                                         return json::read_bool(r, s.edited);
                                     case 6:
                                         return json::read_optional(r, s.value, json::read_f64);
                                     case 7:
                                         return json::read_optional(r, s.suggested, json::read_f64);
                                     // Index 8, "on", lands here; a tenth key would too unless it
                                     // gets its own case.
                                     default:
                                         return json::read_optional(r, s.on, time_text::read_date);
                                 }
                             });
}

}  // namespace

std::string_view feature_text(Feature f) {
    return json::choice_text(f, features);
}
std::string_view signal_outcome_text(SignalOutcome o) {
    return json::choice_text(o, outcomes);
}

json::Result<SignalFile> signal_file_from_json(std::string_view bytes) {
    return detail::entry_list_file_from_json<SignalFile>(bytes, "File");
}

void write_signal_file(json::Writer& w, const SignalFile& f) {
    detail::write_entry_list_file(w, f.version, f.entries, f.unknown);
}

// Gives an empty result when the value cannot be read as a Signal; callers here treat that as an
// entry to pass over, not as an error.
std::optional<Signal> signal_from_value(const json::Value& v) {
    return detail::entry_from_value<Signal>(v, read_signal);
}

json::Value signal_to_value(const Signal& s) {
    json::Value v = json::Value::object();
    v["feature"] = std::string(feature_text(s.feature));
    v["kind"] = s.kind;
    v["outcome"] = std::string(signal_outcome_text(s.outcome));
    v["issueId"] = s.issue_id;
    v["at"] = time_text::format_rfc3339(s.at);
    // False is stored by omission, while an optional number of 0 is still written because the
    // tests below ask for presence.
    if (s.edited) v["edited"] = true;
    if (s.value) v["value"] = *s.value;
    if (s.suggested) v["suggested"] = *s.suggested;
    if (s.on) v["on"] = time_text::format_date(*s.on);
    return v;
}

std::vector<Signal> signals_from_values(const std::vector<json::Value>& values) {
    std::vector<Signal> out;
    for (const auto& v : values) {
        if (auto s = signal_from_value(v)) out.push_back(std::move(*s));
    }
    return out;
}

void drop_signal_values_before(std::vector<json::Value>& values,
                               std::optional<date::year_month_day> cutoff,
                               std::chrono::minutes offset) {
    detail::drop_dated_values_before(values, cutoff, offset);
}

void remove_signals_of_feature(std::vector<json::Value>& values, Feature feature) {
    std::erase_if(values, [&](const json::Value& v) {
        // A value that does not parse has no known feature, so it survives the removal. Testing s
        // first is also what makes the access to s->feature valid.
        auto s = signal_from_value(v);
        return s && s->feature == feature;
    });
}

}  // namespace qo_core::records
