// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>

#include "qo_core/plan/learn.h"
#include "support/temp_dir.h"

namespace qo_core::learn {
namespace {

namespace fs = std::filesystem;
using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The smallest change an update can make. On a model that starts with the default bias of 0 it
// leaves 1.0, so a later read of 1.0 shows both that the step ran and that it began from a fresh
// model.
void add_bias(PlanModel& m) {
    m.bias += 1;
}
// Leaves the model as it was loaded, so whatever happens on disk comes from the update itself and
// not from a changed model.
void nothing(PlanModel&) {}

TEST(LearnStore, UnchangedEmptyModelWritesNothing) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    auto r = plan_learn_update(store, nothing);
    EXPECT_TRUE(r.status.ok());
    // The ran flag tells that the step was called, not that something was saved: here it is true
    // although no file appears.
    EXPECT_TRUE(r.ran);
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));

    r = plan_learn_update(store, add_bias);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(plan_learn_read(store)->bias, 1.0);
}

TEST(LearnStore, UnparsableFileIsSetAsideAndLearningStartsAgain) {
    // Three ways to be unreadable: no bytes at all, valid JSON that lacks the version member, and
    // broken JSON. All three must be handled alike.
    for (std::string bad : {"", "{\"bias\": 1}", "{not json"}) {
        TempDir tmp;
        PlanStoreAccess store{tmp.path(), "tray"};
        write_file(tmp / "plan_learn.tray.json", bad);
        EXPECT_EQ(load_plan_learn(store), PlanModel{});
        auto r = plan_learn_update(store, nothing);
        EXPECT_TRUE(r.status.ok() && r.ran);
        // The old bytes survive unchanged under the .bad name. As the fresh model was not changed
        // by the step, no new file takes the old one's place.
        EXPECT_EQ(read_file(tmp / "plan_learn.tray.json.bad"), bad);
        EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));

        // The .bad file of the first round is still there, so this also covers setting a file
        // aside when that name is already taken.
        write_file(tmp / "plan_learn.tray.json", bad);
        r = plan_learn_update(store, add_bias);
        EXPECT_TRUE(r.status.ok());
        // For the input with bias 1 this proves that nothing is carried over from the rejected
        // file; otherwise the result would be 2.0.
        EXPECT_EQ(plan_learn_read(store)->bias, 1.0);
        EXPECT_EQ(plan_learn_read(store)->version, 1u);
    }
}

TEST(LearnStore, ForeignMembersLastUntilTheModelChanges) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    const std::string text = R"({"version": 3, "comment": "from elsewhere"})";
    write_file(tmp / "plan_learn.tray.json", text);
    ASSERT_TRUE(plan_learn_update(store, nothing).status.ok());
    // An unchanged model is not written back, so the file stays the same byte for byte, including
    // the comment member that the model has no place for.
    EXPECT_EQ(read_file(tmp / "plan_learn.tray.json"), text);
    ASSERT_TRUE(plan_learn_update(store, add_bias).status.ok());
    // Once the bias changes, the whole file is written anew from the model: version 3 is kept, the
    // comment is gone, and the members that were absent appear with their empty defaults.
    EXPECT_EQ(read_file(tmp / "plan_learn.tray.json"),
              "{\n  \"version\": 3,\n  \"bias\": 1.0,\n  \"weights\": {},\n  \"examples\": [],\n"
              "  \"days\": [],\n  \"names\": {}\n}");
}

TEST(LearnStore, LockFailureReportsThatTheStepDidNotRun) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    // A directory at the lock file's path makes taking the lock fail without needing a second
    // process to hold it.
    fs::create_directory(tmp / "plan_learn.tray.lock");
    bool called = false;
    auto r = plan_learn_update(store, [&](PlanModel&) { called = true; });
    EXPECT_FALSE(r.status.ok());
    EXPECT_FALSE(r.ran);
    EXPECT_FALSE(called);
}

TEST(LearnStore, ResetAndForget) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    write_file(tmp / "plan_learn.tray.json", R"({"version": 1})");
    write_file(tmp / "plan_learn.team.json", R"({"version": 1})");
    ASSERT_TRUE(reset_plan_learn(store).ok());
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));
    // Reset touches just the file that belongs to the store's own name, here tray; the team file
    // next to it must stay.
    EXPECT_TRUE(fs::exists(tmp / "plan_learn.team.json"));
    // Resetting again with no file left counts as success, so callers need not check for the file
    // first.
    ASSERT_TRUE(reset_plan_learn(store).ok());

    write_file(tmp / "plan_learn.tray.json", R"({"version": 1})");
    fs::remove(tmp / "plan_learn.team.json");
    fs::create_directory(tmp / "plan_learn.team.json");
    // A directory that is not empty cannot be deleted like a plain file, which forces a failure on
    // the team path.
    write_file(tmp / "plan_learn.team.json" / "inside", "x");
    EXPECT_FALSE(forget_plan_learning(store).ok());
    // Forgetting covers the team file as well as the store's own. When the team path fails, the
    // tray file must still be there, so a later retry has the full job to do.
    EXPECT_TRUE(fs::exists(tmp / "plan_learn.tray.json"));
    fs::remove_all(tmp / "plan_learn.team.json");
    ASSERT_TRUE(forget_plan_learning(store).ok());
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));
}

}  // namespace
}  // namespace qo_core::learn

namespace qo_core::learn {
namespace {

LearnContext two_tickets() {
    LearnContext ctx;
    // The ids are given in descending order, and each is also the hour offset of status_since:
    // ticket 4 gets 04:00 and ticket 2 gets 02:00 on January 1. Ticket 2 thus has both the lower
    // id and the longer wait.
    for (std::uint64_t id : {4, 2}) {
        LearnTicket t;
        t.issue_id = id;
        t.project_id = id;
        t.facts.status_since =
            time_text::parse_rfc3339("2026-01-01T00:00:00Z")->utc + std::chrono::hours(id);
        ctx.candidates.push_back(t);
    }
    // This is 08:00 UTC. Warsaw is at +01:00 in early March, so the local day is 2026-03-02 too.
    ctx.now = *time_text::parse_rfc3339("2026-03-02T09:00:00+01:00");
    ctx.zone = date::locate_zone("Europe/Warsaw");
    return ctx;
}

TEST(LearnFromPlan, PlanIsFilledEvenWhenTheStoreIsLocked) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    fs::create_directory(tmp / "plan_learn.tray.lock");
    Plan plan;
    EXPECT_FALSE(learn_from_plan(store, plan, two_tickets()).ok());
    ASSERT_EQ(plan.entries.size(), 2u);
    // The candidates went in as 4, 2, so finding 2 first shows that the plan was really ordered,
    // even though the status reports the lock failure.
    EXPECT_EQ(plan.entries[0].issue_id, 2u);
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));
}

TEST(LearnFromPlan, UnreadableModelIsSetAsideAndANewOneWritten) {
    TempDir tmp;
    PlanStoreAccess store{tmp.path(), "tray"};
    // Valid JSON with a version, but the single day has no members, so the model as a whole is
    // rejected.
    write_file(tmp / "plan_learn.tray.json", "{\"version\": 1, \"days\": [{}]}");
    Plan plan;
    ASSERT_TRUE(learn_from_plan(store, plan, two_tickets()).ok());
    EXPECT_EQ(plan.entries.size(), 2u);
    EXPECT_TRUE(fs::exists(tmp / "plan_learn.tray.json.bad"));
    auto model = plan_learn_read(store);
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(model->version, 1u);
    EXPECT_EQ(model->days.size(), 1u);
    // One example is recorded for each of the two candidates, under the one day.
    EXPECT_EQ(model->examples.size(), 2u);

    // A second build of the day changes nothing and leaves the file alone.
    const std::string before = read_file(tmp / "plan_learn.tray.json");
    // A fresh plan with the same candidates and the same time falls on the day already recorded.
    Plan again;
    ASSERT_TRUE(learn_from_plan(store, again, two_tickets()).ok());
    EXPECT_EQ(read_file(tmp / "plan_learn.tray.json"), before);
}

}  // namespace
}  // namespace qo_core::learn
