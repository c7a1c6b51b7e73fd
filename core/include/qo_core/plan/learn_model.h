// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/habit_record.h"
#include "qo_core/plan/plan_model_record.h"
#include "qo_core/plan/plan_record.h"

// The learned plan model: which tickets may fill the plan's free places, their features, the
// model's scores, settling and training, the day's mode, interleaving and exploration. All of it
// is pure and deterministic: sums run in ascending feature key order and the build keeps
// floating-point contraction off for this code.
namespace qo_core::learn {

using records::Day;
using records::Example;
using records::FeatureMap;
using records::FillReason;
using records::HabitEntry;
using records::Plan;
using records::PlanEntry;
using records::PlanLearning;
using records::PlanMode;
using records::PlanModel;

/// Places of the daily plan.
inline constexpr std::size_t plan_places = 5;
/// Observations the model needs before it leaves the cold mode.
inline constexpr std::uint64_t observations_needed = 20;

/// How a ticket's priority stands to the server's default priority.
enum class PriorityRelation { AboveDefault, DefaultOrBelow, Unknown };

/// What the model knows of one ticket on the day.
struct TicketFacts {
    std::optional<std::uint64_t> priority_position;  ///< index in the server's priority order
    PriorityRelation priority_relation = PriorityRelation::Unknown;
    std::optional<date::year_month_day> last_hours_day;
    double last_hours = 0;  ///< the hours logged on `last_hours_day`
    double recent_hours = 0;
    std::optional<time_text::SysNanos> status_since;
    std::uint32_t days_in_status = 0;
    std::optional<date::year_month_day> touched_previous_working_day;
};

/// A ticket that may fill a free place, with the names its reasons show.
struct LearnTicket {
    std::uint64_t issue_id = 0;
    std::uint64_t project_id = 0;
    std::string project_name;
    std::uint64_t tracker_id = 0;
    std::string tracker_name;
    std::uint64_t status_id = 0;
    std::string status_name;          ///< the status name the ticket carries
    std::string status_display_name;  ///< the lookups' name of the status, else the ticket's
    std::string priority_name;
    TicketFacts facts;
};

/// Hours logged per ticket and day.
using HoursTable = std::map<std::uint64_t, std::map<date::sys_days, double>>;

/// One candidate row for a free place.
struct FillCandidate {
    std::optional<std::uint64_t> priority_position;
    std::uint8_t rule_class = 2;  ///< 0 recently touched, 1 priority above default, 2 other
    std::optional<date::year_month_day> touch_date;
    std::optional<time_text::SysNanos> status_since;
    std::uint64_t issue_id = 0;
    PlanEntry entry;
};

/// A ticket with its score, in ranking order.
struct Scored {
    std::uint64_t issue_id = 0;
    double score = 0;
};

/// The calendar day of an instant in a time zone.
date::year_month_day local_day(time_text::SysNanos t, const date::time_zone* zone);
/// Days counted from 1 January of year 1, that day being 1.
std::int64_t day_number(date::year_month_day d);

/// True when two of the ticket's put-offs lie at most 14 days apart and the later one is less
/// than 14 days old.
bool skipped_twice_recently(const std::vector<HabitEntry>& habits, std::uint64_t issue_id,
                            time_text::SysNanos now);
/// The candidate row of a ticket, with the rules' reason.
FillCandidate fill_candidate_row(const LearnTicket& ticket);
/// The rows of the tickets that may fill a free place, in ticket order: a ticket already in the
/// plan, put off, standing or put off twice recently is left out.
std::vector<FillCandidate> next_fill_candidates(const Plan& plan,
                                                const std::vector<LearnTicket>& tickets,
                                                const std::set<std::uint64_t>& standing,
                                                const std::vector<HabitEntry>& habits,
                                                time_text::SysNanos now);
/// Sorts the rows into the rules order (stable).
void sort_fill_candidates(std::vector<FillCandidate>& rows);

/// The features of a ticket on a day whose ISO weekday (Monday 1) is `weekday`.
FeatureMap ticket_features(const LearnTicket& ticket, unsigned weekday);
/// The features of every row, in row order.
std::vector<std::pair<std::uint64_t, FeatureMap>> plan_features(
    const std::vector<FillCandidate>& rows,
    const std::map<std::uint64_t, const LearnTicket*>& tickets, date::year_month_day today);

/// bias + Σ w·v − 0.5·ln(1 + position).
double model_score(const PlanModel& model, const FeatureMap& features, std::uint64_t position);
/// Every row scored with its rules position, highest score first; equal scores keep rules order.
std::vector<Scored> model_ranking(const PlanModel& model, const std::vector<FillCandidate>& rows,
                                  const std::map<std::uint64_t, FeatureMap>& features);
/// How well the settled examples pin each feature down (1.0 for a feature never seen).
FeatureMap feature_precision(const PlanModel& model, date::year_month_day today);

struct Exploration {
    double score = 0;  ///< the model score with the bonus
    double bonus = 0;
};
Exploration exploration_score(const PlanModel& model, const FeatureMap& features,
                              std::uint64_t position, const FeatureMap& precision);

/// What the user did with a ticket on a day, worked out from the habits and logged hours.
enum class Acted { Yes, No, Open };
struct OutcomeGuess {
    Acted acted = Acted::Open;
    double weight = 1;
};
bool user_active_on_day(const std::vector<HabitEntry>& habits, const HoursTable& hours,
                        date::year_month_day day, const date::time_zone* zone);
OutcomeGuess example_outcome(const std::vector<HabitEntry>& habits, const HoursTable& hours,
                             std::uint64_t issue_id, date::year_month_day day,
                             const date::time_zone* zone);

/// One pass of stochastic gradient descent over the settled examples.
void train_pass(PlanModel& model, date::year_month_day today);
/// Refits bias and weights from scratch in 20 passes. A number that comes out not finite is set
/// to 0; answers how many were.
std::size_t train_plan_model(PlanModel& model, date::year_month_day today);
/// Settles the open examples of earlier days, forgets old examples and days, prunes display
/// names and retrains; answers what training answered.
std::size_t settle_examples(PlanModel& model, const std::vector<HabitEntry>& habits,
                            const HoursTable& hours, date::year_month_day today,
                            const date::time_zone* zone);
/// The examples with an outcome: the model's observations.
std::uint64_t example_count(const PlanModel& model);

struct HitRate {
    std::uint64_t count = 0;
    double rate = 0;
};
enum class Side { Model, Rules };
HitRate mode_hit_rate(const std::vector<const Day*>& days, Side side,
                      const std::vector<Example>& examples, const std::vector<HabitEntry>& habits,
                      const HoursTable& hours, const date::time_zone* zone);
PlanMode choose_plan_mode(const PlanModel& model, const std::vector<HabitEntry>& habits,
                          const HoursTable& hours, date::year_month_day today,
                          const date::time_zone* zone);

struct Interleaved {
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> model;
    std::vector<std::uint64_t> rules;
};
/// Team-draft interleaving of the model's and the rules' orders.
Interleaved interleave_orders(const std::vector<std::uint64_t>& model_ids,
                              const std::vector<std::uint64_t>& rules_ids, std::uint64_t coin);
/// The ticket that exploration puts into the last of `free_places`, if any.
std::optional<std::uint64_t> explore_last_slot(const PlanModel& model,
                                               const std::vector<Scored>& ranking,
                                               const std::vector<FillCandidate>& rules_rows,
                                               const std::map<std::uint64_t, FeatureMap>& features,
                                               std::size_t free_places, date::year_month_day today);

/// The reason of an entry the model filled: the strongest positive feature's, else the rules'.
PlanEntry fill_reasons(PlanEntry entry, const Day& day, const PlanModel& model,
                       const LearnTicket& ticket, const FeatureMap& features,
                       date::year_month_day today);
/// The reason a learned feature key stands for, when its display name is known.
std::optional<FillReason> fill_reason_from_key(const PlanModel& model, std::string_view key);
/// False for a project key (or weekday-project key) whose project is already in `seen`.
bool project_key_seen(std::set<std::string>& seen, std::string_view key);
/// Walks `keys` from `next` and answers the first key with a reason that `project_key_seen`
/// accepts; `next` is left after it, so that the caller can go on with the walk.
std::optional<std::pair<std::string, FillReason>> first_learned_match(
    const std::vector<std::string>& keys, std::size_t& next, const PlanModel& model,
    std::set<std::string>& seen);
/// The statistics of plan learning; the model is not changed.
PlanLearning plan_learning_summary(const PlanModel& model, const std::vector<HabitEntry>& habits,
                                   const time_text::OffsetTime& now, const date::time_zone* zone);

}  // namespace qo_core::learn
