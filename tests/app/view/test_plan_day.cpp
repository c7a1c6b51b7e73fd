// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include "qo_tray_lib/view/plan_day.h"

namespace qo_tray_lib::plan {
namespace {

using qo_core::records::HabitKind;
using qo_core::records::PlanReason;
using qo_core::records::PromiseHit;

// The parse result is dereferenced without a check, so the text must be valid RFC 3339. The offset
// is already applied in the returned UTC instant.
SysNanos at(std::string_view text) {
    return qo_core::time_text::parse_rfc3339(text)->utc;
}
Date day(std::string_view text) {
    return *qo_core::time_text::parse_date(text);
}

// Wednesday 4 March 2026 at noon; the week has no days off.
Clock wednesday() {
    // The zone is UTC both for the clock and for its calendar, so the day written in a timestamp
    // is also the local day that the rules count with.
    const auto* utc = date::locate_zone("UTC");
    return Clock{qo_core::time_text::in_zone(at("2026-03-04T12:00:00Z"), utc), utc};
}

PlanCandidate candidate(std::uint64_t id) {
    PlanCandidate c;
    c.issue_id = id;
    return c;
}

// Each candidate first goes through build_plan_entries alone, which checks its kind, tier and day
// count without rivals. Then all twelve go in together, which checks the ranking, the cut to five
// entries and the totals. A lower tier ranks higher.
TEST(PlanRules, RowKindsTiersAndOrder) {
    struct Case {
        PlanCandidate c;
        // No value means that the candidate must give no entry.
        std::optional<PlanReason> kind;
        unsigned tier = 0;
        std::uint32_t days = 0;
        bool stalled = false;
    };
    // Starts from a bare candidate and applies one change, so a row of the table shows just the
    // fields that decide its outcome.
    auto with = [](std::uint64_t id, auto change) {
        PlanCandidate c = candidate(id);
        change(c);
        return c;
    };
    // The clock is Wednesday 4 March. A wait since Monday counts 2 days, is stalled and lands in
    // tier 1; one since Tuesday counts 1 day and stays in tier 3. A due date of today is tier 1,
    // Friday's is tier 4, and next Monday's gives no entry yet.
    const std::vector<Case> cases = {
        {with(1, [](auto& c) { c.needs_you = at("2026-03-02T09:00:00Z"); }), PlanReason::Wait, 1, 2,
         true},
        {with(2, [](auto& c) { c.needs_you = at("2026-03-03T09:00:00Z"); }), PlanReason::Wait, 3, 1,
         false},
        {with(3,
              [](auto& c) {
                  c.needs_you = at("2026-03-03T09:00:00Z");
                  // This reminder came due at 11:00, an hour before the clock, and outranks the
                  // wait on the same ticket, so the entry's kind is Reminder. The next row's
                  // reminder at 13:00 is still ahead and gives nothing.
                  c.reminder = at("2026-03-04T11:00:00Z");
              }),
         PlanReason::Reminder, 2},
        {with(4, [](auto& c) { c.reminder = at("2026-03-04T13:00:00Z"); }), std::nullopt},
        {with(5, [](auto& c) { c.due = day("2026-03-04"); }), PlanReason::Due, 1},
        {with(6, [](auto& c) { c.due = day("2026-03-06"); }), PlanReason::Due, 4},
        {with(7,
              [](auto& c) {
                  c.due = day("2026-03-06");
                  // Position 2 lies above the default position 0, which lifts this due date from
                  // tier 4, where the row before has the same day, to tier 2.
                  c.priority_position = 2;
                  c.default_position = 0;
              }),
         PlanReason::Due, 2},
        {with(8, [](auto& c) { c.due = day("2026-03-09"); }), std::nullopt},
        {with(9,
              [](auto& c) {
                  // A promise for Wednesday a week ago, five working days back, still counts. The
                  // next row's promise is one day older and has lapsed.
                  c.promise = PromiseHit{day("2026-02-25"), "jutro", "x"};
              }),
         PlanReason::Promised, 2},
        {with(10,
              [](auto& c) {
                  c.promise = PromiseHit{day("2026-02-24"), "jutro", "x"};
              }),
         std::nullopt},
        {with(11,
              [](auto& c) {
                  // The promised day is tomorrow, so there is nothing to remind of yet.
                  c.promise = PromiseHit{day("2026-03-05"), "jutro", "x"};
              }),
         std::nullopt},
        {with(12, [](auto& c) { c.picked_previous_working_day = true; }), PlanReason::Carried, 3},
    };
    for (const auto& k : cases) {
        const auto plan = build_plan_entries({k.c}, {}, {}, wednesday());
        if (!k.kind) {
            EXPECT_TRUE(plan.entries.empty()) << k.c.issue_id;
            continue;
        }
        // An assertion that stops the test, because the next line reads the first entry.
        ASSERT_EQ(plan.entries.size(), 1u) << k.c.issue_id;
        const auto& e = plan.entries[0];
        EXPECT_EQ(e.kind, *k.kind) << k.c.issue_id;
        EXPECT_EQ(e.tier, k.tier) << k.c.issue_id;
        EXPECT_EQ(e.days, k.days) << k.c.issue_id;
        EXPECT_EQ(e.stalled, k.stalled) << k.c.issue_id;
        // The promise travels with an entry only when it is the reason for that entry.
        EXPECT_EQ(e.promise.has_value(), e.kind == PlanReason::Promised) << k.c.issue_id;
    }
    // Index 6 is ticket 7, the row with a priority above the default.
    EXPECT_TRUE(build_plan_entries({cases[6].c}, {}, {}, wednesday()).entries[0].above);

    // Same tier: the carried row first, then the older wait, then ids.
    std::vector<PlanCandidate> all;
    for (const auto& k : cases) all.push_back(k.c);
    auto plan = build_plan_entries(all, {}, {}, wednesday());
    std::vector<std::uint64_t> ids;
    for (const auto& e : plan.entries) ids.push_back(e.issue_id);
    // Tier 2: the higher priority first, then the older reference (the promise's day).
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 5, 7, 9, 3}));
    EXPECT_EQ(plan.rest, 3u);  // 12 (carried), 2 (wait), 6 (due)
    // Tickets 1, 2 and 3 wait. Ticket 3 counts although its entry is shown as a reminder, and
    // ticket 2 counts although it was cut from the list. The longest wait is ticket 1 with 2 days.
    EXPECT_EQ(plan.waiting, 3u);
    EXPECT_EQ(plan.longest, (qo_core::records::IssueDays{1, 2}));
    // Ticket 3 alone: the reminder of ticket 4 is an hour ahead of the clock.
    EXPECT_EQ(plan.reminders, 1u);
}

// Picked tickets come first, in the order of the picks, and the others follow by tier. Ticket 3 is
// both picked and put off: the put-off wins, so it moves to the skipped list.
TEST(PlanRules, PicksSkipsAndTheJsonForm) {
    PlanCandidate waits = candidate(1);
    waits.needs_you = at("2026-03-03T09:00:00Z");
    // These figures must survive the pick: ticket 1 turns into a Picked entry but still reports
    // its one day of waiting and its two carried days.
    waits.carried = 2;
    waits.carried_from = day("2026-02-27");
    PlanCandidate due = candidate(2);
    due.due = day("2026-03-04");
    PlanCandidate put_off = candidate(3);
    put_off.due = day("2026-03-04");
    PlanCandidate news = candidate(4);
    news.needs_you = at("2026-03-04T10:00:00Z");

    std::vector<Skip> skips;
    skips.push_back(
        Skip{3,
             day("2026-03-05"),
             qo_core::time_text::in_zone(at("2026-03-04T08:00:00Z"), date::locate_zone("UTC")),
             {}});
    // Put off before the news came: the news ends the put-off.
    skips.push_back(
        Skip{4,
             day("2026-03-05"),
             qo_core::time_text::in_zone(at("2026-03-04T08:00:00Z"), date::locate_zone("UTC")),
             {}});
    auto plan = build_plan_entries({waits, due, put_off, news}, skips, {1, 3, 99}, wednesday());
    ASSERT_EQ(plan.entries.size(), 4u);
    EXPECT_EQ(plan.entries[0].kind, PlanReason::Picked);
    EXPECT_EQ(plan.entries[0].days, 1u);
    EXPECT_EQ(plan.entries[0].carried, 2u);
    EXPECT_EQ(plan.entries[1].issue_id, 99u);  // picked, not mirrored
    EXPECT_EQ(plan.entries[2].issue_id, 2u);
    EXPECT_EQ(plan.entries[3].issue_id, 4u);
    // The put-off of ticket 4 was ended by its news, so it is not listed here either.
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].issue_id, 3u);

    const auto empty =
        qo_core::records::serialize_plan_view(build_plan_entries({}, {}, {}, wednesday()));
    // The two empty cases are written differently: a missing longest wait is an explicit null,
    // while an empty skipped list leaves its key out.
    EXPECT_NE(empty.find("\"longest\":null"), std::string::npos);
    EXPECT_EQ(empty.find("skipped"), std::string::npos);
}

state::StoreData mirror() {
    auto data = state::store_data_default();
    data.me = qo_core::records::Me{1, "me", "Me"};
    data.lookups.closed_status_ids = state::Ids{5};
    data.lookups.resolved_status_id = 4;
    // Positions are indexes into this list: the tickets' priority 12 sits at 2 and the default 11
    // at 1, so the tickets rank above the default.
    data.lookups.priority_order = {10, 11, 12};
    data.lookups.default_priority_id = 11;
    auto ticket = [&](std::uint64_t id, std::uint64_t status,
                      std::optional<std::uint64_t> assignee) {
        qo_core::records::Issue issue;
        issue.id = id;
        issue.project = {7, "Web"};
        issue.tracker = {3, "Bug"};
        issue.status = {status, "S"};
        issue.priority = {12, "High"};
        issue.author = {1, "Me"};
        if (assignee) issue.assigned_to = qo_core::records::Named{*assignee, "A"};
        issue.due_date = "2026-03-05";
        issue.created_on = "2026-02-02T09:00:00Z";
        qo_core::records::Journal mine;
        mine.id = 100 + id;
        mine.user = {1, "Me"};
        mine.notes = "<p>zrobię jutro</p>";
        mine.created_on = "2026-03-02T10:00:00Z";
        issue.journals.push_back(mine);
        // The accepted journal is the ticket's newest one, 100 + id, so nothing has moved on since
        // the acceptance. The learning check below relies on that.
        data.issues[id] = state::IssueRecord{issue, 0, 100 + id};
    };
    ticket(1, 2, 1);  // open, mine
    ticket(2, 5, 1);  // closed
    ticket(3, 4, 1);  // resolved, mine
    ticket(4, 2, 9);  // someone else's
    return data;
}

HabitEntry habit(HabitKind kind, std::uint64_t id, std::string_view when) {
    return HabitEntry{kind, id, *qo_core::time_text::parse_rfc3339(when), std::nullopt};
}

TEST(PlanRules, CandidatesFromTheMirrorAndHabits) {
    const auto data = mirror();
    const std::vector<HabitEntry> habits = {
        habit(HabitKind::Picked, 1, "2026-03-03T09:00:00Z"),   // previous working day
        habit(HabitKind::Skipped, 1, "2026-03-03T08:00:00Z"),  // same day: one carried day
        habit(HabitKind::Picked, 1, "2026-03-02T09:00:00Z"),   // before the own comment
        habit(HabitKind::Opened, 1, "2026-02-27T09:00:00Z"),   // not a carrying kind
        habit(HabitKind::Picked, 2, "2026-03-03T09:00:00Z"),
        habit(HabitKind::Picked, 3, "2026-03-03T09:00:00Z"),
        habit(HabitKind::Picked, 4, "2026-03-03T09:00:00Z"),
        habit(HabitKind::Skipped, 4, "2026-03-04T09:00:00Z"),  // a later put-off
    };
    const auto c = plan_candidates(data, habits, wednesday());
    // All four tickets stay in the result, even the closed one; the rules empty their fields
    // instead of dropping them. Entry c[i] is ticket i + 1.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].due, day("2026-03-05"));
    EXPECT_EQ(c[0].carried, 1u);
    EXPECT_EQ(c[0].carried_from, day("2026-03-03"));
    EXPECT_TRUE(c[0].picked_previous_working_day);
    ASSERT_TRUE(c[0].promise);
    EXPECT_EQ(c[0].promise->on, day("2026-03-03"));
    EXPECT_EQ(c[0].priority_position, 2u);
    EXPECT_EQ(c[0].default_position, 1u);

    EXPECT_FALSE(c[1].promise);  // closed: nothing of its own
    EXPECT_EQ(c[1].carried, 0u);
    EXPECT_FALSE(c[1].picked_previous_working_day);
    EXPECT_TRUE(c[2].promise);  // resolved and mine: the promise stays
    // Being resolved takes away the due date and the carried days, though the assignee is the user
    // and the ticket was picked on 3 March.
    EXPECT_FALSE(c[2].due);
    EXPECT_EQ(c[2].carried, 0u);
    EXPECT_FALSE(c[3].due);  // not assigned to the user
    // The pick on 3 March no longer counts, because the ticket was put off on 4 March.
    EXPECT_FALSE(c[3].picked_previous_working_day);

    // The learning step gets the user's open tickets that moved on since they were accepted.
    auto moved = data;
    EXPECT_TRUE(learn_tickets(moved, habits, {}, wednesday()).empty());
    // With no accepted journal, ticket 1 has news since its acceptance and becomes the one ticket
    // to learn from; the others keep their newest journal accepted.
    moved.issues[1].accepted_journal_id = 0;
    const auto tickets = learn_tickets(moved, habits, {}, wednesday());
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].issue_id, 1u);
    EXPECT_EQ(tickets[0].facts.priority_relation, qo_core::learn::PriorityRelation::AboveDefault);
    EXPECT_EQ(tickets[0].facts.touched_previous_working_day, day("2026-03-03"));
}

TEST(PlanRules, DaysInStatusCountFromTheLatestEntryIntoIt) {
    const auto data = mirror();
    auto issue = data.issues.at(1).issue;
    // No journal changes the status, so the count starts at the creation on Monday 2 February:
    // four full weeks give 20 working days and two more lead to Wednesday 4 March.
    EXPECT_EQ(ticket_facts(issue, data.lookups, {}, {}, wednesday()).days_in_status, 22u);
    auto moved = [](std::uint64_t id, std::string_view to, std::string_view when) {
        qo_core::records::Journal j;
        j.id = id;
        j.created_on = std::string(when);
        j.details.push_back({"attr", "status_id", std::nullopt, std::string(to)});
        return j;
    };
    // The ticket enters status 2 on 20 February, leaves it on the 25th and returns on Monday 2
    // March. Only the last stay counts, so Wednesday gives 2 days rather than a sum of both stays.
    issue.journals.push_back(moved(200, "2", "2026-02-20T09:00:00Z"));
    issue.journals.push_back(moved(201, "3", "2026-02-25T09:00:00Z"));
    issue.journals.push_back(moved(202, "2", "2026-03-02T09:00:00Z"));
    const auto facts = ticket_facts(issue, data.lookups, {}, {}, wednesday());
    EXPECT_EQ(facts.days_in_status, 2u);
    qo_core::learn::HoursTable hours;
    hours[1][date::sys_days{day("2026-02-27")}] =
        1.5;  // the third working day back opens the window
    // One working day before the window: if it were counted, the recent hours would be 5.5.
    hours[1][date::sys_days{day("2026-02-26")}] = 4;
    const auto logged = ticket_facts(issue, data.lookups, {}, hours, wednesday());
    EXPECT_EQ(logged.recent_hours, 1.5);
    EXPECT_EQ(logged.last_hours_day, day("2026-02-27"));
}

TEST(PlanRules, AttentionAfterPuttingOff) {
    auto data = mirror();
    data.issues[1].accepted_journal_id = 0;
    data.issues[1].issue.assigned_to = qo_core::records::Named{1, "Me"};
    data.needs_you = {77};  // no longer mirrored
    // Ticket 77 asks for attention through the needs_you set alone; it does not have to be in the
    // mirror.
    EXPECT_TRUE(attention_iter_next(data, {}));
    EXPECT_FALSE(attention_iter_next(data, {Skip{77, day("2026-03-05"), std::nullopt, {}}}));
    // Putting off ticket 78 does nothing for 77.
    EXPECT_TRUE(attention_iter_next(data, {Skip{78, day("2026-03-05"), std::nullopt, {}}}));
    data.needs_you.clear();
    // Ticket 1 has no accepted journal here, yet it raises nothing by itself once the set is
    // empty.
    EXPECT_FALSE(attention_iter_next(data, {}));
}

}  // namespace
}  // namespace qo_tray_lib::plan
