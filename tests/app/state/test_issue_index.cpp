// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/state/store_data.h"

namespace qo_tray_lib::state {

namespace {

using qo_core::records::Detail;
using qo_core::records::Journal;

// Checks how ticket journals become statistics of the stays in each project and status, and how a
// resolved status is learned from them. The small builders make tickets whose journals
// `build_issue_index` walks in UTC; `departures` skips the journals and fills an index by hand for
// the learning tests. Learning also needs the closed and initial status ids from the lookups,
// which `with_closed` supplies. The calendar is shared state, so the test that installs one also
// puts the default back.
Detail attr(const char* name, std::optional<std::string> old_v, std::optional<std::string> new_v) {
    return Detail{"attr", name, std::move(old_v), std::move(new_v)};
}

Journal journal(std::uint64_t id, std::uint64_t user, const char* at, std::vector<Detail> details) {
    Journal j;
    j.id = id;
    j.user = {user, ""};
    j.created_on = at;
    j.details = std::move(details);
    return j;
}

// `status` is the status the ticket has now; earlier ones come from the old values in its
// journals. Every ticket shares one project, tracker and creation time, so their stays add up
// under the same keys.
IssueRecord ticket(std::uint64_t id, std::uint64_t status, std::vector<Journal> journals,
                   std::optional<std::uint64_t> assignee = std::nullopt) {
    IssueRecord r;
    r.issue.id = id;
    r.issue.project = {1, "Proj"};
    r.issue.tracker = {2, "Bug"};
    r.issue.status = {status, ""};
    if (assignee) r.issue.assigned_to = qo_core::records::Named{*assignee, ""};
    r.issue.created_on = "2026-03-02T08:00:00Z";  // a Monday
    r.issue.journals = std::move(journals);
    return r;
}

// The zone belongs to the library's time zone database, so callers keep a plain pointer and never
// free it.
const date::time_zone* utc() {
    return date::locate_zone("UTC");
}

}  // namespace

TEST(IssueIndex, StaysHandOffsAndFirstAssignees) {
    // By id, journal 19 changes status 1 to 1 and ends no stay, journal 20 moves 1 to 2 on
    // Wednesday, and journal 21 moves 2 to 3 on Friday. The stay in status 1 therefore runs from
    // Monday to Wednesday, two working days.
    std::map<std::uint64_t, IssueRecord> issues;
    // Journals out of order on purpose: the walk goes by journal id.
    issues[1] = ticket(1, 3,
                       {journal(21, 8, "2026-03-06T08:00:00Z",
                                {attr("status_id", "2", "3"), attr("assigned_to_id", "7", "")}),
                        journal(20, 7, "2026-03-04T08:00:00Z",
                                {attr("status_id", "1", "2"), attr("assigned_to_id", "6", "7")}),
                        journal(19, 7, "2026-03-03T08:00:00Z", {attr("status_id", "1", "1")})});
    issues[2] = ticket(2, 1, {}, 6);
    const IssueIndex index = build_issue_index(issues, utc());

    EXPECT_EQ(index.project_names.at(1), "Proj");
    const StayStats& first = index.stays.at({1, 1});
    EXPECT_EQ(first.samples, 1u);
    EXPECT_EQ(first.durations, std::vector<std::uint32_t>{2});
    EXPECT_EQ(first.next_statuses, (Counts{{2, 1}}));
    EXPECT_EQ(first.movers, (Counts{{7, 1}}));
    // Journal 20 gives the ticket from 6 to 7 in the same step that moves it to status 2, so the
    // hand-off is counted under the status entered.
    EXPECT_EQ(first.handoffs.at(2), (Counts{{7, 1}}));
    EXPECT_EQ(first.assignees, 1u);
    EXPECT_EQ(first.ongoing.size(), 1u);  // ticket 2, since its creation

    const StayStats& second = index.stays.at({1, 2});
    EXPECT_TRUE(second.handoffs.empty());     // clearing the assignee is no hand-off
    EXPECT_FALSE(index.stays.count({1, 3}));  // only an ongoing stay
    // This key is project and tracker, not project and status. Ticket 1 counts for 6 through the
    // old value in journal 20, ticket 2 through its present assignee, as it has no journals.
    EXPECT_EQ(index.first_assignees.at({1, 2}), (Counts{{6, 2}}));
}

TEST(IssueIndex, StayQuantile) {
    // The last argument is the share of stays still going on. Of {1, 2, 3}, a third remains after
    // 2 days, which is the first time the share is at most 0.5; reaching 0.2 takes 3 days.
    EXPECT_EQ(stay_quantile({1, 2, 3}, {}, 0.5), 2u);
    EXPECT_EQ(stay_quantile({1, 2, 3}, {}, 0.2), 3u);
    // Ongoing stays count only for as long as they were seen. The one of 1 day drops out before
    // day 5, so one of the two left ends there and the share falls to 0.5. It never gets down to
    // 0.2, hence no value in the next case.
    EXPECT_EQ(stay_quantile({5}, {1, 9}, 0.5), 5u);
    EXPECT_EQ(stay_quantile({5}, {1, 9}, 0.2), std::nullopt);
    EXPECT_EQ(stay_quantile({}, {1}, 0.5), std::nullopt);
}

// Stays count the calendar's working days: weekends and days off are left out.
TEST(IssueIndex, StaysCountWorkingDaysOfTheCalendar) {
    auto d = [](const char* t) { return *qo_core::records::parse_date(t); };
    qo_core::calendar::Calendar holiday;
    holiday.days_off.kind = qo_core::calendar::DaysOff::Kind::days;
    holiday.days_off.days = {d("2026-03-04")};  // a Wednesday off
    // `working_days_between` takes no calendar and uses the installed one, so this must come
    // before the counts and the index.
    qo_core::calendar::install_calendar(holiday);

    // The start day is left out and the end day counted: Friday to Monday gives only Monday. Equal
    // or reversed dates give 0.
    EXPECT_EQ(working_days_between(d("2026-03-06"), d("2026-03-09")), 1u);  // over a weekend
    EXPECT_EQ(working_days_between(d("2026-03-06"), d("2026-03-06")), 0u);
    EXPECT_EQ(working_days_between(d("2026-03-09"), d("2026-03-06")), 0u);
    EXPECT_EQ(working_days_between(d("2026-03-02"), d("2026-03-06")), 3u);  // over the day off

    // Created on Monday, moved on Friday: Tuesday, Thursday and Friday.
    std::map<std::uint64_t, IssueRecord> issues;
    issues[1] =
        ticket(1, 2, {journal(5, 7, "2026-03-06T08:00:00Z", {attr("status_id", "1", "2")})});
    const IssueIndex index = build_issue_index(issues, utc());
    // The durations are already stored in the index, so the default calendar can return before
    // they are checked, and later tests do not inherit the day off.
    qo_core::calendar::install_calendar({});
    EXPECT_EQ(index.stays.at({1, 1}).durations, std::vector<std::uint32_t>{3});
}

namespace {

/// An index whose (project, status) entries carry only departure counts.
IssueIndex departures(std::vector<std::tuple<std::uint64_t, Counts>> rows) {
    IssueIndex index;
    std::uint64_t project = 0;
    for (auto& [status, next] : rows) {
        StayStats s;
        s.next_statuses = next;
        // The sample count has to agree with the departures: {5: 5, 2: 3} makes 8 samples.
        for (const auto& [to, count] : next) s.samples += count;
        // Each row gets a project of its own, so two rows with the same status would not overwrite
        // each other. Learning has to add up over projects.
        index.stays[{++project, status}] = s;
    }
    return index;
}

StoreData with_closed() {
    StoreData d;
    d.lookups.closed_status_ids = Ids{5};
    d.lookups.initial_status_id = 1;
    return d;
}

}  // namespace

TEST(LearnedResolvedStatus, Thresholds) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::uint64_t, Counts>> rows;
        std::optional<std::uint64_t> want;
    };
    // Status 5 is closed and 1 is initial. Eight departures are enough and seven are not; 6 of 10
    // going to a closed status pass, while 5 of 9 fail. Arrivals must also come from a status
    // other than the initial one. In the last case status 4 is listed first, so 3 can win only by
    // its id.
    const Case cases[] = {
        {"8 departures, 5 closed, 4 of 5 arrivals from work",
         {{3, {{5, 5}, {2, 3}}}, {2, {{3, 4}}}, {1, {{3, 1}}}},
         3},
        {"7 departures", {{3, {{5, 5}, {2, 2}}}, {2, {{3, 4}}}, {1, {{3, 1}}}}, std::nullopt},
        {"6 of 10 to closed", {{3, {{5, 6}, {2, 4}}}, {2, {{3, 4}}}}, 3},
        {"5 of 9 to closed", {{3, {{5, 5}, {2, 4}}}, {2, {{3, 4}}}}, std::nullopt},
        {"entered only from the initial status", {{3, {{5, 9}}}, {1, {{3, 4}}}}, std::nullopt},
        {"never entered", {{3, {{5, 9}}}}, std::nullopt},
        {"equal shares: more departures",
         {{3, {{5, 9}, {2, 1}}}, {4, {{5, 18}, {2, 2}}}, {2, {{3, 1}, {4, 1}}}},
         4},
        {"equal everything: lower id",
         {{4, {{5, 9}, {2, 1}}}, {3, {{5, 9}, {2, 1}}}, {2, {{3, 1}, {4, 1}}}},
         3},
    };
    for (const auto& c : cases) {
        StoreData d = with_closed();
        EXPECT_EQ(learn_resolved_status(departures(c.rows), d), c.want) << c.name;
    }
    // The rows that gave 3 above give nothing without the status ids that `with_closed` sets.
    StoreData unknown;
    EXPECT_EQ(learn_resolved_status(departures(cases[0].rows), unknown), std::nullopt);
}

TEST(LearnedResolvedStatus, KeptClearedAndLearnedAgain) {
    // In both indexes 9 of 10 departures go to the closed status, but `a` supports only status 3
    // and `b` only status 4.
    const IssueIndex a = departures({{3, {{5, 9}, {2, 1}}}, {2, {{3, 1}}}});
    const IssueIndex b = departures({{4, {{5, 9}, {2, 1}}}, {2, {{4, 1}}}});
    StoreData d = with_closed();
    refresh_learned_resolved_status(a, d);
    EXPECT_EQ(d.lookups.learned_resolved_status_id, 3u);
    // A learned status is kept even though `b` has no stays in status 3 at all, so new data alone
    // does not change it.
    refresh_learned_resolved_status(b, d);
    EXPECT_EQ(d.lookups.learned_resolved_status_id, 3u);
    // An explicitly set resolved status takes the place of the learned one, which is cleared and
    // not merely hidden.
    d.lookups.resolved_status_id = 7;
    refresh_learned_resolved_status(b, d);
    EXPECT_FALSE(d.lookups.learned_resolved_status_id);
    // With neither value left, the next refresh learns from the index it is given, now 4.
    d.lookups.resolved_status_id.reset();
    refresh_learned_resolved_status(b, d);
    EXPECT_EQ(d.lookups.learned_resolved_status_id, 4u);
}

}  // namespace qo_tray_lib::state
