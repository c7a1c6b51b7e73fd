// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qo_core/plan/learn_model.h"
#include "qo_core/plan/plan_model_record.h"
#include "qo_core/plan/plan_record.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::learn {

using records::PlanModel;
using store_catalogue::PlanStoreAccess;

/// "plan_learn.{tag}"
std::string plan_learn_store_name(std::string_view tag);

/// The strict read of the model, without the lock; a missing file is the empty model.
store::FsResult<PlanModel> plan_learn_read(const PlanStoreAccess& store);
/// The model for the statistics: any read failure gives the empty model.
PlanModel load_plan_learn(const PlanStoreAccess& store);

/// What the model update did: its outcome and whether the learning step ran inside it.
struct PlanLearnUpdate {
    store::FsStatus status;
    bool ran = false;
};

/// One locked update of the model: an unparsable file is set aside and the empty model used,
/// `step` changes the model, and the file is written only when the model changed. When the
/// update fails before `step` ran, `ran` is false and the caller runs the step itself on a
/// fresh model that is never saved.
PlanLearnUpdate plan_learn_update(const PlanStoreAccess& store,
                                  const std::function<void(PlanModel&)>& step);

/// Deletes this application's model; a missing file is success.
store::FsStatus reset_plan_learn(const PlanStoreAccess& store);
/// Deletes the companion application's model, then, only when that worked, this one's.
store::FsStatus forget_plan_learning(const PlanStoreAccess& store);

/// What one plan build hands the learning step.
struct LearnContext {
    std::vector<LearnTicket> candidates;  ///< the tickets that may fill free places, in plan order
    std::vector<HabitEntry> habits;
    std::set<std::uint64_t> standing;
    HoursTable hours;
    time_text::OffsetTime now;  ///< with the local offset
    const date::time_zone* zone = nullptr;
};

/// Records an example of the ticket for today, or turns today's unshown example shown.
void add_example(PlanModel& model, date::year_month_day today, const LearnTicket& ticket,
                 const FeatureMap& features, std::uint64_t rank, bool shown,
                 std::optional<std::uint64_t> row);

/// The daily step: records the day's decisions once per date (settling and retraining first),
/// fills the plan's free places up to `places` and records an example of every candidate.
/// Answers how many numbers training found not finite and set to 0.
std::size_t plan_learn_day(Plan& plan, const LearnContext& ctx, std::size_t places,
                           PlanModel& model);

/// Runs the daily step inside the update of this application's model store; when the store
/// can't be opened, the step runs on a fresh model that is thrown away, so the plan is filled
/// all the same. Answers the store's outcome.
store::FsStatus learn_from_plan(const PlanStoreAccess& store, Plan& plan, const LearnContext& ctx);

}  // namespace qo_core::learn
