// SPDX-License-Identifier: MIT
// test-label: redmine
// Why tickets need carol, from tickets made on the seeded Redmine: the mirror of two refresh
// cycles, the digest of the second and the list snapshot built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "qo_core/calendar/calendar.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/sync/poll_cycle.h"
#include "qo_tray_lib/view/snapshot.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::poll {
namespace {

namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using qo_test::redmine_server;

// Each user gets a client of their own, since the API key decides whom Redmine records as the
// author of a ticket or note.
qc::ClientPtr client_for(const qo_test::RedmineUser& user) {
    auto client = qc::build_client_default(redmine_server().url, user.api_key);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);
    return client;
}

// Gives 0 when the server refuses the ticket. The failure is only recorded, so the test has to
// look for it before it relies on the ids. The tracker is simply the first one the server lists.
std::uint64_t create(const qc::Client& client, std::string subject, std::uint64_t assignee) {
    const auto& s = redmine_server();
    records::NewIssue fresh;
    fresh.project_id = s.number("REDMINE_PROJECT_ALPHA_ID");
    fresh.tracker_id = qc::get_trackers(client).value().front().id;
    fresh.subject = std::move(subject);
    fresh.assigned_to_id = assignee;
    auto id = qc::create_issue(client, fresh);
    EXPECT_TRUE(id.ok()) << qc::client_error_text(id.error());
    return id.ok() ? id.value() : 0;
}

void change(const qc::Client& client, std::uint64_t id, records::IssueChange c) {
    auto sent = qc::update_issue(client, id, c);
    EXPECT_TRUE(sent.ok()) << qc::client_error_text(sent.error());
}

records::IssueChange note(std::string text) {
    records::IssueChange c;
    c.notes = std::move(text);
    return c;
}

// Server timestamps are whole seconds: let each step land in a later one.
void next_second() {
    // The extra 100 ms make sure a second boundary is crossed: a step at 10.00 s is followed by
    // one at 11.10 s or later, never by one with the same whole second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

// Runs one cycle to take in what the server already holds, makes three tickets, then runs a second
// cycle and checks its digest and the snapshot. Both cycles run as carol, so every reason is seen
// from her side.
TEST(RedmineSnapshot, MentionedReassignedAndWaitingTickets) {
    const auto& s = redmine_server();
    auto alice = client_for(s.alice);
    auto carol = client_for(s.carol);
    qo_test::TempDir dir;
    std::filesystem::create_directories(dir / "shared");

    std::mutex mutex;
    state::StoreData live = state::store_data_default();
    live.settings.reminders.on = false;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::int64_t> last_sync{0};
    GroupCache groups;
    CycleEnv env{mutex,     live,  dir / "app/store.json", dir / "shared", generation,
                 last_sync, groups};
    std::vector<needs_you::DigestItem> digest;
    // Appends rather than replaces, so the digest has to be emptied between the cycles.
    env.digest_notices = [&](const std::vector<needs_you::DigestItem>& items, bool,
                             const state::StoreData&) {
        digest.insert(digest.end(), items.begin(), items.end());
    };

    auto first = refresh_cycle(env, *carol, false);
    ASSERT_TRUE(first.ok()) << poll_error_text(first.error());
    // Drops what the first cycle reported about tickets that were there before, leaving only the
    // second cycle's items.
    digest.clear();
    next_second();

    // Reassigned: alice takes a ticket of her own and hands it to carol.
    const auto reassigned = create(*alice, "Snapshot test: reassigned to carol", s.alice.id);
    next_second();
    records::IssueChange to_carol;
    to_carol.assigned_to_id = s.carol.id;
    change(*alice, reassigned, to_carol);
    next_second();
    // Mentioned: alice gives carol a ticket, carol answers, alice mentions her again.
    const auto mentioned = create(*alice, "Snapshot test: carol mentioned", s.carol.id);
    change(*carol, mentioned, note("Looking at it."));
    // Puts the mention in a later second than carol's answer, so the order of the two can be told
    // from their times.
    next_second();
    change(*alice, mentioned, note("@carol the totals are still off, could you check again?"));
    // Waiting: carol asks alice and nobody has answered yet.
    const auto waiting = create(*carol, "Snapshot test: waiting for alice", s.alice.id);
    change(*carol, waiting, note("Alice, I need the March numbers before I can go on."));
    // The helpers record failures without stopping the test; this ends it before a missing ticket
    // or change can confuse the checks below.
    ASSERT_FALSE(::testing::Test::HasFailure());

    auto second = refresh_cycle(env, *carol, false);
    ASSERT_TRUE(second.ok()) << poll_error_text(second.error());

    // The digest names the two newly needed tickets, the earlier reason first.
    std::vector<needs_you::DigestItem> ours;
    // The server is shared and may hold other tickets that need carol, so only the three made here
    // are kept.
    for (const auto& item : digest) {
        if (item.issue_id == reassigned || item.issue_id == mentioned || item.issue_id == waiting)
            ours.push_back(item);
    }
    // The waiting ticket passes the filter above as well, so a count of two also shows that it was
    // not announced.
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0].issue_id, reassigned);
    EXPECT_EQ(ours[0].kind, needs_you::Kind::Assigned);
    EXPECT_EQ(ours[0].actor, "Alice Anders");
    EXPECT_EQ(ours[1].issue_id, mentioned);
    EXPECT_EQ(ours[1].kind, needs_you::Kind::Mentioned);
    EXPECT_EQ(ours[1].subject, "Snapshot test: carol mentioned");

    // Two weeks on, with the installed calendar's days off.
    std::lock_guard lock(mutex);
    ASSERT_TRUE(live.issues.count(reassigned) && live.issues.count(mentioned) &&
                live.issues.count(waiting));
    // Fourteen days contain ten weekdays whatever day the test runs on. The lower bound of 4
    // waiting days further down therefore leaves ample room for holidays.
    const snapshot::LocalNow later{std::chrono::system_clock::now() + std::chrono::hours(24 * 14),
                                   date::locate_zone("Europe/Berlin")};
    state::SyncState ok;
    ok.kind = state::SyncState::Kind::ok;
    const auto snap = snapshot::build_snapshot(live, ok, false, later, 2);
    // Returns a copy of the row, found by ticket id because the snapshot's order is not what is
    // tested here.
    auto row = [&](std::uint64_t id) {
        auto it = std::find_if(snap.items.begin(), snap.items.end(),
                               [&](const auto& i) { return i.id == id; });
        EXPECT_NE(it, snap.items.end()) << id;
        return *it;
    };
    const auto r = row(reassigned);
    ASSERT_TRUE(r.needs_you);
    EXPECT_EQ(r.needs_you->text, "Alice Anders assigned it to you");
    EXPECT_EQ(r.needs_you->actor_id, s.alice.id);
    EXPECT_EQ(r.bucket, snapshot::Bucket::Move);
    EXPECT_TRUE(r.stalled);
    const auto m = row(mentioned);
    ASSERT_TRUE(m.needs_you);
    EXPECT_EQ(m.needs_you->text, "Alice Anders mentioned you");
    // The last journal is alice's mention, so the time must be that of her note and not of the
    // ticket's creation or carol's answer.
    EXPECT_EQ(m.needs_you->at, live.issues.at(mentioned).issue.journals.back().created_on);
    // A ticket on which carol spoke last asks nothing of her; it shows up in the waiting list
    // instead.
    EXPECT_FALSE(row(waiting).needs_you);
    auto wait = std::find_if(snap.waiting.begin(), snap.waiting.end(),
                             [&](const auto& w) { return w.issue_id == waiting; });
    ASSERT_NE(wait, snap.waiting.end());
    EXPECT_GE(wait->days, 4u);
    // The reverse must hold too: tickets that need carol are not also listed as waiting for
    // someone else.
    EXPECT_TRUE(std::none_of(snap.waiting.begin(), snap.waiting.end(), [&](const auto& w) {
        return w.issue_id == mentioned || w.issue_id == reassigned;
    }));

    // Same data and same moment with only the language flag changed, so the reason must stay and
    // just its wording turn Polish.
    const auto polish = snapshot::build_snapshot(live, ok, true, later, 2);
    auto pm = std::find_if(polish.items.begin(), polish.items.end(),
                           [&](const auto& i) { return i.id == mentioned; });
    ASSERT_NE(pm, polish.items.end());
    ASSERT_TRUE(pm->needs_you);
    EXPECT_EQ(pm->needs_you->text, "Wzmianka o Tobie: Alice Anders");
}

}  // namespace
}  // namespace qo_tray_lib::poll
