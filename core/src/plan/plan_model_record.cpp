// SPDX-License-Identifier: MIT
#include "qo_core/plan/plan_model_record.h"

#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

namespace {

// Maps PlanModel to JSON and back. plan_model_from_json hands read_model to parse_whole, and
// read_model descends into read_example, read_day and the map readers; serialize_plan_model walks
// the same tree through the write functions. The readers pair a key table with callbacks that go
// by position in that table, and the writers spell the key names again as literals, so a renamed,
// added or moved field has to be changed in table, callback and writer together. The mode texts
// are shared by both directions through plan_modes.
constexpr json::Choice<PlanMode> plan_modes[] = {
    {"cold", PlanMode::Cold},
    {"model", PlanMode::Model},
    {"rules", PlanMode::Rules},
};

// Positions matter: read_model treats index 0 as version, 1 as bias and so on, with names reached
// through its default label.
constexpr std::string_view model_keys[] = {"version",  "bias", "weights",
                                           "examples", "days", "names"};
constexpr std::string_view example_keys[] = {"on",  "issueId", "x",      "unshown",
                                             "row", "rank",    "outcome"};
constexpr std::string_view outcome_keys[] = {"acted", "weight"};
constexpr std::string_view day_keys[] = {"on",    "mode",     "order",  "model",
                                         "rules", "explored", "checked"};

// An object of values read by `value`; a repeated key keeps its later value.
template <class V, class ReadValue>
json::Status read_map(json::Reader& r, std::map<std::string, V>& out, ReadValue&& value) {
    // Clearing first means the map ends up with only this object's keys. A failure part of the way
    // through can leave the pairs read so far, so out is meaningful only after success.
    out.clear();
    if (r.peek() != json::Token::Object) return Err{r.invalid_type("a map")};
    QO_TRY(r.begin_object());
    std::string key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key(key));
        if (!more) break;
        // A new value for each key, so nothing a reader leaves unset carries over from the
        // previous pair.
        V v{};
        QO_TRY(value(r, v));
        // Assigning through operator[] is what lets a later duplicate win; insert or emplace would
        // keep the earlier one. For {"a":1,"a":2} the map holds 2 under a.
        out[key] = std::move(v);
    }
    return {};
}

json::Status read_features(json::Reader& r, FeatureMap& out) {
    return read_map(r, out, json::read_f64);
}
json::Status read_ids(json::Reader& r, std::vector<std::uint64_t>& out) {
    return json::read_list(r, out, json::read_u64);
}

json::Status read_outcome(json::Reader& r, PlanOutcome& o) {
    return json::read_struct(r, json::StructInfo{"Outcome", outcome_keys, 0b11, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 if (i == 0) return json::read_bool(r, o.acted);
                                 return json::read_f64(r, o.weight);
                             });
}

json::Status read_example(json::Reader& r, Example& e) {
    // Counted from the low bit, the mask's ones fall on "on", "issueId" and "x", the keys
    // write_example writes unconditionally. The keys with a zero bit are the ones it may leave
    // out.
    return json::read_struct(r, json::StructInfo{"Example", example_keys, 0b0000111, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                     case 0:
                                         return time_text::read_date(r, e.on);
                                     case 1:
                                         return json::read_u64(r, e.issue_id);
                                     case 2:
                                         return read_features(r, e.x);
                                     case 3:
                                         return json::read_bool(r, e.unshown);
                                     case 4:
                                         return json::read_optional(r, e.row, json::read_u64);
                                     case 5:
                                         return json::read_optional(r, e.rank, json::read_u64);
                                     default:
                                         return json::read_optional(r, e.outcome, read_outcome);
                                 }
                             });
}

json::Status read_day(json::Reader& r, Day& d) {
    // Here the two ones fall on "on" and "mode". "order", "model" and "rules" have zero bits
    // although write_day writes them even when the lists are empty.
    return json::read_struct(r, json::StructInfo{"Day", day_keys, 0b0000011, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                     case 0:
                                         return time_text::read_date(r, d.on);
                                     case 1:
                                         return json::read_choice(r, d.mode, plan_modes);
                                     case 2:
                                         return read_ids(r, d.order);
                                     case 3:
                                         return read_ids(r, d.model);
                                     case 4:
                                         return read_ids(r, d.rules);
                                     case 5:
                                         return json::read_optional(r, d.explored, json::read_u64);
                                     // The default label takes the last key, so a key appended to
                                     // day_keys without its own case would be read as checked.
                                     default:
                                         return json::read_bool(r, d.checked);
                                 }
                             });
}

json::Status read_model(json::Reader& r, PlanModel& m) {
    // Only "version" has its bit set, though serialize_plan_model writes all six keys.
    return json::read_struct(r, json::StructInfo{"Store", model_keys, 0b000001, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                     case 0:
                                         return json::read_u32(r, m.version);
                                     case 1:
                                         return json::read_f64(r, m.bias);
                                     case 2:
                                         return read_features(r, m.weights);
                                     case 3:
                                         return json::read_list(r, m.examples, read_example);
                                     case 4:
                                         return json::read_list(r, m.days, read_day);
                                     default:
                                         return read_map(r, m.names, json::read_text);
                                 }
                             });
}

void write_features(json::Writer& w, const FeatureMap& map) {
    w.begin_object();
    // The map is a std::map, so keys come out in sorted order and equal maps give the same
    // sequence of members.
    for (const auto& [k, v] : map) {
        w.key(k);
        w.f64(v);
    }
    w.end_object();
}

void write_ids(json::Writer& w, const std::vector<std::uint64_t>& ids) {
    w.begin_array();
    for (auto id : ids) w.u64(id);
    w.end_array();
}

void write_example(json::Writer& w, const Example& e) {
    w.begin_object();
    w.key("on");
    w.string(time_text::format_date(e.on));
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("x");
    write_features(w, e.x);
    // False is expressed by leaving the key out; it is never written with the value false.
    if (e.unshown) {
        w.key("unshown");
        w.boolean(true);
    }
    // Tests for presence, not value, so a row of 0 is still written; rank below works the same
    // way.
    if (e.row) {
        w.key("row");
        w.u64(*e.row);
    }
    if (e.rank) {
        w.key("rank");
        w.u64(*e.rank);
    }
    if (e.outcome) {
        w.key("outcome");
        w.begin_object();
        w.key("acted");
        w.boolean(e.outcome->acted);
        w.key("weight");
        w.f64(e.outcome->weight);
        w.end_object();
    }
    w.end_object();
}

void write_day(json::Writer& w, const Day& d) {
    w.begin_object();
    w.key("on");
    w.string(time_text::format_date(d.on));
    w.key("mode");
    w.string(serialize_plan_mode(d.mode));
    w.key("order");
    write_ids(w, d.order);
    w.key("model");
    write_ids(w, d.model);
    w.key("rules");
    write_ids(w, d.rules);
    if (d.explored) {
        w.key("explored");
        w.u64(*d.explored);
    }
    // Follows the same rule as unshown in write_example: present and true, or absent.
    if (d.checked) {
        w.key("checked");
        w.boolean(true);
    }
    w.end_object();
}

}  // namespace

// Draws on the table read_day uses, so the text written is one that can be read back. A new
// PlanMode needs a row in plan_modes for both directions.
std::string_view serialize_plan_mode(PlanMode mode) {
    return json::choice_text(mode, plan_modes);
}

json::Result<PlanModel> plan_model_from_json(std::string_view bytes) {
    return json::parse_whole<PlanModel>(bytes, read_model);
}

void serialize_plan_model(json::Writer& w, const PlanModel& m) {
    w.begin_object();
    w.key("version");
    // Writes the number held in the model, not a constant, so a loaded model keeps its version
    // when saved unless a caller changes it.
    w.u64(m.version);
    w.key("bias");
    w.f64(m.bias);
    w.key("weights");
    write_features(w, m.weights);
    w.key("examples");
    w.begin_array();
    for (const auto& e : m.examples) write_example(w, e);
    w.end_array();
    w.key("days");
    w.begin_array();
    for (const auto& d : m.days) write_day(w, d);
    w.end_array();
    w.key("names");
    w.begin_object();
    for (const auto& [k, v] : m.names) {
        w.key(k);
        w.string(v);
    }
    w.end_object();
    w.end_object();
}

}  // namespace qo_core::records
