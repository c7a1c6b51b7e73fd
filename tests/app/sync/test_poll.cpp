// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <chrono>

#include "app/fake_redmine.h"
#include "app/log_capture.h"
#include "qo_core/base/time_text.h"
#include "qo_tray_lib/sync/poll.h"

namespace qo_tray_lib::poll {
namespace {

using namespace std::chrono_literals;
using qo_test::FakeIssue;
using qo_test::FakeRedmine;

// The tests run poll_once and its helpers against FakeRedmine, a server whose lists are keyed by
// query text and whose failures are keyed by the start of a path. A poll reads the lists, checks
// that the server honoured each filter, fetches details of new or changed tickets and updates the
// stored state, which the tests then inspect along with the requests made. A cycle that fails must
// leave the stored state as it was. Later tests call the member list, lookup and reassignment
// helpers directly.
constexpr const char* assigned = "assigned_to_id=me&status_id=open";
constexpr const char* authored = "author_id=me&status_id=open";
constexpr const char* watched = "watcher_id=me&status_id=open";

// The text must be a valid timestamp, since the result is used without a check.
SysTime at(const char* text) {
    auto t = qo_core::time_text::parse_rfc3339(text);
    return SysTime{std::chrono::duration_cast<SysTime::duration>(t->utc.time_since_epoch())};
}

// User 3 is "me" throughout: a FakeIssue passes the filter checks of the assigned or authored list
// when its assignee or author is 3.
state::StoreData signed_in() {
    state::StoreData s = state::store_data_default();
    s.me = qo_core::records::Me{3, "me", "Me Self"};
    return s;
}

// The default time has a fraction of 800 ms to show that the stored sync time is cut to whole
// seconds: 07.800 is kept as 07, not rounded to 08.
PollContext context(SysTime now = at("2025-03-04T05:06:07.800Z")) {
    PollContext c;
    c.now = now;
    c.zone = date::locate_zone("UTC");
    return c;
}

// Builds a history with one change of assignee, made by user 9. The doubled braces are how fmt
// writes a literal brace.
std::string reassigned_journal(std::uint64_t id, std::uint64_t from, std::uint64_t to) {
    return fmt::format(
        R"([{{"id":{},"user":{{"id":9,"name":"Boss"}},"notes":"","created_on":"2026-01-02T00:00:00Z",)"
        R"("details":[{{"property":"attr","name":"assigned_to_id","old_value":"{}","new_value":"{}"}}]}}])",
        id, from, to);
}

TEST(PollOnce, FirstSyncMirrorsListsAndSecondFetchesOnlyChanges) {
    FakeRedmine srv;
    // The numbers are id, project, status, author and assignee. Ticket 1 is assigned to the user,
    // 2 was written by the user, and 3 is neither, so it can come in through the watched list
    // alone.
    srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};
    srv.issues[1].journals =
        R"([{"id":40,"user":{"id":2,"name":"U2"},"notes":"hi","created_on":"2026-01-01T09:30:00Z"}])";
    srv.issues[2] = FakeIssue{2, 1, 1, 3, 7};
    srv.issues[3] = FakeIssue{3, 1, 1, 7, 7};
    srv.lists[assigned] = {1};
    srv.lists[authored] = {2};
    srv.lists[watched] = {1, 3};

    state::StoreData state = signed_in();
    auto first = poll_once(*srv.client, state, context());
    ASSERT_TRUE(first.ok()) << poll_error_text(first.error());
    // The first sync sets the baseline: what already exists is stored as seen and reported as
    // nothing new, so a fresh sign-in does not flood the user.
    EXPECT_TRUE(first.value().empty());
    EXPECT_EQ(state.issues.size(), 3u);
    EXPECT_EQ(state.issues.at(1).last_seen_journal_id, 40u);
    EXPECT_TRUE(state.baseline_done);
    EXPECT_EQ(state.last_sync, "2025-03-04T05:06:07Z");
    // Ticket 1 stands in two lists but its details are fetched once: three tickets, three
    // requests.
    EXPECT_EQ(srv.detail_requests(), 3u);
    EXPECT_EQ(srv.count("issues.json?"), 3u);  // no role rules: three lists
    EXPECT_EQ(srv.count("projects/1/memberships.json"), 1u);
    EXPECT_EQ(state.lookups.members.at(1), (Ids{2, 3}));
    EXPECT_EQ(state.lookups.users.at(7), "U7");

    // One ticket changed; the member list is fresh for a day.
    srv.issues[3].updated_on = "2026-01-03T10:00:00Z";
    srv.issues[3].journals =
        R"([{"id":50,"user":{"id":3,"name":"Me"},"notes":"mine","created_on":"2026-01-03T10:00:00Z"}])";
    const std::size_t before = srv.paths().size();
    auto second = poll_once(*srv.client, state, context(at("2025-03-04T06:00:00Z")));
    ASSERT_TRUE(second.ok());
    std::vector<std::string> paths = srv.paths();
    paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(paths.size(), 5u);  // three lists, the projects, one detail
    // Finding the text at position 0 means the path starts with it.
    EXPECT_EQ(paths.back().rfind("issues/3.json", 0), 0u);
    EXPECT_EQ(state.issues.at(3).issue.updated_on, "2026-01-03T10:00:00Z");
    EXPECT_EQ(state.issues.at(3).last_seen_journal_id, 50u);  // the user's own comment is seen
}

TEST(PollOnce, FilterChecksAndRoleLists) {
    struct Case {
        const char* name;
        std::vector<state::RoleRule> roles;
        std::function<void(FakeRedmine&)> setup;
        std::optional<std::string> error;  // none: success
    };
    const std::vector<Case> cases = {
        {"assignee is someone else",
         {},
         [](FakeRedmine& s) {
             // The assignee is user 8, neither the user nor a group of theirs. One such ticket
             // fails the whole poll, because a server that ignores the filter could fill the
             // mirror with strangers' tickets.
             s.issues[123] = FakeIssue{123, 1, 1, 2, 8};
             s.lists[assigned] = {123};
         },
         "filter ignored by server: assigned list returned #123"},
        {"assignee is one of my groups",
         {},
         [](FakeRedmine& s) {
             // Group 40 is known from the user's own groups, which the test loop reads first and
             // passes in the context.
             s.groups = R"([{"id":40,"name":"Support"}])";
             s.issues[9] = FakeIssue{9, 1, 1, 2, 40};
             s.lists[assigned] = {9};
         },
         std::nullopt},
        {"assignee is a group of the project, groups not shown",
         {},
         [](FakeRedmine& s) {
             // Here the user's groups do not show 40, but the members of project 1 do, and that is
             // enough to accept the ticket.
             s.member_groups[1] = {40};
             s.issues[9] = FakeIssue{9, 1, 1, 2, 40};
             s.lists[assigned] = {9};
         },
         std::nullopt},
        {"assignee is a group of another project",
         {},
         [](FakeRedmine& s) {
             // Group 40 belongs to project 2 while the ticket is in project 1, so it does not
             // vouch for the assignee.
             s.member_groups[2] = {40};
             s.issues[9] = FakeIssue{9, 1, 1, 2, 40};
             s.lists[assigned] = {9};
         },
         "filter ignored by server: assigned list returned #9"},
        {"author is someone else",
         {},
         [](FakeRedmine& s) {
             s.issues[5] = FakeIssue{5, 1, 1, 2, std::nullopt};
             s.lists[authored] = {5};
         },
         "filter ignored by server: authored list returned #5"},
        {"role project unreadable",
         {{7, 3}},
         [](FakeRedmine& s) { s.failing["issues.json?project_id=7&status_id=3"] = 403; },
         "role rule project 7 is not readable"},
        {"role project missing",
         {{7, 3}},
         [](FakeRedmine& s) { s.failing["issues.json?project_id=7&status_id=3"] = 404; },
         "role rule project 7 is not readable"},
        {"role list in another status",
         {{7, 3}},
         [](FakeRedmine& s) {
             // The ticket is in the right project but in status 4, while the rule asked for 3.
             s.issues[20] = FakeIssue{20, 7, 4, 2, std::nullopt};
             s.lists["project_id=7&status_id=3"] = {20};
         },
         "filter ignored by server: role list 7/3 returned #20"},
        {"list failing with 500",
         {},
         [](FakeRedmine& s) { s.failing["issues.json?watcher_id"] = 500; },
         "server error 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRedmine srv;
        c.setup(srv);
        state::StoreData state = signed_in();
        state.settings.roles = c.roles;
        // A full copy taken before the poll, to prove below that a failed cycle stored nothing.
        const state::StoreData before = state;
        PollContext ctx = context();
        auto groups = current_group_ids(*srv.client);
        ASSERT_TRUE(groups.ok());
        ctx.group_ids = groups.value();
        auto r = poll_once(*srv.client, state, ctx);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(poll_error_text(r.error()), *c.error);
            EXPECT_TRUE(state.same_stored(before));
        } else {
            ASSERT_TRUE(r.ok()) << poll_error_text(r.error());
            EXPECT_EQ(state.issues.size(), 1u);
        }
    }
}

TEST(PollOnce, WhatEntersTheMirror) {
    FakeRedmine srv;
    // Maps project ids to their status: 1 is active and 5 is closed. Projects 99 and 8 are left
    // out on purpose.
    srv.project_status = {{1, 1}, {2, 5}, {7, 1}};
    srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};   // active project
    srv.issues[2] = FakeIssue{2, 2, 1, 2, 3};   // closed project
    srv.issues[4] = FakeIssue{4, 99, 1, 2, 3};  // project the list does not name
    srv.issues[5] = FakeIssue{5, 1, 1, 2, 8};   // watched, someone else's
    srv.issues[6] = FakeIssue{6, 8, 3, 2, 8};   // subproject ticket in a role list
    srv.issues[7] = FakeIssue{7, 7, 3, 2, 8};   // role ticket
    srv.issues[8] = FakeIssue{8, 2, 1, 2, 8};   // kept in view, closed project
    srv.lists[assigned] = {1, 2, 4};
    srv.lists[watched] = {5, 1};
    srv.lists["project_id=7&status_id=3"] = {6, 7};
    state::StoreData state = signed_in();
    state.settings.roles = {{7, 3}};
    PollContext ctx = context();
    // Kept ids are fetched even though no list names them. One that answers 404 is skipped without
    // failing the poll.
    ctx.kept_ids = {8, 30};  // 30 does not exist: it answers 404
    auto r = poll_once(*srv.client, state, ctx);
    ASSERT_TRUE(r.ok()) << poll_error_text(r.error());
    std::vector<std::uint64_t> ids;
    for (const auto& e : state.issues) ids.push_back(e.first);
    // Ticket 2 is out because its project is closed, and 6 because it sits in project 8 while the
    // rule names 7. Ticket 4 stays, as an unknown project is not taken for a closed one, and 8
    // stays because being kept in view outranks its closed project.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 4, 5, 7, 8}));
}

TEST(PollOnce, DetailFailures) {
    // Leaves tickets 1 and 2 stored from a first poll, then changes both on the server and adds 3,
    // so the next poll has to fetch all three details.
    auto setup = [](FakeRedmine& srv, state::StoreData& state) {
        srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};
        srv.issues[2] = FakeIssue{2, 1, 1, 2, 3};
        srv.lists[assigned] = {1, 2};
        ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
        srv.issues[1].updated_on = "2026-02-01T00:00:00Z";
        srv.issues[2].updated_on = "2026-02-01T00:00:00Z";
        srv.issues[3] = FakeIssue{3, 1, 1, 2, 3};
        srv.lists[assigned] = {1, 2, 3};
    };
    {
        SCOPED_TRACE("network failure keeps the stored copy and leaves a new ticket out");
        FakeRedmine srv;
        state::StoreData state = signed_in();
        setup(srv, state);
        srv.failing["issues/1.json"] = -1;
        srv.failing["issues/3.json"] = 500;
        ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
        // The old update time stays with the old copy, so the ticket still counts as changed at
        // the next poll.
        EXPECT_EQ(state.issues.at(1).issue.updated_on, "2026-01-01T10:00:00Z");
        // A failure on one ticket does not hold back the others.
        EXPECT_EQ(state.issues.at(2).issue.updated_on, "2026-02-01T00:00:00Z");
        EXPECT_FALSE(state.issues.count(3));
    }
    {
        SCOPED_TRACE("forbidden drops the ticket");
        FakeRedmine srv;
        state::StoreData state = signed_in();
        setup(srv, state);
        srv.failing["issues/2.json"] = 403;
        ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
        // A refusal is an answer about this ticket, not a passing fault, so the stored copy goes
        // too.
        EXPECT_FALSE(state.issues.count(2));
        EXPECT_TRUE(state.issues.count(3));
    }
    {
        SCOPED_TRACE("a rejected key fails the poll and changes nothing");
        FakeRedmine srv;
        state::StoreData state = signed_in();
        setup(srv, state);
        // Unlike 403, a 401 concerns the key itself, so even one ticket's answer fails the cycle,
        // and nothing fetched alongside it is stored.
        srv.failing["issues/2.json"] = 401;
        const state::StoreData before = state;
        auto r = poll_once(*srv.client, state, context());
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().key_rejected());
        EXPECT_TRUE(state.same_stored(before));
    }
}

TEST(PollOnce, AProjectListPastTheBoundFailsTheCycle) {
    FakeRedmine srv;
    srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};
    srv.lists[assigned] = {1};
    // The claimed total is checked on the first page, so an absurd number ends the walk after one
    // request instead of starting billions of them.
    srv.projects_total = 1'000'000'000'000;
    state::StoreData state = signed_in();
    auto result = poll_once(*srv.client, state, context());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(poll_error_text(result.error()),
              "unexpected response: total_count 1000000000000 is more than the 20000 entries a "
              "list may hold");
    EXPECT_EQ(srv.count("projects.json"), 1u);
    EXPECT_TRUE(state.issues.empty());
    // The sync time stays unset, since a failed cycle must not pass for a completed one.
    EXPECT_EQ(state.last_sync, std::nullopt);
}

// A server whose member list never ends: the walk for the project's groups stops after 200
// pages, says so, and still knows the groups it read.
TEST(PollOnce, TheGroupWalkOfAProjectStopsAt200Pages) {
    FakeRedmine srv;
    srv.member_groups[1] = {40};
    // 30,000 members at 100 a page would be 300 pages, which is past the bound.
    srv.members_claimed = 30'000;
    srv.issues[9] = FakeIssue{9, 1, 1, 2, 40};
    srv.lists[assigned] = {9};
    // The capture has to exist before the poll, or the warning would be missed.
    qo_test::LogCapture log(log_target);
    state::StoreData state = signed_in();
    auto result = poll_once(*srv.client, state, context());
    ASSERT_TRUE(result.ok()) << poll_error_text(result.error());
    EXPECT_EQ(state.issues.size(), 1u);
    const std::string page = "projects/1/memberships.json?limit=100&offset=";
    // Offsets start at 0, so page 200 begins at 19900, and 20000 would be page 201.
    EXPECT_EQ(srv.count(page + "19900"), 1u);
    EXPECT_EQ(srv.count(page + "20000"), 0u);
    EXPECT_TRUE(log.contains("members of project 1 go past 200 pages; groups beyond are not read"))
        << log.out.str();
}

// A list longer than a page comes page by page, each ticket once, as from Redmine.
TEST(PollOnce, AListOfSeveralPagesIsReadOnce) {
    FakeRedmine srv;
    for (std::uint64_t id = 1; id <= 250; ++id) {
        srv.issues[id] = FakeIssue{id, 1, 1, 2, 3};
        srv.lists[assigned].push_back(id);
    }
    auto read = qo_core::qo_client::issue_pages(*srv.client, assigned, 200);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->size(), 250u);
    // Ids in unbroken order show that no ticket was repeated or lost where two pages meet.
    for (std::size_t k = 0; k < read->size(); ++k) EXPECT_EQ((*read)[k].id, k + 1);
    // 250 tickets need offsets 0, 100 and 200: three requests.
    EXPECT_EQ(srv.count(fmt::format("issues.json?{}&limit=100&offset=", assigned)), 3u);
}

TEST(PollOnce, TicketsLeavingTheUser) {
    FakeRedmine srv;
    srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};
    srv.issues[2] = FakeIssue{2, 1, 1, 2, 3};
    srv.lists[assigned] = {1, 2};
    state::StoreData state = signed_in();
    ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());

    // 1 is closed; 2 goes to a colleague after the user last looked.
    srv.lists[assigned] = {};
    srv.issues[1].status = 5;
    srv.issues[2].assignee = 8;
    srv.issues[2].updated_on = "2026-01-02T00:00:00Z";
    // Journal 70 moves the ticket from user 3 to user 8 and is newer than the last one seen. That
    // keeps the ticket for one more look, so that the user learns it was handed over.
    srv.issues[2].journals = reassigned_journal(70, 3, 8);
    ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
    EXPECT_FALSE(state.issues.count(1));
    ASSERT_TRUE(state.issues.count(2));
    EXPECT_EQ(state.issues.at(2).issue.assigned_to->id, 8u);

    // Seen: it leaves on the next poll.
    state.issues.at(2).last_seen_journal_id = 70;
    ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
    EXPECT_FALSE(state.issues.count(2));
}

TEST(PollOnce, ChangedTicketsAreFetchedFourAtATime) {
    FakeRedmine srv;
    for (std::uint64_t id = 1; id <= 10; ++id) {
        srv.issues[id] = FakeIssue{id, 1, 1, 2, 3};
        srv.lists[assigned].push_back(id);
    }
    // The delay makes requests overlap; without it each might finish before the next begins, and
    // the lower bound below could fail.
    srv.detail_delay = 20ms;
    state::StoreData state = signed_in();
    ASSERT_TRUE(poll_once(*srv.client, state, context()).ok());
    EXPECT_EQ(srv.detail_requests(), 10u);
    EXPECT_LE(srv.transport->max_in_flight(), 4);
    // The upper bound alone would also hold for one request at a time, so this one shows that they
    // do run side by side.
    EXPECT_GE(srv.transport->max_in_flight(), 2);
}

TEST(UnassignedFromMe, ComparesTextsAfterTheGivenJournal) {
    qo_core::records::Issue issue;
    auto journal = [](std::uint64_t id, std::optional<std::string> old_v,
                      std::optional<std::string> new_v, std::string name = "assigned_to_id") {
        qo_core::records::Journal j;
        j.id = id;
        j.details.push_back({"attr", std::move(name), std::move(old_v), std::move(new_v)});
        return j;
    };
    issue.journals = {journal(10, "3", "8")};
    EXPECT_TRUE(unassigned_from_me_since(issue, 9, 3));
    // Only journals after the given one count: 10 is later than 9 but not later than itself.
    EXPECT_FALSE(unassigned_from_me_since(issue, 10, 3));
    EXPECT_FALSE(unassigned_from_me_since(issue, 0, 4));
    issue.journals = {journal(10, "3", std::nullopt)};
    // Clearing the assignee takes the ticket from the user just as handing it to someone else
    // does.
    EXPECT_TRUE(unassigned_from_me_since(issue, 0, 3));
    // None of these counts: 3 to 3 is no change, "03" is a different text from "3" even though the
    // number is equal, and the last one changes another field.
    issue.journals = {journal(10, "3", "3"), journal(11, "03", "8"),
                      journal(12, "3", "8", "status_id")};
    EXPECT_FALSE(unassigned_from_me_since(issue, 0, 3));
}

TEST(ProjectMembers, FetchedDailyFailuresRestAnHourAndGoneProjectsExpire) {
    FakeRedmine srv;
    state::StoreData state = signed_in();
    // The mirror must hold a ticket of project 1, because members are fetched for the projects of
    // stored tickets.
    state.issues[1].issue.project.id = 1;
    const SysTime t0 = at("2026-03-02T08:00:00Z");
    refresh_project_members(*srv.client, state, t0);
    EXPECT_EQ(srv.count("projects/1/"), 1u);
    EXPECT_EQ(state.lookups.members_at.at(1), "2026-03-02T08:00:00Z");

    // The list is good for a day: no request after 23 hours, a new one at exactly 24.
    refresh_project_members(*srv.client, state, t0 + 23h);
    EXPECT_EQ(srv.count("projects/1/"), 1u);
    srv.failing["projects/1/"] = 500;
    refresh_project_members(*srv.client, state, t0 + 24h);
    EXPECT_EQ(srv.count("projects/1/"), 2u);
    EXPECT_EQ(state.lookups.members.at(1), (Ids{2, 3}));  // the old list stays
    EXPECT_EQ(state.lookups.members_failed_at.at(1), "2026-03-03T08:00:00Z");
    // 59 minutes after the failure the project still rests. The failure time, not the age of the
    // list, blocks the retry, which comes at the full hour.
    refresh_project_members(*srv.client, state, t0 + 24h + 59min);
    EXPECT_EQ(srv.count("projects/1/"), 2u);

    srv.failing.clear();
    // An empty answer is a success: it removes the stored list and the failure mark, and its fetch
    // time still counts for the day's rest.
    srv.members[1] = {};
    refresh_project_members(*srv.client, state, t0 + 25h);
    EXPECT_EQ(srv.count("projects/1/"), 3u);
    EXPECT_FALSE(state.lookups.members.count(1));
    EXPECT_FALSE(state.lookups.members_failed_at.count(1));

    // Project 1 leaves the mirror; a future time keeps nothing alive; an unreadable one neither.
    state.issues.clear();
    // Neither project has a ticket in the mirror. A time in the future would never grow old and an
    // unreadable one has no age, so both entries are dropped at once.
    state.lookups.members[5] = {1};
    state.lookups.members_at[5] = "2099-01-01T00:00:00Z";
    state.lookups.members[6] = {1};
    state.lookups.members_at[6] = "not a time";
    refresh_project_members(*srv.client, state, t0 + 26h);
    EXPECT_EQ(state.lookups.members_at.count(1), 1u);  // 1 hour old: kept
    EXPECT_FALSE(state.lookups.members.count(5));
    EXPECT_FALSE(state.lookups.members_at.count(6));
    // Project 1 was last fetched at hour 25, so at hour 49 its entry is a full day old and
    // expires.
    refresh_project_members(*srv.client, state, t0 + 49h);
    EXPECT_TRUE(state.lookups.members_at.empty());
    EXPECT_EQ(srv.count("projects/"), 3u);  // no due project: no request
}

TEST(Lookups, RefreshAndItsFailures) {
    FakeRedmine srv;
    state::Lookups l;
    // User names gathered elsewhere are not part of what the server sends here, so a refresh must
    // leave them in place.
    l.users[7] = "Kept";
    EXPECT_TRUE(lookups_incomplete(l));
    ASSERT_TRUE(refresh_lookups(*srv.client, l).ok());
    EXPECT_FALSE(lookups_incomplete(l));
    EXPECT_EQ(l.statuses.size(), 3u);
    EXPECT_EQ(l.priority_order, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(l.resolved_status_id, 3u);
    EXPECT_EQ(l.initial_status_id, 1u);
    EXPECT_EQ(l.closed_status_ids, (Ids{5}));
    EXPECT_EQ(l.default_priority_id, 2u);
    EXPECT_EQ(l.tracker_initial, (std::map<std::uint64_t, std::uint64_t>{{1, 1}}));
    EXPECT_EQ(l.time_activity_id, 9u);
    EXPECT_EQ(l.users.at(7), "Kept");

    struct Case {
        const char* path;
        int status;
        bool fails;
        // An empty map means the server gave a final answer without trackers; no value means it is
        // still unknown.
        std::optional<std::map<std::uint64_t, std::uint64_t>> trackers;
    };
    const std::map<std::uint64_t, std::uint64_t> none;
    // 403 and 404 on trackers settle the matter with an empty map, while 500 leaves it open and
    // the lookups incomplete, yet the refresh succeeds in all three cases. A 401 fails it on any
    // list, and the statuses are required, so there even a 403 does.
    for (const Case& c :
         {Case{"trackers.json", 403, false, none}, Case{"trackers.json", 404, false, none},
          Case{"trackers.json", 500, false, std::nullopt},
          Case{"trackers.json", 401, true, std::nullopt},
          Case{"enumerations/time_entry_activities.json", 401, true, std::nullopt},
          Case{"issue_statuses.json", 403, true, std::nullopt}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
        FakeRedmine s;
        s.failing[c.path] = c.status;
        state::Lookups before;
        // A name is put in first so that the comparison after a failure is not between two empty
        // values.
        before.users[1] = "x";
        state::Lookups after = before;
        auto r = refresh_lookups(*s.client, after);
        EXPECT_EQ(r.ok(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after.tracker_initial, c.trackers);
            EXPECT_EQ(lookups_incomplete(after), !c.trackers.has_value());
        }
    }
}

TEST(Lookups, ResolvedNameFoldsOnlyAsciiCase) {
    using qo_core::records::IssueStatus;
    // The trailing space keeps id 1 from matching, and of the two that match, the first in the
    // list wins, so the answer is 2 and not 3.
    EXPECT_EQ(resolved_status_of(
                  {{1, "Resolved ", false}, {2, "rEsOlVeD", false}, {3, "resolved", false}}),
              2u);
    // An accented letter is not folded to its plain form, and a shorter word is no match either.
    EXPECT_EQ(resolved_status_of({{1, "Résolved", false}, {2, "Resolve", false}}), std::nullopt);
}

}  // namespace
}  // namespace qo_tray_lib::poll
