// SPDX-License-Identifier: MIT
// The plan: may use base, json, records, store.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/plan/plan_model_record.h"
#include "qo_core/plan/skip_record.h"

namespace qo_core::records {

/// Why a ticket is in the plan.
enum class PlanReason {
    Wait,      // "wait"
    Reminder,  // "reminder"
    Promised,  // "promised"
    Due,       // "due"
    Picked,    // "picked"
    Carried,   // "carried"
    Fill,      // "fill"
};

/// Why a free place of the plan holds a ticket.
namespace fill {
struct Time {  // "time"
    date::year_month_day on{};
    double hours = 0;
    bool operator==(const Time&) const = default;
};
struct Opened {  // "opened"
    date::year_month_day on{};
    bool operator==(const Opened&) const = default;
};
struct Priority {  // "priority"
    std::string name;
    bool operator==(const Priority&) const = default;
};
struct Status {  // "status"
    std::string name;
    std::uint32_t days = 0;
    bool operator==(const Status&) const = default;
};
struct Project {  // "project"
    std::string name;
    bool operator==(const Project&) const = default;
};
struct Weekday {            // "weekday"
    std::uint32_t day = 1;  ///< Monday 1 to Sunday 7
    std::string name;
    bool operator==(const Weekday&) const = default;
};
struct InStatus {  // "inStatus"
    std::string name;
    bool operator==(const InStatus&) const = default;
};
struct Tracker {  // "tracker"
    std::string name;
    bool operator==(const Tracker&) const = default;
};
}  // namespace fill

using FillReason = std::variant<fill::Time, fill::Opened, fill::Priority, fill::Status,
                                fill::Project, fill::Weekday, fill::InStatus, fill::Tracker>;

/// A due date the user promised in their latest own comment.
struct PromiseHit {
    date::year_month_day on{};
    std::string word;  ///< the phrase as matched
    std::string at;    ///< the comment's creation time as the server wrote it

    bool operator==(const PromiseHit&) const = default;
};

/// One row of the plan.
struct PlanEntry {
    std::uint64_t issue_id = 0;
    PlanReason kind = PlanReason::Wait;
    std::uint8_t tier = 0;
    std::uint32_t days = 0;
    bool stalled = false;
    bool above = false;
    std::optional<date::year_month_day> due;
    std::uint32_t carried = 0;
    std::optional<date::year_month_day> carried_from;
    std::optional<FillReason> fill;
    std::optional<PromiseHit> promise;

    bool operator==(const PlanEntry&) const = default;
};

/// A ticket with a number of days.
struct IssueDays {
    std::uint64_t issue_id = 0;
    std::uint32_t days = 0;

    bool operator==(const IssueDays&) const = default;
};

/// The daily plan.
struct Plan {
    std::vector<PlanEntry> entries;
    std::uint64_t rest = 0;
    std::uint64_t waiting = 0;
    std::optional<IssueDays> longest;  ///< written as null when no ticket waits
    std::uint64_t reminders = 0;
    std::vector<Skip> skipped;  ///< written only when not empty

    bool operator==(const Plan&) const = default;
};

/// How the plan's filled rows fared.
struct HitStats {
    std::uint64_t hit = 0;
    std::uint64_t shown = 0;

    bool operator==(const HitStats&) const = default;
};

/// The statistics of plan learning.
struct PlanLearning {
    std::uint64_t observations = 0;
    std::uint64_t needed = 20;
    PlanMode mode = PlanMode::Cold;
    std::vector<FillReason> top;
    std::optional<HitStats> hits;

    bool operator==(const PlanLearning&) const = default;
};

std::string_view serialize_plan_reason(PlanReason kind);
void write_fill_reason(json::Writer& w, const FillReason& reason);
void write_promise_hit(json::Writer& w, const PromiseHit& hit);
void serialize_plan_row(json::Writer& w, const PlanEntry& entry);
void serialize_issue_days(json::Writer& w, const IssueDays& d);
void serialize_hit_stats(json::Writer& w, const HitStats& h);

/// The plan as the page receives it: compact JSON.
std::string serialize_plan_view(const Plan& plan);
/// The learning statistics as the page receives them: compact JSON.
std::string serialize_learn_stats(const PlanLearning& stats);
/// One fill reason as compact JSON.
std::string serialize_fill_reason(const FillReason& reason);

}  // namespace qo_core::records
