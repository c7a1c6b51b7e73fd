// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iostream>

#include "qo_core/plan/learn.h"

namespace qo_core::learn {
namespace {

using records::HabitKind;

// The parse result is used unchecked, so only valid dates may be passed.
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}
// Needs a full RFC 3339 moment with an offset, for the same reason.
time_text::OffsetTime at(std::string_view text) {
    return *time_text::parse_rfc3339(text);
}

// Everything but the id, the project and the start of the status is fixed. The rules order of such
// tickets therefore follows status_since, the oldest first. The project name comes from its id, so
// project 2 is "P2" in the expected reasons.
LearnTicket ticket(std::uint64_t id, std::uint64_t project, std::string_view status_since) {
    LearnTicket t;
    t.issue_id = id;
    t.project_id = project;
    t.project_name = fmt::format("P{}", project);
    t.tracker_id = 3;
    t.tracker_name = "Bug";
    t.status_id = 2;
    t.status_name = "New";
    t.status_display_name = "New";
    t.priority_name = "Normal";
    t.facts.status_since = at(status_since).utc;
    t.facts.days_in_status = 10;
    return t;
}

// Each ticket gets a project of its own, numbered like the ticket, and a status that began on that
// day of January. Lower ids have thus waited longer and come first in the rules order, whatever
// the order of ids passed. Ids must stay within 1 to 31 to give valid dates.
LearnContext context(std::string_view now, std::vector<std::uint64_t> ids) {
    LearnContext ctx;
    for (auto id : ids)
        ctx.candidates.push_back(ticket(id, id, fmt::format("2026-01-{:02}T09:00:00Z", id)));
    ctx.now = at(now);
    ctx.zone = date::locate_zone("UTC");
    return ctx;
}

std::vector<std::uint64_t> ids_of(const Plan& plan) {
    std::vector<std::uint64_t> ids;
    for (const auto& e : plan.entries) ids.push_back(e.issue_id);
    return ids;
}

TEST(LearnDay, FullPlanRecordsNoDayButUnshownExamples) {
    PlanModel model;
    Plan plan;
    // Plan entries that are there beforehand use ids from 100, so they can't collide with the
    // candidates.
    for (std::uint64_t id = 100; id < 105; ++id)
        plan.entries.push_back(records::PlanEntry{.issue_id = id});
    plan_learn_day(plan, context("2026-03-02T09:00:00Z", {1, 2}), 5, model);
    EXPECT_EQ(plan.entries.size(), 5u);
    // Five entries fill all five places, so there is no choice to remember for this day. The
    // candidates are still stored as unshown examples with their zero-based rank, and the names
    // behind their feature keys are stored too.
    EXPECT_TRUE(model.days.empty());
    ASSERT_EQ(model.examples.size(), 2u);
    EXPECT_TRUE(model.examples[0].unshown);
    EXPECT_EQ(model.examples[1].rank, 1u);
    EXPECT_EQ(model.names.at("project:2"), "P2");
}

TEST(LearnDay, LaterBuildsOfADayReuseItsDecisions) {
    PlanModel model;
    Plan first;
    for (std::uint64_t id = 100; id < 103; ++id)
        first.entries.push_back(records::PlanEntry{.issue_id = id});
    plan_learn_day(first, context("2026-03-02T09:00:00Z", {3, 1, 2}), 5, model);
    // Three entries leave two free places. The candidates arrive as 3, 1, 2, but the rules order
    // makes them 1, 2, 3, and the first two get in.
    EXPECT_EQ(ids_of(first), (std::vector<std::uint64_t>{100, 101, 102, 1, 2}));
    ASSERT_EQ(model.days.size(), 1u);
    EXPECT_EQ(model.days[0].mode, records::PlanMode::Cold);
    // A cold day stores no order, since it has no model ranking to replay and its fill follows the
    // rules.
    EXPECT_TRUE(model.days[0].order.empty());

    Plan second;
    for (std::uint64_t id = 100; id < 102; ++id)
        second.entries.push_back(records::PlanEntry{.issue_id = id});
    // One entry fewer leaves three free places, so ticket 3 now gets in as well. The day is
    // already recorded and must not be added again.
    plan_learn_day(second, context("2026-03-02T15:00:00Z", {3, 1, 2}), 5, model);
    EXPECT_EQ(ids_of(second), (std::vector<std::uint64_t>{100, 101, 1, 2, 3}));
    EXPECT_EQ(model.days.size(), 1u);
    std::map<std::uint64_t, std::optional<std::uint64_t>> rows;
    for (const auto& e : model.examples) rows[e.issue_id] = e.row;
    // An example keeps the row where its ticket was first shown. Tickets 1 and 2 stay at rows 3
    // and 4, though the second plan has them at 2 and 3. Ticket 3 is new to the plan and gets its
    // present row, 4.
    EXPECT_EQ(rows,
              (std::map<std::uint64_t, std::optional<std::uint64_t>>{{1, 3}, {2, 4}, {3, 4}}));
}

TEST(LearnDay, RecordedOrderPassesOverTicketsThatLeft) {
    PlanModel model;
    // Ticket 9 is not among the candidates, so the replay skips it and takes 3 and 1. That leaves
    // one of the three places free, and ticket 2, missing from the recorded order, takes it.
    records::Day d{.on = day("2026-03-02"), .mode = records::PlanMode::Model, .order = {9, 3, 1}};
    model.days.push_back(d);
    model.weights["project:2"] = 5;
    Plan plan;
    plan_learn_day(plan, context("2026-03-02T09:00:00Z", {1, 2, 3}), 3, model);
    EXPECT_EQ(ids_of(plan), (std::vector<std::uint64_t>{3, 1, 2}));
    // Ticket 2 came from the model's ranking and carries the model's reason.
    EXPECT_EQ(plan.entries[2].fill, records::FillReason(records::fill::Project{"P2"}));
    EXPECT_EQ(model.days.size(), 1u);
}

TEST(LearnDay, OddModelDaysInterleave) {
    PlanModel model;
    // Twenty settled examples are the least that takes the model out of the cold mode.
    for (int i = 0; i < 20; ++i) {
        records::Example e;
        e.on = day("2026-02-20");
        e.issue_id = 50;
        e.outcome = records::PlanOutcome{true, 1};
        e.x = {{"project:3", 1}};
        model.examples.push_back(e);
    }
    LearnContext ctx = context("2026-03-04T09:00:00Z", {1, 2, 3});
    // The test holds only for an odd day number, so the date is checked before it is used.
    ASSERT_EQ(day_number(day("2026-03-04")) % 2, 1);
    // The user picked from project 3 when those examples were made.
    ctx.habits.push_back({HabitKind::Picked, 50, at("2026-02-20T10:00:00Z"), {}});
    Plan plan;
    plan_learn_day(plan, ctx, 5, model);
    ASSERT_EQ(model.days.size(), 1u);
    const auto& d = model.days[0];
    EXPECT_EQ(d.mode, records::PlanMode::Model);
    EXPECT_TRUE(d.checked);
    EXPECT_EQ(d.order.size(), 3u);
    // Each ticket of the order is credited to one side, so the two lists together are as long as
    // the order.
    EXPECT_EQ(d.model.size() + d.rules.size(), 3u);
    EXPECT_EQ(ids_of(plan), d.order);
}

// A model out of the cold mode whose weights know nothing of the candidates' features.
PlanModel warm_model(date::year_month_day on) {
    PlanModel model;
    // Half of the twenty examples were acted on and half were not, and their one feature occurs in
    // no candidate. The candidates are therefore told apart by their rank in the rules order
    // alone.
    for (int i = 0; i < 20; ++i) {
        records::Example e;
        e.on = on;
        e.issue_id = 50;
        e.outcome = records::PlanOutcome{i % 2 == 0, 1};
        e.x = {{"elsewhere", 1}};
        model.examples.push_back(e);
    }
    return model;
}

TEST(LearnDay, ExplorationTakesTheLastFreePlaceOnEveryFourthDay) {
    // Starts on 2 March and moves on, by three days at most, to a day number divisible by four.
    // Such a day is even, so interleaving, which belongs to odd days, doesn't get in the way.
    date::sys_days d{day("2026-03-02")};
    while (day_number(date::year_month_day{d}) % 4 != 0) d += date::days{1};
    const std::string now = time_text::format_date(date::year_month_day{d}) + "T09:00:00Z";
    const auto yesterday = date::year_month_day{d - date::days{1}};

    // Three free places: the fourth candidate, made only of unseen features, earns a bonus of
    // the square root of 5 and pushes the third out of the plan.
    PlanModel model = warm_model(yesterday);
    Plan plan;
    for (std::uint64_t id = 100; id < 102; ++id)
        plan.entries.push_back(records::PlanEntry{.issue_id = id});
    plan_learn_day(plan, context(now, {1, 2, 3, 4}), 5, model);
    ASSERT_EQ(model.days.size(), 1u);
    EXPECT_EQ(model.days[0].mode, records::PlanMode::Model);
    EXPECT_EQ(model.days[0].explored, 4u);
    // Ticket 4 takes the third place and ticket 3 moves behind it. With two entries already in a
    // plan of five, ticket 3 is the one that drops out.
    EXPECT_EQ(model.days[0].order, (std::vector<std::uint64_t>{1, 2, 4, 3}));
    EXPECT_EQ(ids_of(plan), (std::vector<std::uint64_t>{100, 101, 1, 2, 4}));
    // The explored ticket keeps the rules' reason.
    EXPECT_EQ(plan.entries[4].fill, records::FillReason(records::fill::Status{"New", 10}));

    // Two free places are too few to explore.
    PlanModel narrow = warm_model(yesterday);
    Plan fuller;
    for (std::uint64_t id = 100; id < 103; ++id)
        fuller.entries.push_back(records::PlanEntry{.issue_id = id});
    plan_learn_day(fuller, context(now, {1, 2, 3, 4}), 5, narrow);
    // Three entries leave two free places. Nothing is explored, and tickets 1 and 2 fill them in
    // rules order.
    EXPECT_FALSE(narrow.days.at(0).explored);
    EXPECT_EQ(ids_of(fuller), (std::vector<std::uint64_t>{100, 101, 102, 1, 2}));
}

// A user who only ever takes up tickets of project 9, which the rules order always puts last.
TEST(LearnDay, SimulatedUserPreferenceIsLearned) {
    PlanModel model;
    std::vector<HabitEntry> habits;
    const auto start = date::sys_days{day("2026-01-05")};
    std::vector<LearnTicket> tickets;
    // Tickets 1 to 6 share projects 1, 2 and 3 in pairs, as (id + 1) / 2 gives 1, 1, 2, 2, 3, 3.
    // Tickets 7 and 8 belong to project 9 and have the latest status dates.
    for (std::uint64_t id = 1; id <= 8; ++id) {
        tickets.push_back(
            ticket(id, id <= 6 ? (id + 1) / 2 : 9, fmt::format("2025-12-{:02}T09:00:00Z", id)));
    }
    // Hits of the model's plan and of the rules order (tickets 1 to 8 by time in status, so
    // none of project 9 in the first five), over the first and the last 30 days.
    double model_hits[2] = {0, 0}, rules_hits[2] = {0, 0};
    const double shown = 30 * 5;
    // The model and the habits carry over from day to day, while the plan starts empty. Each plan
    // is built at 09:00 from the habits of earlier days, and the day's picks are added afterwards.
    for (int n = 0; n < 60; ++n) {
        const std::string date_text =
            time_text::format_date(date::year_month_day{start + date::days{n}});
        LearnContext ctx;
        ctx.candidates = tickets;
        ctx.habits = habits;
        ctx.now = at(date_text + "T09:00:00Z");
        ctx.zone = date::locate_zone("UTC");
        Plan plan;
        plan_learn_day(plan, ctx, 5, model);
        bool took = false;
        for (const auto& e : plan.entries) {
            if (e.issue_id >= 7) {
                habits.push_back({HabitKind::Picked, e.issue_id, at(date_text + "T10:00:00Z"), {}});
                took = true;
            }
        }
        // If neither ticket of project 9 was shown, the user takes up ticket 7 anyway. An unshown
        // ticket that gets picked becomes a positive example, so the model can learn the
        // preference before its plan shows it.
        if (!took) habits.push_back({HabitKind::Picked, 7, at(date_text + "T11:00:00Z"), {}});
        const int half = n < 30 ? 0 : 1;
        for (const auto& e : plan.entries) model_hits[half] += e.issue_id >= 7 ? 1 : 0;
        for (std::uint64_t id = 1; id <= 5; ++id) rules_hits[half] += id >= 7 ? 1 : 0;
    }
    for (int half = 0; half < 2; ++half) {
        std::cout << "hit rate over days " << (half == 0 ? "1-30" : "31-60") << ": model "
                  << model_hits[half] / shown << ", rules " << rules_hits[half] / shown << "\n";
    }
    const double model_rate = model_hits[1] / shown, rules_rate = rules_hits[1] / shown;
    // The rules rate is 0, because ids 1 to 5 never reach 7. The model thus needs more than 30
    // hits in 150 rows. With two tickets of project 9, at most 60 are possible, a rate of 0.4.
    EXPECT_GT(model_rate, rules_rate + 0.2);
    EXPECT_GT(model_hits[1], model_hits[0]);
    EXPECT_GT(model.weights.at("project:9"), 0.0);
}

}  // namespace
}  // namespace qo_core::learn
