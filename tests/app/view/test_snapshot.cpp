// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/view/snapshot.h"
#include "qo_tray_lib/view/ticket_helpers.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::snapshot {
namespace {

namespace records = qo_core::records;
namespace calendar = qo_core::calendar;
using namespace date::literals;
using Kind = SyncState::Kind;

const date::time_zone* warsaw() {
    return date::locate_zone("Europe/Warsaw");
}

// 10:00 in Warsaw on the given day.
LocalNow at_ten(date::year_month_day day) {
    // Warsaw is one hour ahead of UTC in winter, so 09:00 UTC is 10:00 there. For a date in summer
    // time the same sum would give 11:00.
    return {date::sys_days{day} + std::chrono::hours(9), warsaw()};
}

// The default clock of card(). A Monday makes working days differ from calendar days: a reason
// from Friday is three days old but counts as one working day.
const LocalNow monday = at_ten(2026_y / 12 / 14);

constexpr std::uint64_t me_id = 5;

records::Journal journal(std::uint64_t id, std::uint64_t user, std::string created,
                         std::string notes = "", std::vector<records::Detail> details = {}) {
    records::Journal j;
    j.id = id;
    j.user = {user, fmt::format("User {}", user)};
    j.notes = std::move(notes);
    j.created_on = std::move(created);
    j.details = std::move(details);
    return j;
}

// Builds an open or closed ticket with no journals, updated at the moment it was created. A status
// other than 2 and 5 is named "New" on the ticket, also 3, which the lookups call "Resolved".
state::IssueRecord ticket(std::uint64_t id, std::uint64_t author,
                          std::optional<std::uint64_t> assignee, std::uint64_t status = 1) {
    state::IssueRecord r;
    r.issue.id = id;
    r.issue.project = {1, "Web"};
    r.issue.tracker = {1, "Task"};
    r.issue.status = {status, status == 5 ? "Closed" : status == 2 ? "In progress" : "New"};
    r.issue.priority = {2, "Normal"};
    r.issue.author = {author, fmt::format("User {}", author)};
    if (assignee)
        r.issue.assigned_to = records::Named{*assignee, fmt::format("User {}", *assignee)};
    r.issue.subject = fmt::format("Ticket {}", id);
    r.issue.created_on = "2026-12-01T08:00:00Z";
    r.issue.updated_on = r.issue.created_on;
    return r;
}

// Every test gets a new fixture object and so fresh store data, but the calendar is installed
// outside the object. SetUp and TearDown therefore work as a pair: one installs the test's days
// off, the other puts back a default calendar for the tests that run next.
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        calendar::Calendar c;
        c.days_off.kind = calendar::DaysOff::Kind::days;
        // The day in 2020 lies far in the past and is expected to be missing from the offDays of a
        // snapshot, which lists 24 and 25 December.
        c.days_off.days = {2026_y / 12 / 24, 2026_y / 12 / 25, 2020_y / 1 / 1};
        calendar::install_calendar(c);
        data.me = records::Me{me_id, "ann", "Ann Nowak"};
        data.lookups.statuses = {{1, "New"}, {2, "In progress"}, {3, "Resolved"}, {5, "Closed"}};
        data.lookups.closed_status_ids = state::Ids{5};
        data.lookups.resolved_status_id = 3;
        data.lookups.initial_status_id = 1;
    }
    void TearDown() override { calendar::install_calendar(calendar::Calendar{}); }

    void put(state::IssueRecord r) { data.issues[r.issue.id] = std::move(r); }
    // The card is computed from the current data on each call, so a test can change a ticket and
    // ask again. The id must already have been put into the data.
    TicketItem card(std::uint64_t id, const LocalNow& now = monday, bool polish = false) {
        return issue_card(data.issues.at(id), data, polish, now);
    }

    state::StoreData data = state::store_data_default();
};

// Compares the whole reply, byte by byte, with a stored text, so a change in key order or number
// format shows up here.
TEST_F(SnapshotTest, StoreFileGivesTheExactText) {
    auto read = state::store_data_from_json(
        qo_test::read_file(qo_test::fixture("state/store-snapshot.json")));
    ASSERT_TRUE(read.ok()) << read.error().text();
    Snapshot s = build_snapshot(read.value(), SyncState{Kind::ok, "2026-12-14T08:59:00Z", {}},
                                false, monday, 2);
    // The address and the server kind are set on the finished snapshot; build_snapshot takes
    // neither of them as an argument.
    s.base_url = "https://tracker.example.com";
    s.server = qo_core::server_kind::ServerKind::Redmine;
    const std::string text = snapshot_reply_json(s);
    EXPECT_EQ(text, qo_test::read_file(qo_test::fixture("state/store-snapshot.expected.json")));
    // The rows written out as they were made read as the rows written from the items.
    ASSERT_EQ(s.row_spans.size(), s.items.size());
    // The row texts are made while the snapshot is built. With them gone, the reply has to write
    // each row from its item, and both ways must give the same text.
    s.row_spans.clear();
    EXPECT_EQ(snapshot_reply_json(s), text);
}

// Without a user, the ticket and the logged time in the store stay out of the reply, but their
// keys remain with empty lists. Keys with no value, such as "sprint" and "baseUrl", are written as
// null.
TEST_F(SnapshotTest, NobodySignedInKeepsEveryKey) {
    data.me.reset();
    put(ticket(1, 7, me_id));
    data.settings.reminders.on = false;
    data.time.today = {records::ShortDay{2026_y / 12 / 14, 1, 7}};
    // The kind is offline with no time of the last update, which is written as an explicit null
    // instead of leaving the key out.
    Snapshot s = build_snapshot(data, SyncState{Kind::offline, {}, std::nullopt}, false, monday, 2);
    EXPECT_EQ(snapshot_reply_json(s),
              R"({"state":{"kind":"offline","updated":null},"me":null,"items":[],"time":[],)"
              R"("sprint":null,"offDays":["2026-12-24","2026-12-25"],"waiting":[],)"
              R"("baseUrl":null,"server":"easy8"})");
}

TEST_F(SnapshotTest, StateForms) {
    // The second member of a state is the time of a good sync and the third the last update while
    // offline. Several rows fill in members that their kind does not use, to show that these are
    // left out: needsKey with "x" and "y" prints the kind alone.
    const std::pair<SyncState, const char*> rows[] = {
        {{Kind::needsKey, "x", "y"}, R"({"kind":"needsKey"})"},
        {{Kind::syncing, {}, {}}, R"({"kind":"syncing"})"},
        {{Kind::ok, "2026-12-14T08:00:00Z", "y"}, R"({"kind":"ok","at":"2026-12-14T08:00:00Z"})"},
        {{Kind::ok, "", {}}, R"({"kind":"ok","at":""})"},
        {{Kind::offline, {}, "2026-12-13T07:00:00Z"},
         R"({"kind":"offline","updated":"2026-12-13T07:00:00Z"})"},
        {{Kind::keyRejected, {}, {}}, R"({"kind":"keyRejected"})"},
        {{Kind::roleUnavailable, {}, {}}, R"({"kind":"roleUnavailable"})"},
    };
    for (const auto& [state, text] : rows) {
        qo_core::json::Writer w;
        write_sync_state(w, state);
        EXPECT_EQ(w.str(), text);
    }
}

TEST_F(SnapshotTest, OptionalMembersOfARow) {
    TicketItem row;
    row.id = 1;
    // JSON has no infinity, so the writer puts null. The whole number 3 in the other field is
    // written as 3.0, in the form of a floating-point value.
    row.story_points = std::numeric_limits<double>::infinity();
    row.estimated_hours = 3;
    qo_core::json::Writer w;
    write_ticket_item(w, row);
    EXPECT_NE(w.str().find(R"("norm":null,"storyPoints":null,"estimatedHours":3.0})"),
              std::string::npos)
        << w.str();
    row.norm = StayNote{StayNote::Kind::UpTo, "New", 2, 4, 9, 1};
    // Story points and estimated hours without a value lose their keys altogether, so the row now
    // ends with the stay note. That differs from an empty note, which is written as null above.
    row.story_points.reset();
    row.estimated_hours.reset();
    qo_core::json::Writer w2;
    write_ticket_item(w2, row);
    EXPECT_NE(w2.str().find(R"("norm":{"kind":"upTo","status":"New","median":2,"slow":4,)"
                            R"("samples":9,"now":1}})"),
              std::string::npos)
        << w2.str();
}

// A ticket is stalled from the second working day after the reason. The creation on Friday 11
// December gives 1 on Monday, as the weekend does not count, and 2 on Tuesday.
TEST_F(SnapshotTest, StalledCountsWorkingDaysSinceTheReason) {
    auto r = ticket(1, 7, me_id);
    r.issue.created_on = "2026-12-11T12:00:00Z";  // a Friday
    put(r);
    EXPECT_EQ(card(1).needs_you->kind, needs_you::Kind::Assigned);
    EXPECT_FALSE(card(1).stalled);                           // Monday: one working day
    EXPECT_TRUE(card(1, at_ten(2026_y / 12 / 15)).stalled);  // Tuesday
    data.issues[1].accepted_journal_id = 0;
    data.issues[1].issue.journals = {journal(3, 7, "2026-12-11T13:00:00Z", "<p>see</p>")};
    // Accepting journal 3, the comment of the other user, ends the need. The same Tuesday that
    // made the ticket stalled above now gives neither a need nor a stall, and the row leaves the
    // Move bucket.
    data.issues[1].accepted_journal_id = 3;
    const TicketItem accepted = card(1, at_ten(2026_y / 12 / 15));
    EXPECT_TRUE(accepted.accepted);
    EXPECT_FALSE(accepted.needs_you);
    EXPECT_FALSE(accepted.stalled);
    EXPECT_NE(accepted.bucket, Bucket::Move);
}

// Near means at most two working days ahead, or already past: from Monday 14 December, Wednesday
// the 16th is near and Thursday the 17th is not. A closed status or a date that does not parse
// switches the mark off.
TEST_F(SnapshotTest, DueNearOnAMonday) {
    const std::tuple<const char*, std::uint64_t, bool> rows[] = {
        {"2026-12-16", 1, true},   // Wednesday
        {"2026-12-17", 1, false},  // Thursday
        {"2026-12-08", 1, true},   // overdue
        {"2026-12-16", 5, false},  // closed
        {"16.12.2026", 1, false},  // unreadable
    };
    for (const auto& [due, status, near] : rows) {
        // The user is the author and somebody else holds the ticket, which is enough for the due
        // date to matter to them.
        auto r = ticket(1, me_id, 8, status);
        r.issue.due_date = due;
        put(r);
        EXPECT_EQ(card(1).due_near, near) << due << " " << status;
    }
    // Due tomorrow, but the user neither wrote this ticket nor has it assigned.
    auto others = ticket(2, 7, 8);
    others.issue.due_date = "2026-12-15";
    put(others);
    EXPECT_FALSE(card(2).due_near);
}

// The earliest end day wins and, on the same day, the smaller sprint id; the result lists the
// user's open tickets in that sprint.
TEST_F(SnapshotTest, NearestSprintOfTheUsersOpenTickets) {
    auto in_sprint = [&](std::uint64_t id, std::uint64_t sprint, const char* due,
                         std::optional<std::uint64_t> assignee, std::uint64_t status) {
        auto r = ticket(id, me_id, assignee, status);
        r.issue.easy_sprint = records::Sprint{sprint, fmt::format("S{}", sprint), due};
        put(r);
    };
    // Sprints 40 and 30 end on the same day, so 30 is expected. Tickets 4 and 5 sit in sprints 20
    // and 10 with that same day: either would win the tie if closed tickets or those of other
    // people were let in.
    in_sprint(1, 40, "2026-12-15", me_id, 1);
    in_sprint(2, 30, "2026-12-15", me_id, 1);
    in_sprint(3, 40, "2026-12-15", me_id, 2);
    in_sprint(4, 20, "2026-12-15", me_id, 5);  // done
    in_sprint(5, 10, "2026-12-15", 8, 1);      // somebody else's
    in_sprint(6, 5, "2026-12-20", me_id, 1);   // not near
    in_sprint(7, 6, "20.12.2026", me_id, 1);   // unreadable
    auto s = build_snapshot(data, {}, false, monday, 2);
    ASSERT_TRUE(s.sprint);
    EXPECT_EQ(*s.sprint, (EndingSprint{30, "S30", 2026_y / 12 / 15, {2}}));
    data.issues.erase(2);
    s = build_snapshot(data, {}, false, monday, 2);
    // With ticket 2 gone, sprint 30 has no ticket left and 40 takes its place with both of its
    // tickets, 1 and 3, whatever their open status is.
    EXPECT_EQ(*s.sprint, (EndingSprint{40, "S40", 2026_y / 12 / 15, {1, 3}}));
    // Due on Saturday: the sprint ends on Friday, which is the day before yesterday's Monday.
    data.issues.clear();
    in_sprint(8, 1, "2026-12-19", me_id, 1);
    // Seen from Thursday 17 December, the due date on Saturday the 19th moves back to Friday the
    // 18th, which is near.
    s = build_snapshot(data, {}, false, at_ten(2026_y / 12 / 17), 2);
    EXPECT_EQ(s.sprint->ends, 2026_y / 12 / 18);
}

// A ticket waits for an answer when the user had the last word and the given number of working
// days has passed since. From Wednesday 9 December to Monday the 14th that is 3: Thursday, Friday
// and Monday.
TEST_F(SnapshotTest, WaitingForAnAnswer) {
    auto mine = ticket(1, 7, 8);
    mine.issue.journals = {journal(2, me_id, "2026-12-09T09:00:00Z", "<p>Any news?</p>")};
    put(mine);
    // The reply of user 8 has no text, yet it counts as an answer and ends the wait.
    auto answered = ticket(2, 7, 8);
    answered.issue.journals = {journal(3, me_id, "2026-12-01T09:00:00Z", "<p>?</p>"),
                               journal(4, 8, "2026-12-02T09:00:00Z", "")};
    put(answered);
    auto needs = ticket(3, me_id, me_id);  // assigned to me by a later journal of somebody else
    needs.issue.journals = {journal(5, me_id, "2026-12-01T09:00:00Z", "<p>mine</p>"),
                            journal(6, 8, "2026-12-02T09:00:00Z", "<p>@ann look</p>")};
    put(needs);
    auto s = build_snapshot(data, {}, false, monday, 3);
    // The limit is inclusive: 3 days pass a limit of 3 and fail the limit of 4 below. Ticket 3 is
    // absent because the mention makes it the user's own move.
    EXPECT_EQ(s.waiting, (std::vector<ReplyWait>{{1, "2026-12-09T09:00:00Z", 3}}));
    EXPECT_TRUE(build_snapshot(data, {}, false, monday, 4).waiting.empty());
    // Without the list of closed statuses nothing is reported as waiting, even with a limit of 1
    // that ticket 1 would pass.
    data.lookups.closed_status_ids.reset();
    EXPECT_TRUE(build_snapshot(data, {}, false, monday, 1).waiting.empty());
}

TEST_F(SnapshotTest, WaitingRowsLongestFirst) {
    for (std::uint64_t id : {3, 1, 2}) {
        auto r = ticket(id, me_id, 8);
        // There are no journals, so the user's last word is the creation of the ticket. Ticket 2
        // is the oldest and comes first; 1 and 3 tie and fall back to the smaller id, though 3 was
        // put in before 1.
        r.issue.created_on = id == 2 ? "2026-12-09T08:00:00Z" : "2026-12-10T08:00:00Z";
        put(r);
    }
    auto s = build_snapshot(data, {}, false, monday, 0);
    ASSERT_EQ(s.waiting.size(), 3u);
    EXPECT_EQ(s.waiting[0].issue_id, 2u);
    EXPECT_EQ(s.waiting[1].issue_id, 1u);
    EXPECT_EQ(s.waiting[2].issue_id, 3u);
}

TEST_F(SnapshotTest, LastOwnWord) {
    using ticket_helpers::last_own_word_at;
    auto r = ticket(1, 7, 8);
    // Only the first of the user's three journals says something. The second holds nothing but a
    // script element and white space and the third is empty, so neither moves the time on from 2
    // December.
    r.issue.journals = {journal(2, me_id, "2026-12-02T09:00:00Z", "<p>first</p>"),
                        journal(3, me_id, "2026-12-03T09:00:00Z", " <script>x</script>\n"),
                        journal(4, me_id, "2026-12-04T09:00:00Z", "")};
    EXPECT_EQ(last_own_word_at(r, me_id, data)->utc,
              date::sys_days{2026_y / 12 / 2} + std::chrono::hours(9));
    // A later entry by somebody else ends the user's last word, even without any notes.
    r.issue.journals.push_back(journal(5, 8, "2026-12-05T09:00:00Z"));
    EXPECT_FALSE(last_own_word_at(r, me_id, data));

    auto authored = ticket(2, me_id, 8);
    // The offset is applied: 08:00+01:00 is 07:00 UTC. For an author without comments, the
    // creation is the last word.
    authored.issue.created_on = "2026-12-01T08:00:00+01:00";
    EXPECT_EQ(last_own_word_at(authored, me_id, data)->utc,
              date::sys_days{2026_y / 12 / 1} + std::chrono::hours(7));
    // An own journal without text neither replaces the creation as the last word nor cancels it.
    authored.issue.journals = {journal(9, me_id, "2026-12-02T09:00:00Z", "")};
    EXPECT_TRUE(last_own_word_at(authored, me_id, data));
    // The entry of user 8 stands last in the list but is dated before the user's own journal. That
    // journal says nothing, so what counts is that 09:00 on 1 December is later than the creation
    // at 07:00 UTC.
    authored.issue.journals.push_back(journal(1, 8, "2026-12-01T09:00:00Z"));
    EXPECT_FALSE(last_own_word_at(authored, me_id, data));
    authored.issue.journals.clear();
    // A creation time that does not parse gives no last word instead of an error.
    authored.issue.created_on = "yesterday";
    EXPECT_FALSE(last_own_word_at(authored, me_id, data));
}

// Two tickets fill each bucket and show its inner order: Move puts the older reason first, Updated
// puts important changes before others, and Progress puts the latest update first. In Rest, ticket
// 8 comes first because its status "In progress" sorts ahead.
TEST_F(SnapshotTest, BucketsAndTheirOrder) {
    auto move_late = ticket(1, 7, me_id);
    move_late.issue.created_on = "2026-12-10T08:00:00Z";
    auto move_early = ticket(2, 7, me_id);
    move_early.issue.created_on = "2026-12-09T08:00:00Z";
    auto low = ticket(3, me_id, me_id);
    low.issue.journals = {
        journal(7, 8, "2026-12-12T08:00:00Z", "", {{"attr", "subject", "a", "b"}})};
    auto high = ticket(4, me_id, me_id);
    // A changed due date ranks as high, so ticket 4 goes before ticket 3 although the subject
    // change there is a day newer.
    high.issue.journals = {journal(8, 8, "2026-12-11T08:00:00Z", "",
                                   {{"attr", "due_date", "2026-12-20", "2026-12-18"}})};
    auto progress_old = ticket(5, me_id, me_id, 2);
    progress_old.issue.updated_on = "2026-12-01T08:00:00Z";
    auto progress_new = ticket(6, me_id, me_id, 2);
    progress_new.issue.updated_on = "2026-12-02T08:00:00Z";
    auto resolved = ticket(7, me_id, me_id, 3);  // mine, but resolved: not in progress
    auto rest_a = ticket(8, me_id, 8, 2);        // in progress, not mine
    for (auto* r :
         {&move_late, &move_early, &low, &high, &progress_old, &progress_new, &resolved, &rest_a})
        put(*r);
    auto s = build_snapshot(data, {}, false, monday, 99);
    const auto rows = list_rows(s);
    std::vector<std::pair<std::uint64_t, Bucket>> got;
    for (const TicketItem* i : rows) got.emplace_back(i->id, i->bucket);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, Bucket>>{{2, Bucket::Move},
                                                                  {1, Bucket::Move},
                                                                  {4, Bucket::Updated},
                                                                  {3, Bucket::Updated},
                                                                  {6, Bucket::Progress},
                                                                  {5, Bucket::Progress},
                                                                  {8, Bucket::Rest},
                                                                  {7, Bucket::Rest}}));
    // Row 3 is ticket 3: its changed subject is unread but not marked as high.
    EXPECT_TRUE(rows[3]->unread && !rows[3]->unread->high);
    EXPECT_TRUE(rows[7]->done_for_me);  // the resolved status counts as done
}

// Texts that tie in their first bytes, run on past them or go on with zero bytes are ordered as
// a stable sort by `item_order` orders the rows.
TEST_F(SnapshotTest, RowOrderOfLongAndTyingTexts) {
    // The length is given explicitly; without it the string would end at the zero byte and equal
    // plain "New".
    const std::string zero_tail("New\0", 4);
    const std::vector<std::string> times = {"2026-12-01T08:00:00.000002+01:00",
                                            "2026-12-01T08:00:00.000001+01:00",
                                            "2026-12-01T08:00:00Z",
                                            "2026-12-01T08:00:00Z",
                                            std::string("2026-12-01T08:00:00Z\0", 21),
                                            "2026-12-01T08:00:00.000001+01:00"};
    const std::vector<std::string> statuses = {"Waiting for the customer's answer B",
                                               "Waiting for the customer's answer A",
                                               zero_tail,
                                               "New",
                                               "Waiting for the customer's answer A",
                                               zero_tail};
    std::uint64_t id = 1;
    for (const auto& at : times) {  // assigned to the user at creation: the reason's time
        // Ids run on through both loops: 1 to 6 belong to the times and 7 to 12 to the statuses.
        auto r = ticket(id++, 7, me_id);
        r.issue.created_on = at;
        put(r);
    }
    for (const auto& status : statuses) {  // nobody's move: by status, then the larger id
        auto r = ticket(id++, me_id, 8);
        r.issue.status.name = status;
        put(r);
    }
    std::vector<TicketItem> expected;
    for (const auto& [key, r] : data.issues) expected.push_back(card(key));
    // The plain way to the same order: every card is built alone and sorted with item_order. The
    // list from build_snapshot has to agree with it, ties included.
    std::stable_sort(expected.begin(), expected.end(), item_order);
    std::vector<std::uint64_t> want, got;
    for (const auto& i : expected) want.push_back(i.id);
    const Snapshot s = build_snapshot(data, {}, false, monday, 99);
    for (const TicketItem* i : list_rows(s)) got.push_back(i->id);
    EXPECT_EQ(got, want);
    // Written out so that both ways cannot be wrong together. Tickets 2 and 6 share .000001 and go
    // before 1 with .000002; 3 and 4 tie, and the zero byte puts 5 after them. Among the statuses,
    // "New" comes before "New" with a zero byte, and equal names put the larger id first: 12
    // before 9 and 11 before 8.
    EXPECT_EQ(want, (std::vector<std::uint64_t>{2, 6, 1, 3, 4, 5, 10, 12, 9, 11, 8, 7}));
}

TEST_F(SnapshotTest, ReasonTextInTheUsersLanguageWithTheCurrentStatus) {
    data.settings.roles = {{1, 2}};
    // The lookups no longer know status 2, so the text must use the name on the ticket itself,
    // "Review". The language flag changes the sentence around the name, not the name.
    data.lookups.statuses.erase(2);
    auto r = ticket(1, 7, 8, 2);
    r.issue.status.name = "Review";
    r.issue.journals = {
        journal(3, 7, "2026-12-10T08:00:00Z", "", {{"attr", "status_id", "1", "2"}})};
    put(r);
    EXPECT_EQ(card(1).needs_you->text, "Entered Review");
    EXPECT_EQ(card(1, monday, true).needs_you->text, "Nowy status: Review");
}

// Finished stays in "In progress" of project 1: one per ticket, `days` working days long.
void finished_stay(state::StoreData& data, std::uint64_t id, std::uint64_t assignee, int days) {
    auto r = ticket(id, 7, assignee, 5);
    r.issue.created_on = "2026-11-02T08:00:00Z";  // a Monday
    // The day is formatted as one digit after a 0, so `days` may be at most 7. The old value "2"
    // in the detail tells that the ticket stood in status 2 from its creation, and the move to 5
    // ends that stay.
    r.issue.journals = {journal(id * 10, assignee, fmt::format("2026-11-0{}T08:00:00Z", 2 + days),
                                "", {{"attr", "status_id", "2", "5"}})};
    data.issues[id] = r;
}

TEST_F(SnapshotTest, StayNoteOnlyPastTheSlowFigure) {
    finished_stay(data, 1, 11, 1);
    finished_stay(data, 2, 12, 2);
    finished_stay(data, 3, 13, 3);
    finished_stay(data, 4, 13, 3);
    auto current = ticket(10, 7, 8, 2);
    current.issue.created_on = "2026-12-07T08:00:00Z";  // five working days before Monday
    put(current);
    // The stay figures come from the index, not straight from the tickets, so it is rebuilt after
    // each change of the data and before the next card.
    state::rebuild_issue_index(data, warsaw());
    // The past stays of 1, 2, 3 and 3 days by three assignees give a median of 3, a slow figure of
    // 3 and 4 samples. The current stay of 5 days is past the slow figure, so the note is Longer.
    EXPECT_EQ(card(10).norm, (StayNote{StayNote::Kind::Longer, "In progress", 3, 3, 4, 5}));
    // Back in the status since Thursday: two working days, not past the slow figure.
    data.issues[10].issue.journals = {
        journal(50, 7, "2026-12-08T08:00:00Z", "", {{"attr", "status_id", "2", "1"}}),
        journal(51, 7, "2026-12-10T08:00:00Z", "", {{"attr", "status_id", "1", "2"}})};
    state::rebuild_issue_index(data, warsaw());
    EXPECT_FALSE(card(10).norm);

    // Without journals the ticket is back to its five days in the status, which would earn a note.
    // That leaves the past stays as the reason for its absence.
    data.issues[10].issue.journals.clear();
    finished_stay(data, 3, 12, 3);
    finished_stay(data, 4, 12, 3);
    state::rebuild_issue_index(data, warsaw());
    EXPECT_FALSE(card(10).norm);  // two past assignees only
}

// The rows of the list read the same stay notes as the single cards: each status's figures with
// each ticket's own time in it, for two statuses whose figures differ.
TEST_F(SnapshotTest, ListRowsReadTheStayNotesOfTheirOwnStatus) {
    // Project 1 finishes the status in 1, 1, 2, 3 and 3 days; project 2 takes twice as long.
    const std::tuple<std::uint64_t, std::uint64_t, int> finished[] = {
        {1, 11, 1}, {2, 11, 1}, {3, 12, 2}, {4, 13, 3}, {5, 13, 3}};
    for (const auto& [id, assignee, days] : finished) {
        finished_stay(data, id, assignee, days);
        // The second project gets its own ids and its own three assignees: ticket 1 of user 11 is
        // mirrored as ticket 31 of user 14. Overlapping ids would overwrite the stays of the first
        // project.
        finished_stay(data, id + 30, assignee + 3, 2 * days);
        // Done after the call, because finished_stay puts every ticket into project 1.
        data.issues[id + 30].issue.project = {2, "App"};
    }
    // In the status since: 10 five working days, 12 one, 20 nine, 22 one.
    const std::tuple<std::uint64_t, std::uint64_t, const char*> current[] = {
        {10, 1, "2026-12-07T08:00:00Z"},
        {12, 1, "2026-12-11T08:00:00Z"},
        {20, 2, "2026-12-01T08:00:00Z"},
        {22, 2, "2026-12-11T08:00:00Z"}};
    for (const auto& [id, project, created] : current) {
        auto r = ticket(id, 7, 8, 2);
        r.issue.project.id = project;
        r.issue.created_on = created;
        put(r);
    }
    state::rebuild_issue_index(data, warsaw());
    const Snapshot s = build_snapshot(data, {}, false, monday, 99);
    std::map<std::uint64_t, std::uint32_t> medians;
    for (const TicketItem& row : s.items) {
        // The list and the single card must agree for every row, including the rows where both
        // have no note.
        EXPECT_EQ(row.norm, card(row.id).norm) << row.id;
        // Rows without a note are left out of the map, so it also shows which tickets have one: 12
        // and 22, one working day in the status, do not.
        if (row.norm) medians[row.id] = row.norm->median;
    }
    EXPECT_EQ(medians, (std::map<std::uint64_t, std::uint32_t>{{10, 3}, {20, 4}}));
}

// The last two numbers are compared: 5 is past 4 and gives a Longer note. At 4 against 4 there is
// none, unless the final flag is set, which asks for an UpTo note instead.
TEST(StayNote, Variants) {
    EXPECT_EQ(stay_note("New", 3, 2, 4, 5, false)->kind, StayNote::Kind::Longer);
    EXPECT_FALSE(stay_note("New", 3, 2, 4, 4, false));
    EXPECT_EQ(stay_note("New", 3, 2, 4, 4, true)->kind, StayNote::Kind::UpTo);
}

TEST(NearestSprint, EarliestDayThenSmallestId) {
    using ticket_helpers::min_by_two_keys;
    EXPECT_FALSE(min_by_two_keys({}));
    // The day decides before the id, so "c" loses despite its id of 1. Of the three on 15 December
    // the id 3 beats 9, and between the two entries with id 3 the first one, "b", is kept.
    EXPECT_EQ(min_by_two_keys({{9, "a", 2026_y / 12 / 15, {}},
                               {3, "b", 2026_y / 12 / 15, {}},
                               {1, "c", 2026_y / 12 / 16, {}},
                               {3, "d", 2026_y / 12 / 15, {}}})
                  ->name,
              "b");
}

}  // namespace
}  // namespace qo_tray_lib::snapshot
