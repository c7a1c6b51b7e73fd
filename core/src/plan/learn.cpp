// SPDX-License-Identifier: MIT
#include "qo_core/plan/learn.h"

namespace qo_core::learn {

// Keeps the learned plan model in a store entry per tag, named like plan_learn.team. Reads,
// updates and removals build that name through one helper, so they reach the same entry. A failed
// read can be taken as an empty model, while an update reports both its status and whether its
// step ran.
std::string plan_learn_store_name(std::string_view tag) {
    return "plan_learn." + std::string(tag);
}

store::FsResult<PlanModel> plan_learn_read(const PlanStoreAccess& store) {
    return store::store_read<PlanModel>(store.folder, plan_learn_store_name(store.tag));
}

PlanModel load_plan_learn(const PlanStoreAccess& store) {
    auto read = plan_learn_read(store);
    return read.ok() ? std::move(read).value() : PlanModel{};
}

PlanLearnUpdate plan_learn_update(const PlanStoreAccess& store,
                                  const std::function<void(PlanModel&)>& step) {
    PlanLearnUpdate out;
    auto updated = store::store_update<PlanModel>(
        store.folder, plan_learn_store_name(store.tag), store::LoadMode::Lenient,
        store::WriteMode::WhenChanged, [&](PlanModel& model) {
            // Set before the step, so a caller can tell a failure after it from one before it.
            out.ran = true;
            step(model);
        });
    if (!updated.ok()) out.status = Err{std::move(updated).error()};
    return out;
}

store::FsStatus reset_plan_learn(const PlanStoreAccess& store) {
    return store::store_remove(store.folder, plan_learn_store_name(store.tag));
}

store::FsStatus forget_plan_learning(const PlanStoreAccess& store) {
    QO_TRY(store::store_remove(store.folder, plan_learn_store_name("team")));
    return store::store_remove(store.folder, plan_learn_store_name("tray"));
}

}  // namespace qo_core::learn
