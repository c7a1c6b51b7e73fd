// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// Feature values or weights by feature name, in ascending key order.
using FeatureMap = std::map<std::string, double>;

/// How a plan day's free places were filled.
enum class PlanMode {
    Cold,   // "cold": too few observations; the rules order fills them
    Model,  // "model": the learned ranking fills them
    Rules,  // "rules": the rules order fills them
};

/// How an example was settled.
struct PlanOutcome {
    bool acted = false;
    double weight = 0;

    bool operator==(const PlanOutcome&) const = default;
};

/// One fill candidate on one plan day.
struct Example {
    date::year_month_day on{};
    std::uint64_t issue_id = 0;  // "issueId"
    FeatureMap x;
    bool unshown = false;
    std::optional<std::uint64_t> row;    ///< its entry's index once it filled a free place
    std::optional<std::uint64_t> rank;   ///< its position in that day's rules order
    std::optional<PlanOutcome> outcome;  ///< none while open

    bool operator==(const Example&) const = default;
};

/// What the plan did on one day.
struct Day {
    date::year_month_day on{};
    PlanMode mode = PlanMode::Cold;
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> model;
    std::vector<std::uint64_t> rules;
    std::optional<std::uint64_t> explored;
    bool checked = false;

    bool operator==(const Day&) const = default;
};

/// The learned plan model of one application.
struct PlanModel {
    std::uint32_t version = 1;
    double bias = 0;
    FeatureMap weights;
    std::vector<Example> examples;
    std::vector<Day> days;
    std::map<std::string, std::string>
        names;  ///< display names of project, tracker and status keys

    bool operator==(const PlanModel&) const = default;
};

std::string_view serialize_plan_mode(PlanMode mode);

json::Result<PlanModel> plan_model_from_json(std::string_view bytes);
void serialize_plan_model(json::Writer& w, const PlanModel& m);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::PlanModel> {
    /// Feature weights and 60 days of examples: a few MB at most.
    static constexpr std::uint64_t max_bytes = 16'000'000;
    static records::PlanModel make_default() { return {}; }
    static json::Result<records::PlanModel> parse(std::string_view b) {
        return records::plan_model_from_json(b);
    }
    static void write(json::Writer& w, const records::PlanModel& v) {
        records::serialize_plan_model(w, v);
    }
};

}  // namespace qo_core::store
