// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/plan/plan_record.h"

namespace qo_core::records {
namespace {

// The parse result is dereferenced without a check, so the text must be a real calendar date in
// the form 2026-03-03.
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}

TEST(PlanView, PlanMembersAndOmissions) {
    // The three entries differ in which optional parts they set, so one expected string covers
    // both ways an unset member is written. An unset `due` or `carried_from` becomes null, and
    // `carried` is written as 0, while `above`, `fill` and `promise` vanish from entries that do
    // not set them.
    Plan plan;
    PlanEntry wait{.issue_id = 4, .kind = PlanReason::Wait, .tier = 1, .days = 3, .stalled = true};
    PlanEntry fill{.issue_id = 5,
                   .kind = PlanReason::Fill,
                   .tier = 5,
                   .above = true,
                   .due = day("2026-03-03"),
                   .carried = 2,
                   .carried_from = day("2026-02-27"),
                   .fill = fill::Weekday{1, "Web"}};
    PlanEntry promised{.issue_id = 6,
                       .kind = PlanReason::Promised,
                       .tier = 2,
                       .promise = PromiseHit{day("2026-03-02"), "jutro", "2026-02-27T10:00:00Z"}};
    plan.entries = {wait, fill, promised};
    // `rest` is a count held by the plan itself and does not follow from the entries, which is why
    // it is still 1 after they are cleared below.
    plan.rest = 1;
    EXPECT_EQ(
        serialize_plan_view(plan),
        R"({"entries":[)"
        R"({"issueId":4,"kind":"wait","tier":1,"days":3,"stalled":true,"due":null,"carried":0,"carriedFrom":null},)"
        R"({"issueId":5,"kind":"fill","tier":5,"days":0,"stalled":false,"above":true,"due":"2026-03-03","carried":2,)"
        R"("carriedFrom":"2026-02-27","fill":{"kind":"weekday","day":1,"name":"Web"}},)"
        R"({"issueId":6,"kind":"promised","tier":2,"days":0,"stalled":false,"due":null,"carried":0,"carriedFrom":null,)"
        R"("promise":{"on":"2026-03-02","word":"jutro","at":"2026-02-27T10:00:00Z"}}],)"
        R"("rest":1,"waiting":0,"longest":null,"reminders":0})");

    // The same plan is reused, so what differs from the first text comes from the statements here:
    // `entries` turns into an empty list, `longest` changes from null to an object, and `skipped`
    // appears only now that it holds something.
    plan.entries.clear();
    plan.longest = IssueDays{4, 3};
    // The skip has no `at`, so that member is left out rather than written as null. The extra pair
    // is written flat beside the known members, after `until`, and not inside a nested object.
    plan.skipped = {Skip{7, day("2026-03-04"), std::nullopt, {{"by", "team"}}}};
    EXPECT_EQ(
        serialize_plan_view(plan),
        R"({"entries":[],"rest":1,"waiting":0,"longest":{"issueId":4,"days":3},"reminders":0,)"
        R"("skipped":[{"issueId":7,"until":"2026-03-04","by":"team"}]})");
}

TEST(PlanView, FillReasonVariants) {
    struct Row {
        FillReason reason;
        const char* json;
    };
    // Hours are a floating-point member, so 2 is written as 2.0, while the whole-number `days` of
    // a status stays 4. The `kind` text is what tells the variants apart, since several of them
    // carry nothing but a name.
    const Row rows[] = {
        {fill::Time{day("2026-03-02"), 1.5}, R"({"kind":"time","on":"2026-03-02","hours":1.5})"},
        {fill::Time{day("2026-03-02"), 2}, R"({"kind":"time","on":"2026-03-02","hours":2.0})"},
        {fill::Opened{day("2026-03-02")}, R"({"kind":"opened","on":"2026-03-02"})"},
        {fill::Priority{"High"}, R"({"kind":"priority","name":"High"})"},
        {fill::Status{"New", 4}, R"({"kind":"status","name":"New","days":4})"},
        {fill::Project{"Web"}, R"({"kind":"project","name":"Web"})"},
        {fill::InStatus{"Review"}, R"({"kind":"inStatus","name":"Review"})"},
        {fill::Tracker{"Bug"}, R"({"kind":"tracker","name":"Bug"})"},
    };
    for (const auto& row : rows) EXPECT_EQ(serialize_fill_reason(row.reason), row.json);
}

TEST(PlanView, LearningStatistics) {
    PlanLearning stats;
    // Fresh statistics still write each member: `top` as an empty list and `hits` as null, with 20
    // as the default for `needed`.
    EXPECT_EQ(serialize_learn_stats(stats),
              R"({"observations":0,"needed":20,"mode":"cold","top":[],"hits":null})");
    stats.observations = 25;
    stats.mode = PlanMode::Rules;
    // Elements of `top` take the same form as a single fill reason, so a change to that form shows
    // up here too.
    stats.top = {fill::Project{"Web"}};
    stats.hits = HitStats{3, 5};
    EXPECT_EQ(
        serialize_learn_stats(stats),
        R"({"observations":25,"needed":20,"mode":"rules","top":[{"kind":"project","name":"Web"}],)"
        R"("hits":{"hit":3,"shown":5}})");
}

}  // namespace
}  // namespace qo_core::records
