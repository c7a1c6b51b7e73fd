// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qo_core/records/plan_model.h"
#include "qo_core/store.h"
#include "qo_core/store_catalogue.h"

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

}  // namespace qo_core::learn
