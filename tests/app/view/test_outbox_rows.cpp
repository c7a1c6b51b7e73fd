// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "app/editing_fixture.h"
#include "qo_tray_lib/view/outbox_rows.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::outbox_rows {

namespace records = qo_core::records;
using records::Sent;

namespace {

// Each table knows one id, so both outcomes of a name lookup can be reached: status 2 becomes "In
// Progress", while user 9 is absent and comes out as "#9".
state::Lookups named_lookups() {
    state::Lookups l = state::lookups_default();
    l.statuses = {{2, "In Progress"}};
    l.users = {{5, "Ann"}};
    l.priorities = {{4, "High"}};
    l.sprints = {{7, "Sprint 7"}};
    return l;
}

}  // namespace

// The fields are set in another order than the expected parts, so the comparison pins the order
// that change_parts itself makes. The notes and the project id are set as well and give no part.
TEST(OutboxRows, PartsInTheirFixedOrderWithNamesOrIds) {
    records::IssueChange c;
    c.estimated_hours = Sent<double>::set(2.5);
    c.easy_sprint_id = Sent<std::uint64_t>::set(7);
    c.status_id = 2;
    c.assigned_to_id = 9;  // not known to the mirror
    c.author_id = 5;
    c.priority_id = 4;
    // Whole numbers lose their fraction in the part's text: 2 is shown as "2", while 2.5 hours
    // stay "2.5".
    c.easy_story_points = Sent<double>::set(2);
    // A cleared field is not the same as an untouched one: it gives a part with an empty value,
    // while an untouched field gives no part at all.
    c.parent_issue_id = Sent<std::uint64_t>::clear();
    c.due_date = Sent<records::Date>::clear();
    c.notes = "note";
    c.project_id = 3;
    const std::vector<ChangePart> want{
        {"status", "In Progress"}, {"assignee", "#9"},   {"priority", "High"}, {"author", "Ann"},
        {"sprint", "Sprint 7"},    {"storyPoints", "2"}, {"parent", ""},       {"due", ""},
        {"estimate", "2.5"}};
    EXPECT_EQ(change_parts(c, named_lookups()), want);

    records::IssueChange d;
    d.due_date = Sent<records::Date>::set(records::parse_date_text("2026-03-09").value());
    d.easy_sprint_id = Sent<std::uint64_t>::clear();
    EXPECT_EQ(change_parts(d, named_lookups()),
              (std::vector<ChangePart>{{"sprint", ""}, {"due", "2026-03-09"}}));
}

TEST(OutboxRows, CommandsListReleaseAndDiscard) {
    qo_test::TempDir dir;
    qo_test::ShellFixture f;
    state::StoreData data = state::store_data_default();
    data.lookups = named_lookups();
    f.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir / "shared", data));

    auto empty = qo_test::run_editing(f.app, "outbox", "{}");
    EXPECT_EQ(empty.json, "[]");

    qo_core::outbox::NewWaiting time_only;
    time_only.issue_id = 12;
    time_only.subject = "Printer";
    time_only.hours = 1.5;
    // 1'773'000'000 seconds after the epoch is 2026-03-08T20:00:00Z, the queuedAt of both rows
    // below.
    time_only.queued_at = records::Instant(std::chrono::seconds(1'773'000'000));
    ASSERT_TRUE(f.state().outbox.push(time_only).ok());
    qo_core::outbox::NewWaiting status = time_only;
    // The copy keeps the issue, subject and time of the first entry; without this reset the second
    // row would show 1.5 hours instead of null.
    status.hours.reset();
    status.text = "done";
    // The copied entry has no change yet, so one is put in before the arrow writes a status into
    // it.
    status.change = records::IssueChange{};
    status.change->status_id = 2;
    ASSERT_TRUE(f.state().outbox.push(status).ok());
    auto entries = f.state().outbox.items();
    ASSERT_EQ(entries.size(), 2u);
    f.state().outbox.set_held(entries[1], records::Held::refused("Status is invalid"));

    auto rows = qo_test::run_editing(f.app, "outbox", "{}");
    ASSERT_TRUE(rows.ok);
    EXPECT_EQ(rows.json,
              R"([{"id":1,"issueId":12,"subject":"Printer","text":"","parts":[],"hours":1.5,)"
              R"("held":null,"queuedAt":"2026-03-08T20:00:00Z"},)"
              R"({"id":2,"issueId":12,"subject":"Printer","text":"done",)"
              R"("parts":[{"field":"status","value":"In Progress"}],"hours":null,)"
              R"("held":{"kind":"refused","message":"Status is invalid"},)"
              R"("queuedAt":"2026-03-08T20:00:00Z"}])");

    // Releasing an entry that is not held still marks it checked and wakes the poll loop.
    (void)f.state().poll_wake->try_take();
    auto sent = qo_test::run_editing(f.app, "send_waiting", R"({"id":1})");
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.json, "null");
    EXPECT_TRUE(f.state().outbox.items()[0].checked);
    // The earlier take emptied the signal, so a wake found here comes from send_waiting. Taking it
    // also uses it up, which lets the check after the discards show that discarding does not wake
    // the loop.
    EXPECT_TRUE(f.state().poll_wake->try_take());

    auto discarded = qo_test::run_editing(f.app, "discard_waiting", R"({"id":2})");
    EXPECT_TRUE(discarded.ok);
    EXPECT_EQ(f.state().outbox.items().size(), 1u);
    // An id that is not there is no failure; the page still hears of it.
    EXPECT_TRUE(qo_test::run_editing(f.app, "discard_waiting", R"({"id":99})").ok);
    EXPECT_FALSE(f.state().poll_wake->try_take());
    // One event for each of the three editing commands: the release, the discard of 2 and the
    // discard of the absent 99. The plain "outbox" reads add none.
    EXPECT_EQ(f.event_names(),
              (std::vector<std::string>{"outbox-changed", "outbox-changed", "outbox-changed"}));
}

}  // namespace qo_tray_lib::outbox_rows
