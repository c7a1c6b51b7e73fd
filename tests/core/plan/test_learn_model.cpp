// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "qo_core/plan/learn_model.h"

namespace qo_core::learn {
namespace {

using records::HabitKind;
using records::PlanOutcome;

// The pointer refers to an entry of the time zone database, so nobody may delete it.
const date::time_zone* utc() {
    return date::locate_zone("UTC");
}
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}
time_text::OffsetTime at(std::string_view text) {
    return *time_text::parse_rfc3339(text);
}
// Goes through a count of days, which carries over months and years: 20 March 2026 less 30 days is
// 18 February.
date::year_month_day plus(date::year_month_day d, int days) {
    return date::year_month_day{date::sys_days{d} + date::days{days}};
}

HabitEntry habit(HabitKind kind, std::uint64_t id, std::string_view when) {
    return {kind, id, at(when), {}};
}

// All tickets share project 7, tracker 3 and status 2, which gives the feature keys "project:7",
// "tracker:3" and "status:2" used below. The priority relation and the start of the status are
// left unset, and tests that need them change the facts themselves.
LearnTicket ticket(std::uint64_t id, std::uint32_t days_in_status = 0) {
    LearnTicket t;
    t.issue_id = id;
    t.project_id = 7;
    t.project_name = "Web";
    t.tracker_id = 3;
    t.tracker_name = "Bug";
    t.status_id = 2;
    t.status_name = "In progress";
    t.status_display_name = "In progress";
    t.priority_name = "Normal";
    t.facts.days_in_status = days_in_status;
    return t;
}

// An example whose outcome is already known, so training can use it without any habits. Resetting
// the outcome afterwards makes it an open one.
Example settled(std::uint64_t id, date::year_month_day on, bool acted, double weight,
                FeatureMap x = {{"k", 1}}) {
    Example e;
    e.on = on;
    e.issue_id = id;
    e.x = std::move(x);
    e.outcome = PlanOutcome{acted, weight};
    return e;
}

TEST(LearnModel, SkippedTwiceRecently) {
    std::vector<HabitEntry> habits{habit(HabitKind::Skipped, 5, "2026-03-15T09:00:00+01:00"),
                                   habit(HabitKind::Skipped, 5, "2026-03-01T09:00:00+01:00"),
                                   habit(HabitKind::Skipped, 6, "2026-03-16T09:00:00+01:00")};
    // The two skips of ticket 5 are 5 and 19 days old here, both recent. On 29 March the older one
    // is exactly 28 days old and no longer counts, which leaves one. Ticket 6 has a single skip
    // from the start.
    EXPECT_TRUE(skipped_twice_recently(habits, 5, at("2026-03-20T09:00:00+01:00").utc));
    EXPECT_FALSE(skipped_twice_recently(habits, 5, at("2026-03-29T09:00:00+01:00").utc));
    EXPECT_FALSE(skipped_twice_recently(habits, 6, at("2026-03-20T09:00:00+01:00").utc));
}

TEST(LearnModel, CandidatesLeftOut) {
    Plan plan;
    plan.entries.push_back(PlanEntry{.issue_id = 1});
    plan.skipped.push_back(records::Skip{2, day("2026-03-04"), std::nullopt, {}});
    std::vector<LearnTicket> tickets{ticket(1), ticket(2), ticket(3), ticket(4)};
    // Three tickets drop out, each for its own reason: 1 is already in the plan, 2 is among the
    // plan's skips, and 3 is in the list of ids passed in. Only 4 remains.
    auto rows = next_fill_candidates(plan, tickets, {3}, {}, at("2026-03-02T09:00:00Z").utc);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].issue_id, 4u);
    EXPECT_EQ(rows[0].entry.tier, 5);
    EXPECT_EQ(rows[0].entry.kind, records::PlanReason::Fill);
}

TEST(LearnModel, Features) {
    struct Row {
        std::uint32_t days;
        const char* bucket;
    };
    // The values lie on both sides of each bucket's edge, so a limit moved by one day fails here.
    for (Row row : {Row{2, "age:0-2"}, Row{3, "age:3-7"}, Row{7, "age:3-7"}, Row{8, "age:8-30"},
                    Row{30, "age:8-30"}, Row{31, "age:31+"}}) {
        EXPECT_EQ(ticket_features(ticket(1, row.days), 1).count(row.bucket), 1u) << row.days;
    }
    auto t = ticket(1);
    t.facts.recent_hours = 2;
    t.facts.priority_relation = PriorityRelation::AboveDefault;
    t.facts.touched_previous_working_day = day("2026-03-02");
    // The 2 in "dow_project:2:7" is the weekday passed in and the 7 is the project. Two recent
    // hours give 0.5, and six hours give 1.0 below.
    EXPECT_EQ(ticket_features(t, 2), (FeatureMap{{"age:0-2", 1},
                                                 {"dow_project:2:7", 1},
                                                 {"opened_yesterday", 1},
                                                 {"prio:above_default", 1},
                                                 {"project:7", 1},
                                                 {"recent_hours", 0.5},
                                                 {"status:2", 1},
                                                 {"tracker:3", 1}}));
    t.facts.recent_hours = 6;
    t.facts.priority_relation = PriorityRelation::DefaultOrBelow;
    EXPECT_EQ(ticket_features(t, 2).at("recent_hours"), 1.0);
    EXPECT_EQ(ticket_features(t, 2).count("prio:default_or_below"), 1u);
    // Five features need no optional fact: age, weekday with project, project, status and tracker.
    EXPECT_EQ(ticket_features(ticket(1), 2).size(), 5u);  // unknown priority, no hours, untouched
}

TEST(LearnModel, RulesOrder) {
    // The facts are changed before the row is built, because the row takes its sort values and its
    // reason from them.
    auto make = [](std::uint64_t id, auto&& change) {
        auto t = ticket(id);
        change(t.facts);
        return fill_candidate_row(t);
    };
    const auto since = at("2026-02-01T09:00:00Z").utc;
    std::vector<FillCandidate> rows{
        make(1, [&](TicketFacts& f) { f.status_since = since; }),
        make(2,
             [&](TicketFacts& f) {
                 f.status_since = since;
                 // This position must have no effect, since the ticket isn't above the default
                 // priority. If it counted, ticket 2 would come before ticket 1, as the higher
                 // position wins between 5 and 4.
                 f.priority_position = 9;
             }),
        make(3, [](TicketFacts&) {}),
        make(4,
             [](TicketFacts& f) {
                 f.priority_relation = PriorityRelation::AboveDefault;
                 f.priority_position = 2;
             }),
        make(5,
             [](TicketFacts& f) {
                 f.priority_relation = PriorityRelation::AboveDefault;
                 f.priority_position = 3;
             }),
        make(6, [&](TicketFacts& f) { f.touched_previous_working_day = day("2026-03-01"); }),
        make(7,
             [&](TicketFacts& f) {
                 f.last_hours_day = day("2026-03-02");
                 f.last_hours = 1.5;
             }),
    };
    // The expected order goes by class: recent hours (7), opened on the previous working day (6),
    // priority above the default (5, 4), then the others. Tickets 1 and 2 have the same status
    // date and stay in the order of their ids.
    sort_fill_candidates(rows);
    std::vector<std::uint64_t> ids;
    for (const auto& r : rows) ids.push_back(r.issue_id);
    // Class-2 rows carry no priority position; without status since they come first.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{7, 6, 5, 4, 3, 1, 2}));
    EXPECT_EQ(rows[0].entry.fill, (FillReason{records::fill::Time{day("2026-03-02"), 1.5}}));
    EXPECT_EQ(rows[1].entry.fill, (FillReason{records::fill::Opened{day("2026-03-01")}}));
    EXPECT_EQ(rows[2].entry.fill, (FillReason{records::fill::Priority{"Normal"}}));
    EXPECT_TRUE(rows[2].entry.above);
    EXPECT_EQ(rows[4].entry.fill, (FillReason{records::fill::Status{"In progress", 0}}));
}

TEST(LearnModel, ScoresAndRanking) {
    PlanModel model;
    std::vector<FillCandidate> rows{fill_candidate_row(ticket(8)), fill_candidate_row(ticket(3)),
                                    fill_candidate_row(ticket(5))};
    std::map<std::uint64_t, FeatureMap> x{{8, {{"a", 1}}}, {3, {{"b", 1}}}, {5, {{"c", 1}}}};
    for (std::uint64_t i = 0; i < 3; ++i) {
        // Without a bias or weights only the penalty for the rank in the rules order is left: 0,
        // about -0.35 and about -0.55 for ranks 0, 1 and 2.
        EXPECT_EQ(model_score(model, x[8], i), -0.5 * std::log(1.0 + static_cast<double>(i)));
    }
    // The ranks come from the order of the rows, not from the ids, so ticket 8 stays ahead of 3
    // and 5.
    auto ranking = model_ranking(model, rows, x);
    ASSERT_EQ(ranking.size(), 3u);
    EXPECT_EQ(ranking[0].issue_id, 8u);
    EXPECT_EQ(ranking[1].issue_id, 3u);

    // Equal scores keep the rules order; a weight lifts a later row.
    model.weights = {{"b", 0.5 * std::log(2.0)}, {"c", 0.5 * std::log(3.0)}};
    // The two weights cancel the penalties of ranks 1 and 2 exactly, so all three scores are 0 and
    // the tie keeps the row order.
    ranking = model_ranking(model, rows, x);
    EXPECT_EQ(ranking[0].issue_id, 8u);
    EXPECT_EQ(ranking[1].issue_id, 3u);
    EXPECT_EQ(ranking[2].issue_id, 5u);
    model.weights["c"] = 1;
    // Ticket 5 now scores 1 - 0.55 = 0.45 against 0 for the others and moves to the front.
    EXPECT_EQ(model_ranking(model, rows, x)[0].issue_id, 5u);
}

TEST(LearnModel, PrecisionAndExploration) {
    PlanModel model;
    const auto today = day("2026-03-02");
    FeatureMap unseen{{"u1", 1}, {"u2", 1}, {"u3", 1}};
    auto e = exploration_score(model, unseen, 0, feature_precision(model, today));
    // A feature without settled examples has precision 1, so each of the three adds 1 under the
    // root. At rank 0 with an empty model the plain score is 0, and the total equals the bonus.
    EXPECT_EQ(e.bonus, std::sqrt(3.0));
    EXPECT_EQ(e.score, std::sqrt(3.0));

    // One settled example of today at bias 0: p = 0.5, c = 3 · 0.25, precision 1 + 0.75.
    model.examples.push_back(settled(1, today, true, 3, {{"k", 2}}));
    model.examples.push_back(settled(2, today, true, 3, {{"open", 1}}));
    // Without an outcome the example must add nothing, so "open" is missing from the expected
    // precisions.
    model.examples.back().outcome.reset();
    auto precision = feature_precision(model, today);
    // The factor 4.0 is the square of the feature's value 2, so the precision of "k" is 1 + 0.75 *
    // 4 = 4.
    EXPECT_EQ(precision, (FeatureMap{{"k", 1.0 + 0.75 * 4.0}}));
}

TEST(LearnModel, TrainingWorkedExample) {
    PlanModel model;
    const auto today = day("2026-03-02");
    // Weight 3 triples the gradient: 3 * (0.5 - 1) = -1.5.
    model.examples.push_back(settled(1, today, true, 3));
    train_pass(model, today);
    // z = 0, p = 0.5, g = -1.5.
    EXPECT_EQ(model.bias, 0.0 - 0.1 * -1.5);
    // The learning step is 0.1 and the decay 0.01. Decay adds nothing while the weight is still 0,
    // so bias and weight both become 0.15 after one pass.
    EXPECT_EQ(model.weights.at("k"), 0.0 - 0.1 * (0.01 * 0.0 + 1.0 * -1.5));
    const double after_one = model.bias;
    EXPECT_EQ(train_plan_model(model, today), 0u);
    // The full training makes more than one pass, so it goes beyond the 0.15 of the single pass.
    EXPECT_GT(model.bias, after_one);
    EXPECT_GT(model.weights.at("k"), after_one);

    // Without examples the old bias and weights must go. What the model knows follows from its
    // examples alone, and nothing from earlier training may linger.
    PlanModel empty;
    empty.bias = 3;
    empty.weights["k"] = 1;
    EXPECT_EQ(train_plan_model(empty, today), 0u);
    EXPECT_EQ(empty.bias, 0.0);
    EXPECT_TRUE(empty.weights.empty());

    PlanModel wild;
    // A weight and a value of 1e308 multiply to infinity in a double. Training must report this
    // with a result above 0 and still leave finite numbers, since one infinite or undefined weight
    // would spoil every later score.
    wild.examples.push_back(settled(1, today, true, 1e308, {{"k", 1e308}}));
    EXPECT_GT(train_plan_model(wild, today), 0u);
    EXPECT_TRUE(std::isfinite(wild.bias));
    for (const auto& [k, w] : wild.weights) EXPECT_TRUE(std::isfinite(w)) << k;
}

// Twenty passes over examples of several ages, ranks and weights, worked out apart from this
// code with the same sums in the same order and no fused operations: equal to the last bit.
TEST(LearnModel, TrainingToTheLastBit) {
    const auto today = day("2026-03-20");
    PlanModel model;
    model.examples.push_back(settled(1, today, true, 3, {{"project:7", 1}, {"tracker:3", 1}}));
    model.examples.back().rank = 0;
    // The weight is 1 / (1 + 0.25) = 0.8, the form settling gives to a shown ticket that was left
    // alone.
    model.examples.push_back(settled(2, plus(today, -3), false, 1.0 / (1.0 + 0.25 * 1.0),
                                     {{"project:7", 1}, {"status:2", 1}, {"recent_hours", 0.5}}));
    model.examples.back().rank = 2;
    model.examples.push_back(
        settled(3, plus(today, -10), true, 1, {{"tracker:3", 1}, {"age:3-7", 1}}));
    model.examples.push_back(settled(4, today, true, 1, {{"zzz", 1}}));
    model.examples.back().outcome.reset();  // open: no part in training
    EXPECT_EQ(train_plan_model(model, today), 0u);
    // Hexadecimal literals give the exact bits, so no decimal rounding hides a difference.
    // Reordering the sums in training is enough to change the last digits.
    EXPECT_EQ(model.bias, 0x1.4987a3a6d2946p-1);
    // "status:2" and "recent_hours" occur only in the second example, with values 1 and 0.5, so
    // one weight is exactly half the other. "zzz" is absent because its only example is open.
    EXPECT_EQ(model.weights, (FeatureMap{{"age:3-7", 0x1.df9165daa9b31p-3},
                                         {"project:7", 0x1.9167a0f68796fp-2},
                                         {"recent_hours", -0x1.5942203529458p-2},
                                         {"status:2", -0x1.5942203529458p-1},
                                         {"tracker:3", 0x1.4a8f2ba8af50ep+0}}));
}

TEST(LearnModel, Settling) {
    const auto today = day("2026-03-10");
    const auto d = day("2026-03-09");
    // Each example gets a project feature with its own id, so the names left after settling show
    // which examples are still in use.
    auto open = [&](std::uint64_t id, bool shown, std::optional<std::uint64_t> row,
                    date::year_month_day on) {
        Example e;
        e.on = on;
        e.issue_id = id;
        e.x = {{fmt::format("project:{}", id), 1}};
        e.unshown = !shown;
        e.row = row;
        return e;
    };
    PlanModel model;
    model.examples = {open(1, true, 0, d),
                      open(2, true, 4, d),
                      open(3, true, 1, d),
                      open(4, true, 2, d),
                      open(5, false, {}, d),
                      open(6, false, {}, d),
                      open(7, true, 0, day("2026-03-08")),
                      open(8, true, 0, today)};
    model.names = {{"project:1", "One"}, {"project:7", "Seven"}, {"project:99", "Gone"}};
    std::vector<HabitEntry> habits{habit(HabitKind::Picked, 3, "2026-03-09T10:00:00Z"),
                                   habit(HabitKind::Skipped, 3, "2026-03-09T11:00:00Z"),
                                   habit(HabitKind::Opened, 4, "2026-03-09T12:00:00Z"),
                                   habit(HabitKind::Picked, 5, "2026-03-09T13:00:00Z")};
    // Settles the days before today. Ticket 8 belongs to today and stays open, because the user
    // may still act on it.
    settle_examples(model, habits, {}, today, utc());
    std::map<std::uint64_t, std::optional<PlanOutcome>> outcomes;
    for (const auto& e : model.examples) outcomes[e.issue_id] = e.outcome;
    // Ignored tickets count as negative, with less weight further down: row 0 gives 1, row 4 gives
    // 1 / (1 + 0.25 * 4) = 0.5. A pick gives a positive of weight 3, even with a later skip (3) or
    // when the ticket was not shown (5). Merely opening it gives a positive of weight 1 (4).
    EXPECT_EQ(outcomes, (std::map<std::uint64_t, std::optional<PlanOutcome>>{
                            {1, PlanOutcome{false, 1}},
                            {2, PlanOutcome{false, 0.5}},
                            {3, PlanOutcome{true, 3}},
                            {4, PlanOutcome{true, 1}},
                            {5, PlanOutcome{true, 3}},
                            {8, std::nullopt}}));  // 6 never shown, 7 on a day without habits
    // A name stays only while a remaining example uses its key. Ticket 7's example was dropped,
    // and "project:99" belonged to none.
    EXPECT_EQ(model.names, (std::map<std::string, std::string>{{"project:1", "One"}}));
    // Tickets 1 to 5 count, the open ticket 8 doesn't.
    EXPECT_EQ(example_count(model), 5u);
    // Settling also trains the model, so the weights are there without a separate call.
    EXPECT_FALSE(model.weights.empty());
}

TEST(LearnModel, ForgettingByAge) {
    const auto today = day("2026-03-30");
    PlanModel model;
    // The limits are checked from both sides: an example of 59 days stays and one of 60 goes, and
    // a day record of 14 days stays and one of 15 goes.
    model.examples = {settled(1, plus(today, -59), true, 3), settled(2, plus(today, -60), true, 3)};
    model.days = {Day{.on = plus(today, -14)}, Day{.on = plus(today, -15)}};
    settle_examples(model, {}, {}, today, utc());
    ASSERT_EQ(model.examples.size(), 1u);
    EXPECT_EQ(model.examples[0].issue_id, 1u);
    ASSERT_EQ(model.days.size(), 1u);
    EXPECT_EQ(model.days[0].on, plus(today, -14));
}

// A model with `settled_count` settled examples and one checked day yesterday whose model and rules
// picks were each shown, with `model_hits` and `rules_hits` of them picked.
PlanModel compared(date::year_month_day today, int picks, int model_hits, int rules_hits,
                   std::vector<HabitEntry>& habits, int days_back = 1) {
    PlanModel model;
    Day d{.on = plus(today, -days_back), .mode = PlanMode::Model, .checked = true};
    // The picks of the two sides use separate id ranges, from 100 and from 200, so a habit counts
    // for one side only.
    for (int i = 0; i < picks; ++i) {
        d.model.push_back(100 + i);
        d.rules.push_back(200 + i);
    }
    // Every outcome is negative, whatever hits were asked for. The hits exist only as habits on
    // that day, and the comparison has to find them there.
    for (auto id : d.model) model.examples.push_back(settled(id, d.on, false, 1));
    for (auto id : d.rules) model.examples.push_back(settled(id, d.on, false, 1));
    const std::string when = time_text::format_date(d.on) + "T10:00:00Z";
    for (int i = 0; i < model_hits; ++i) habits.push_back(habit(HabitKind::Picked, 100 + i, when));
    for (int i = 0; i < rules_hits; ++i) habits.push_back(habit(HabitKind::Picked, 200 + i, when));
    model.days.push_back(d);
    return model;
}

TEST(LearnModel, ModeChoice) {
    const auto today = day("2026-03-20");
    struct Row {
        int picks, model_hits, rules_hits;
        PlanMode mode;
        int days_back;
    };
    // A lead of 0.05 for the rules is too small to switch, while 0.1 is enough. A checked day
    // counts when it is 1 or 14 days old, but not at 15 and not on the same day. Nine picks a side
    // are too few to judge, even at 9 hits against 0.
    const Row rows[] = {
        {20, 11, 12, PlanMode::Model, 1},  // 0.6 against 0.55: short of the margin
        {20, 12, 14, PlanMode::Rules, 1},  // 0.7 against 0.6
        {20, 12, 14, PlanMode::Rules, 14}, {20, 12, 14, PlanMode::Model, 15},
        {20, 12, 14, PlanMode::Model, 0},  {9, 0, 9, PlanMode::Model, 1},
    };
    for (const auto& row : rows) {
        std::vector<HabitEntry> habits;
        auto model =
            compared(today, row.picks, row.model_hits, row.rules_hits, habits, row.days_back);
        // The row with nine picks has 18 examples and would come out as Cold, so the count is
        // filled up to 20. The added ones are 30 days old and belong to no checked day.
        while (example_count(model) < 20)
            model.examples.push_back(settled(1, plus(today, -30), false, 1));
        EXPECT_EQ(choose_plan_mode(model, habits, {}, today, utc()), row.mode)
            << row.model_hits << "/" << row.rules_hits << " " << row.days_back;
    }
    std::vector<HabitEntry> none;
    auto quiet = compared(today, 20, 0, 0, none);  // the user left no trace that day
    EXPECT_EQ(choose_plan_mode(quiet, none, {}, today, utc()), PlanMode::Model);

    PlanModel few;
    // 19 settled examples are one short of leaving the cold mode; the next one tips it.
    for (int i = 0; i < 19; ++i) few.examples.push_back(settled(i, today, true, 1));
    EXPECT_EQ(choose_plan_mode(few, {}, {}, today, utc()), PlanMode::Cold);
    few.examples.push_back(settled(19, today, true, 1));
    EXPECT_EQ(choose_plan_mode(few, {}, {}, today, utc()), PlanMode::Model);
}

TEST(LearnModel, Interleaving) {
    // With 0 the model starts and the first turn alternates from pair to pair, so the turns are
    // model, rules, rules. The model takes 1 and the rules 2, and in the second pair the rules go
    // first and take 3.
    auto a = interleave_orders({1, 2, 3}, {2, 1, 3}, 0);
    EXPECT_EQ(a.order, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(a.model, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(a.rules, (std::vector<std::uint64_t>{2, 3}));
    // With 1 the rules start: they take 2, the model takes 1, and the model opens the second pair
    // with 3.
    auto b = interleave_orders({1, 2, 3}, {2, 1, 3}, 1);
    EXPECT_EQ(b.order, (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_EQ(b.model, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(b.rules, (std::vector<std::uint64_t>{2}));
    // When one side has nothing left, the other goes on alone, and no ticket is lost.
    auto c = interleave_orders({1}, {4, 5}, 0);
    EXPECT_EQ(c.order, (std::vector<std::uint64_t>{1, 4, 5}));
}

TEST(LearnModel, Exploration) {
    const auto today = day("2026-03-20");
    PlanModel model;
    std::vector<FillCandidate> rows;
    std::map<std::uint64_t, FeatureMap> x;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        rows.push_back(fill_candidate_row(ticket(id)));
        x[id] = {{"seen", 1}};
    }
    // Every feature pinned down hard: no bonus to speak of.
    for (int i = 0; i < 50; ++i)
        model.examples.push_back(settled(9, today, true, 1e6, {{"seen", 1}}));
    auto ranking = model_ranking(model, rows, x);
    // Two free places are too few to explore. Four places for four candidates leave nobody outside
    // to bring in, and with three the well-known feature earns too small a bonus.
    EXPECT_FALSE(explore_last_slot(model, ranking, rows, x, 2, today));
    EXPECT_FALSE(explore_last_slot(model, ranking, rows, x, 4, today));
    EXPECT_FALSE(explore_last_slot(model, ranking, rows, x, 3, today));
    // The fourth made of unseen features earns the bonus that lifts it over the third.
    x[4] = {{"fresh", 1}};
    // The feature map has changed, so the ranking has to be computed again before it is used.
    ranking = model_ranking(model, rows, x);
    // One unseen feature gives a bonus of 1. Ticket 4 then scores about -0.69 + 1 = 0.31, above
    // the -0.55 of the third.
    EXPECT_EQ(explore_last_slot(model, ranking, rows, x, 3, today), 4u);
}

TEST(LearnModel, FillReasons) {
    const auto today = day("2026-03-17");  // a Tuesday
    PlanModel model;
    // The ticket's priority relation is unknown, so it lacks the feature with weight 9 and that
    // weight contributes nothing here.
    model.weights = {{"project:7", 0.5}, {"tracker:3", 0.5}, {"prio:default_or_below", 9}};
    auto t = ticket(4);
    const FeatureMap x = ticket_features(t, 2);
    PlanEntry rules_entry = fill_candidate_row(t).entry;
    Day plain{.on = today, .mode = PlanMode::Model};
    // Equal contributions: the later key wins.
    EXPECT_EQ(fill_reasons(rules_entry, plain, model, t, x, today).fill,
              (FillReason{records::fill::Tracker{"Bug"}}));
    model.weights["dow_project:2:7"] = 2;
    EXPECT_EQ(fill_reasons(rules_entry, plain, model, t, x, today).fill,
              (FillReason{records::fill::Weekday{2, "Web"}}));

    Day explored = plain;
    explored.explored = 4;
    // Ticket 4 is the explored one. It got its place through the bonus and not through learned
    // weights, so the rules' reason stays.
    EXPECT_EQ(fill_reasons(rules_entry, explored, model, t, x, today).fill, rules_entry.fill);
    Day interleaved{
        .on = today, .mode = PlanMode::Model, .model = {5}, .rules = {4}, .checked = true};
    EXPECT_EQ(fill_reasons(rules_entry, interleaved, model, t, x, today).fill, rules_entry.fill);
    // The ticket is now in both lists, and the model's list decides: it gets a learned reason.
    interleaved.model = {4};
    EXPECT_NE(fill_reasons(rules_entry, interleaved, model, t, x, today).fill, rules_entry.fill);

    PlanModel only_default;
    only_default.weights = {{"prio:default_or_below", 9}, {"project:7", -1}};
    auto low = t;
    low.facts.priority_relation = PriorityRelation::DefaultOrBelow;
    // A default or low priority never serves as a reason, however large its weight, and the
    // project's weight is negative. With no usable learned reason left, the rules' reason stays.
    EXPECT_EQ(
        fill_reasons(rules_entry, plain, only_default, low, ticket_features(low, 2), today).fill,
        rules_entry.fill);
}

TEST(LearnModel, Statistics) {
    const auto now = at("2026-03-20T09:00:00Z");
    const auto today = day("2026-03-20");
    EXPECT_EQ(records::serialize_learn_stats(plan_learning_summary(PlanModel{}, {}, now, utc())),
              R"({"observations":0,"needed":20,"mode":"cold","top":[],"hits":null})");

    PlanModel model;
    // The heaviest keys give no reason: "age" and "prio" have no wording, and "status:4" has no
    // stored name. "dow_project:2:7" is passed over because project 7 is already listed through
    // "project:7".
    model.weights = {{"project:7", 0.9}, {"dow_project:2:7", 0.8},  {"tracker:3", 0.5},
                     {"age:0-2", 2},     {"prio:above_default", 2}, {"status:4", 1}};
    model.names = {{"project:7", "Web"}, {"tracker:3", "Bug"}};
    model.days.push_back(Day{.on = today, .mode = PlanMode::Rules});
    for (int i = 0; i < 4; ++i) {
        // 27 days ago is the oldest day that counts for the hits. The example added below is 28
        // days old, so it counts as an observation but not as a hit.
        model.examples.push_back(settled(i, plus(today, -27), i == 0, 1));
        model.examples.back().row = 0;
    }
    model.examples.push_back(settled(9, plus(today, -28), true, 1));
    model.examples.back().row = 0;
    auto stats = plan_learning_summary(model, {}, now, utc());
    // The mode comes from today's recorded day, though five examples alone would mean a cold
    // model.
    EXPECT_EQ(stats.mode, PlanMode::Rules);
    EXPECT_EQ(stats.observations, 5u);
    EXPECT_EQ(stats.top, (std::vector<FillReason>{records::fill::Project{"Web"},
                                                  records::fill::Tracker{"Bug"}}));
    // Four shown examples inside the window are too few for a hit rate. The fifth, added next,
    // makes it 2 hits out of 5.
    EXPECT_FALSE(stats.hits);
    model.examples.push_back(settled(10, today, true, 1));
    model.examples.back().row = 1;
    stats = plan_learning_summary(model, {}, now, utc());
    EXPECT_EQ(stats.hits, (records::HitStats{2, 5}));
    EXPECT_EQ(model.weights.size(), 6u);  // the summary works on a copy
}

TEST(LearnModel, ReasonFromKey) {
    PlanModel model;
    model.names = {{"project:7", "Web"}, {"status:2", "New"}};
    // The weekday may carry a plus sign and still reads as 3.
    EXPECT_EQ(fill_reason_from_key(model, "dow_project:+3:7"),
              (FillReason{records::fill::Weekday{3, "Web"}}));
    EXPECT_EQ(fill_reason_from_key(model, "status:2"),
              (FillReason{records::fill::InStatus{"New"}}));
    // The rejected keys have a weekday that is no number or too large, a part too many, no stored
    // name, or a feature without a wording.
    for (const char* key : {"dow_project:x:7", "dow_project:99999999999:7", "project:7:1",
                            "status:3", "tracker:3", "age:0-2"}) {
        EXPECT_FALSE(fill_reason_from_key(model, key)) << key;
    }
    std::set<std::string> seen;
    std::vector<std::string> keys{"project:7", "dow_project:2:7", "age:0-2", "status:2"};
    // The position is passed by reference and moves past each key that was looked at, so repeated
    // calls walk through the list once.
    std::size_t next = 0;
    EXPECT_EQ(first_learned_match(keys, next, model, seen)->first, "project:7");
    // "dow_project:2:7" is skipped because its project was just returned and is now in the seen
    // set, and "age:0-2" gives no reason.
    EXPECT_EQ(first_learned_match(keys, next, model, seen)->first, "status:2");
    EXPECT_FALSE(first_learned_match(keys, next, model, seen));
}

TEST(LearnModel, DayNumbers) {
    // Day 1 is the first day of year 1. Interleaving on odd days and exploring on every fourth day
    // depend on this count, so moving its start would shift both schedules.
    EXPECT_EQ(day_number(day("0001-01-01")), 1);
    EXPECT_EQ(day_number(day("0001-12-31")), 365);
    EXPECT_EQ(day_number(day("2026-03-20")) - day_number(day("2026-03-19")), 1);
}

}  // namespace
}  // namespace qo_core::learn
