// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/cycle_state.h"
#include "app/fake_redmine.h"
#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/calendar/calendar_store.h"
#include "qo_tray_lib/sync/poll_cycle.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::poll {
namespace {

using namespace std::chrono_literals;
using qo_core::records::Date;
using qo_test::FakeIssue;
using qo_test::FakeRedmine;

// Key into the fake server's lists. It is the filter text of the first issues.json request,
// without the paging part, so a test decides which ticket ids that request returns.
constexpr const char* assigned = "assigned_to_id=me&status_id=open";

// The parse result is dereferenced unchecked, so the text has to be a valid RFC 3339 time. The
// cast brings it to the clock precision that SysTime uses.
SysTime at(const char* text) {
    auto t = qo_core::time_text::parse_rfc3339(text);
    return SysTime{std::chrono::duration_cast<SysTime::duration>(t->utc.time_since_epoch())};
}

/// A refresh cycle's surroundings made of plain values.
struct Harness : qo_test::CycleState {
    // The tests steer the cycle through this fake: they fill issues and lists, set error codes in
    // failing, and use on_request to act in the middle of a request.
    FakeRedmine srv;
    std::vector<state::SyncState> states;
    int snapshots = 0;
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<bool> stale_flags;
    SysTime now = at("2026-03-04T17:00:00Z");  // a Wednesday

    // The hooks capture this, so a Harness has to stay where it was built; a copy or a move would
    // leave them writing into the old object.
    Harness() {
        srv.issues[1] = FakeIssue{1, 1, 1, 2, 3};
        srv.lists[assigned] = {1};
        env.zone = date::locate_zone("UTC");
        // Reads the member at call time, so a test moves the clock by adding to now between two
        // runs.
        env.now = [this] { return now; };
        env.set_sync_status = [this](const state::SyncState& s) { states.push_back(s); };
        env.emit_snapshot = [this] {
            // The cycle therefore has to release the mutex before it calls this hook.
            std::lock_guard lock(mutex);  // the snapshot takes the lock itself
            ++snapshots;
        };
        env.show_notification = [this](const std::string& t, const std::string& b) {
            shown.emplace_back(t, b);
        };
        // Keeps just the stale flag of each call. The number of flags thus also tells how often
        // the digest was asked for, and an empty vector means it never was.
        env.digest_notices = [this](const std::vector<needs_you::DigestItem>&, bool stale,
                                    const state::StoreData&) { stale_flags.push_back(stale); };
        // With reminders on, a cycle also asks for time entries and may show notices, which would
        // disturb the exact request list checked in the first test.
        live.settings.reminders.on = false;
        // The calendar is installed outside this object, so an empty one is put in place to keep
        // days off from an earlier test out of this one.
        qo_core::calendar::install_calendar(qo_core::calendar::Calendar{});
    }

    // Runs one whole cycle on the calling thread. The hooks have all fired by the time it returns,
    // so tests can read the recordings directly.
    qo_core::Result<CycleEnd, PollError> run(bool had_failures = false) {
        return refresh_cycle(env, *srv.client, had_failures);
    }
};

// The first run starts from an empty store and fetches everything. The second, five minutes later,
// may ask for just the three ticket lists and the projects, because the lookups are stored, the
// calendar was already asked for that day and ticket 1 has not changed.
TEST(RefreshCycle, FillsTheStoreOnceAndThenSendsNoLookupRequests) {
    Harness h;
    auto r = h.run();
    ASSERT_TRUE(r.ok()) << poll_error_text(r.error());
    EXPECT_EQ(r.value(), CycleEnd::written);
    const state::StoreData saved = state::load_store_data(h.dir / "app/store.json");
    ASSERT_TRUE(saved.me);
    EXPECT_EQ(saved.me->id, 3u);
    EXPECT_EQ(saved.issues.size(), 1u);
    EXPECT_TRUE(saved.baseline_done);
    EXPECT_EQ(saved.last_sync, "2026-03-04T17:00:00Z");
    EXPECT_FALSE(saved.lookups.statuses.empty());
    EXPECT_EQ(saved.needs_you, (std::set<std::uint64_t>{1}));
    // Compares the whole vector, so an extra status reported along the way would fail as well.
    EXPECT_EQ(
        h.states,
        (std::vector<state::SyncState>{{state::SyncState::Kind::ok, "2026-03-04T17:00:00Z", {}}}));
    EXPECT_EQ(h.snapshots, 1);
    // The same moment as last_sync, 2026-03-04T17:00:00Z, in milliseconds since 1970.
    EXPECT_EQ(h.last_sync_ms.load(), 1'772'643'600'000);
    EXPECT_EQ(h.srv.count("easy_calendar/feed.json"), 1u);  // a 404: stored as no days

    // Remembers how many requests the first cycle made, so that they can be cut off the front of
    // the list below.
    const std::size_t before = h.srv.paths().size();
    h.now += 5min;
    ASSERT_TRUE(h.run().ok());
    std::vector<std::string> paths = h.srv.paths();
    paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "issues.json?assigned_to_id=me&status_id=open&limit=100&offset=0",
                         "issues.json?author_id=me&status_id=open&limit=100&offset=0",
                         "issues.json?watcher_id=me&status_id=open&limit=100&offset=0",
                         "projects.json?set_filter=1&limit=100&offset=0"}));
    EXPECT_EQ(h.snapshots, 2);
}

// A cycle remembers the generation it began with and drops its results when the number has moved
// on. That is not an error: the result is ok with the value discarded, and neither a status nor a
// snapshot goes out.
TEST(RefreshCycle, AccountChangeDuringTheCycleWritesNothing) {
    Harness h;
    h.env.gather_kept_ids = [&h] {
        ++h.generation;  // the user saves another key while the lists are fetched
        return Ids{};
    };
    auto r = h.run();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), CycleEnd::discarded);
    EXPECT_FALSE(std::filesystem::exists(h.dir / "app/store.json"));
    EXPECT_FALSE(h.live.me);
    EXPECT_TRUE(h.states.empty());
    EXPECT_EQ(h.snapshots, 0);
}

TEST(RefreshCycle, SettingsAndWidgetSavedDuringTheCycleSurvive) {
    Harness h;
    bool first = true;
    h.env.gather_kept_ids = [&] {
        // The hook is called again at the end of the cycle with the mutex already held. Locking on
        // that call too would block the thread on itself, so the edit is made on the first call
        // alone.
        if (first) {
            first = false;
            std::lock_guard lock(h.mutex);
            h.live.settings.poll_minutes = 9;
            h.live.widget = state::Widget{10, 20};
        }
        return Ids{};
    };
    ASSERT_TRUE(h.run().ok());
    // The cycle has to merge its tickets into the live data. Writing back a copy taken at its
    // start would undo both edits.
    EXPECT_EQ(h.live.settings.poll_minutes, 9u);
    EXPECT_EQ(h.live.widget, (state::Widget{10, 20}));
    EXPECT_EQ(h.live.issues.size(), 1u);
}

// A journal list with one comment, id 5, by user 2. The signed-in user is 3, so it counts as
// somebody else's. The two raw strings join into one JSON text.
constexpr const char* one_comment =
    R"([{"id":5,"user":{"id":2,"name":"U2"},"notes":"n","created_on":"2026-01-01T10:00:00Z",)"
    R"("details":[]}])";

// Covers the three fates of a stored ticket in one cycle: 1 is unchanged, 2 is changed on the
// server and 3 is gone. The addresses taken after the first run show whether records were edited
// in place or replaced.
TEST(RefreshCycle, LiveTicketsAreUpdatedInPlace) {
    Harness h;
    for (std::uint64_t id : {1, 2, 3}) h.srv.issues[id] = FakeIssue{id, 1, 1, 2, 3};
    // The comment gives ticket 1 a journal buffer that is not empty; comparing the addresses of
    // empty vectors would prove little.
    h.srv.issues[1].journals = one_comment;
    h.srv.lists[assigned] = {1, 2, 3};
    ASSERT_TRUE(h.run().ok());
    ASSERT_EQ(h.live.issues.size(), 3u);
    const state::IssueRecord* one = &h.live.issues.at(1);
    const state::IssueRecord* two = &h.live.issues.at(2);
    const auto* one_journals = one->issue.journals.data();
    // Zero lies below journal 5, so the comment is unread and the ticket has to turn up in
    // needs_you after the next cycle.
    h.live.issues.at(1).last_seen_journal_id = 0;  // marked unread before the cycle

    // The later time is what makes the cycle fetch ticket 2 again; the new status arrives with
    // that fetch.
    h.srv.issues[2].updated_on = "2026-02-01T10:00:00Z";
    h.srv.issues[2].status = 2;
    h.srv.issues.erase(3);
    h.srv.lists[assigned] = {1, 2};
    // Runs while a request is being served and takes the mutex, so the cycle must not hold it
    // during network calls. The rfind from position 0 is a starts-with test.
    h.srv.on_request = [&](const std::string& path) {
        if (path.rfind("issues/2.json", 0) != 0) return;
        std::lock_guard lock(h.mutex);  // the user reads ticket 2 while it is fetched
        h.live.issues.at(2).last_seen_journal_id = 9;
    };
    h.now += 5min;
    ASSERT_TRUE(h.run().ok());

    EXPECT_EQ(h.live.issues.size(), 2u);
    EXPECT_FALSE(h.live.issues.contains(3));  // gone from the server
    EXPECT_EQ(h.live.issues.at(1).last_seen_journal_id, 0u);
    EXPECT_TRUE(h.live.needs_you.contains(1));
    EXPECT_EQ(h.live.issues.at(2).issue.status.id, 2u);
    EXPECT_EQ(h.live.issues.at(2).issue.updated_on.str(), "2026-02-01T10:00:00Z");
    // Server fields and local fields are merged separately: status and time come from the fetch,
    // while the read mark set during the fetch survives.
    EXPECT_EQ(h.live.issues.at(2).last_seen_journal_id, 9u);
    // The records stay in the memory they had; the unchanged ticket was not copied.
    EXPECT_EQ(&h.live.issues.at(1), one);
    EXPECT_EQ(h.live.issues.at(1).issue.journals.data(), one_journals);
    EXPECT_EQ(&h.live.issues.at(2), two);
    const state::StoreData saved = state::load_store_data(h.dir / "app/store.json");
    // The file has to match memory in full, including the read mark that changed mid-cycle.
    EXPECT_EQ(saved.issues, h.live.issues);
}

// The fetched copy is dated 1 February and the live one has become 2 February by the time of the
// merge. The later updated_on wins, so the older answer must not overwrite the subject.
TEST(RefreshCycle, AFresherCopyStoredDuringTheFetchStays) {
    Harness h;
    ASSERT_TRUE(h.run().ok());
    h.srv.issues[1].updated_on = "2026-02-01T10:00:00Z";
    h.srv.on_request = [&](const std::string& path) {
        if (path.rfind("issues/1.json", 0) != 0) return;
        std::lock_guard lock(h.mutex);  // the user's comment brought back a newer copy
        auto& issue = h.live.issues.at(1).issue;
        issue.updated_on = "2026-02-02T10:00:00Z";
        issue.subject = "after my comment";
    };
    h.now += 5min;
    ASSERT_TRUE(h.run().ok());
    EXPECT_EQ(h.live.issues.at(1).issue.subject, "after my comment");
    EXPECT_EQ(h.live.issues.at(1).issue.updated_on.str(), "2026-02-02T10:00:00Z");
}

// Ticket 9 is on no list and unknown to the server, so the kept ids alone can save it from
// removal. The first answer is empty and the second names 9, which means the cycle has to go by
// the later one.
TEST(RefreshCycle, ATicketKeptInViewDuringTheCycleStays) {
    Harness h;
    ASSERT_TRUE(h.run().ok());
    int asked = 0;
    h.env.gather_kept_ids = [&] {
        // Returns before the lock below, since the mutex is already held on this second call.
        if (++asked > 1) return Ids{9};  // asked again under the lock, at the end
        std::lock_guard lock(h.mutex);   // the user opens ticket 9, on no list of theirs
        state::IssueRecord opened = h.live.issues.at(1);
        opened.issue.id = 9;
        opened.issue.subject = "opened from a link";
        h.live.issues[9] = opened;
        return Ids{};
    };
    h.now += 5min;
    ASSERT_TRUE(h.run().ok());
    ASSERT_TRUE(h.live.issues.contains(9));
    EXPECT_EQ(h.live.issues.at(9).issue.subject, "opened from a link");
    EXPECT_TRUE(h.live.issues.contains(1));
}

// The discarded cycle began when the read mark was 5, and the user set it to 0 meanwhile. The
// following cycle has to start from the live data; anything left over from the dropped one could
// bring the 5 back.
TEST(RefreshCycle, ADiscardedCycleLeavesNothingForTheNext) {
    Harness h;
    h.srv.issues[1].journals = one_comment;
    ASSERT_TRUE(h.run().ok());
    // Comments found by the very first cycle count as read, so the mark starts at the newest
    // journal id.
    ASSERT_EQ(h.live.issues.at(1).last_seen_journal_id, 5u);

    bool first = true;
    h.env.gather_kept_ids = [&] {
        if (first) {
            first = false;
            std::lock_guard lock(h.mutex);
            h.live.issues.at(1).last_seen_journal_id = 0;  // marked unread during the cycle
            ++h.generation;
        }
        return Ids{};
    };
    h.now += 5min;
    ASSERT_EQ(h.run().value(), CycleEnd::discarded);
    h.now += 5min;
    ASSERT_EQ(h.run().value(), CycleEnd::written);
    EXPECT_EQ(h.live.issues.at(1).last_seen_journal_id, 0u);
    EXPECT_EQ(h.live.needs_you, (std::set<std::uint64_t>{1}));
}

TEST(RefreshCycle, AFailedOrStoppedCycleLeavesTheTicketsAsTheyWere) {
    Harness h;
    h.srv.issues[2] = FakeIssue{2, 1, 1, 2, 3};
    h.srv.lists[assigned] = {1, 2};
    ASSERT_TRUE(h.run().ok());
    // The copy checks values, the pointer below checks that the record was not replaced by an
    // equal one.
    const std::map<std::uint64_t, state::IssueRecord> before = h.live.issues;
    const state::IssueRecord* one = &h.live.issues.at(1);
    h.srv.issues[2].updated_on = "2026-02-01T10:00:00Z";
    h.srv.issues[2].status = 2;
    // Leaving 1 off the list makes a removal due as well as the update of 2, so applying either
    // too early would show.
    h.srv.lists[assigned] = {2};

    // A 401 on one ticket ends the whole cycle with an error, after the lists have already been
    // read.
    h.srv.failing["issues/2.json"] = 401;  // the key is turned down mid-cycle
    h.now += 5min;
    EXPECT_FALSE(h.run().ok());
    EXPECT_EQ(h.live.issues, before);
    EXPECT_EQ(&h.live.issues.at(1), one);

    // Without this the 401 would end the next run before the stop is noticed.
    h.srv.failing.clear();
    std::atomic<bool> going = true;
    h.env.keep_going = [&] { return going.load(); };
    h.srv.on_request = [&](const std::string& path) {
        if (path.rfind("issues/2.json", 0) == 0) going = false;  // the program quits
    };
    // A stop is reported as discarded, not as an error, and leaves the tickets just as untouched.
    EXPECT_EQ(h.run().value(), CycleEnd::discarded);
    EXPECT_EQ(h.live.issues, before);
    EXPECT_EQ(&h.live.issues.at(1), one);
}

// One failed request in a first cycle must leave no partial results behind, not even lookups. The
// error goes back to the caller; the cycle itself reports no status for it.
TEST(RefreshCycle, FailureLeavesTheStateAsItWas) {
    Harness h;
    h.srv.failing["projects.json"] = 500;
    auto r = h.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(poll_error_text(r.error()), "server error 500");
    EXPECT_FALSE(h.live.me);
    EXPECT_TRUE(h.live.lookups.statuses.empty());
    EXPECT_FALSE(std::filesystem::exists(h.dir / "app/store.json"));
    EXPECT_TRUE(h.states.empty());
}

TEST(RefreshCycle, StaleAfterFailuresOrALongGap) {
    Harness h;
    ASSERT_TRUE(h.run().ok());  // first ever: the gap is the whole time since 1970
    h.now += 5min;
    ASSERT_TRUE(h.run().ok());
    // The clock has not moved since the last run, so the gap is zero and the failure flag alone
    // makes this one stale.
    ASSERT_TRUE(h.run(true).ok());
    h.now += 7min;
    ASSERT_TRUE(h.run().ok());
    EXPECT_EQ(h.stale_flags, (std::vector<bool>{true, false, true, true}));
    // With a last argument of 0 the limit is 120 000 ms, and exactly that much is still fresh; one
    // millisecond more is stale.
    EXPECT_FALSE(is_stale(false, 0, 120'000, 0));
    EXPECT_TRUE(is_stale(false, 0, 120'001, 0));
    EXPECT_FALSE(is_stale(false, 500'000, 100, 3));  // the clock went back
}

// A first cycle would otherwise record one stale flag, so the empty vector shows that the hook was
// not called.
TEST(RefreshCycle, NotificationsOffSkipsTheDigest) {
    Harness h;
    h.live.settings.notifications = false;
    ASSERT_TRUE(h.run().ok());
    EXPECT_TRUE(h.stale_flags.empty());
}

TEST(RefreshCycle, EasyCalendarFeedOnceADayAndASecondSnapshotWhenDaysChange) {
    Harness h;
    // The range reaches 400 days to either side of the given day: 1772582400 is midnight UTC on 4
    // March 2026, and 400 days are 34560000 seconds.
    EXPECT_EQ(feed_path(Date{date::year{2026}, date::March, date::day{4}}),
              "easy_calendar/feed.json?start=1738022400&end=1807142400"
              "&enabled_calendars[]=easy_holiday_calendar");
    // The end day is not included, so this event covers 5 and 6 March, two days.
    h.srv.feed = R"([{"start":"2026-03-05","end":"2026-03-07","allDay":true}])";
    ASSERT_TRUE(h.run().ok());
    EXPECT_EQ(h.snapshots, 2);  // the days off changed
    auto file = qo_core::calendar_store::calendar_read(h.dir / "shared");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value().zq);
    EXPECT_EQ(file.value().zq->days.size(), 2u);
    const Date today{date::year{2026}, date::March, date::day{4}};
    // This date is what holds back another feed request on the same day.
    EXPECT_EQ(file.value().zq->fetched_on, today);

    // Later the same day: no second feed request, one snapshot.
    h.now += 1h;
    ASSERT_TRUE(h.run().ok());
    EXPECT_EQ(h.srv.count("easy_calendar/"), 1u);
    EXPECT_EQ(h.snapshots, 3);

    // Next day the feed fails on the network: the days stay, the day counts as fetched.
    h.now += 24h;
    // The cycle still succeeds: a failing calendar feed, unlike a failing projects request, does
    // not end it.
    h.srv.failing["easy_calendar/"] = -1;
    ASSERT_TRUE(h.run().ok());
    file = qo_core::calendar_store::calendar_read(h.dir / "shared");
    EXPECT_EQ(file.value().zq->days.size(), 2u);
    EXPECT_EQ(file.value().zq->fetched_on, (Date{date::year{2026}, date::March, date::day{5}}));

    // A Redmine (404) empties them.
    h.now += 24h;
    h.srv.failing.clear();
    h.srv.feed.reset();
    ASSERT_TRUE(h.run().ok());
    file = qo_core::calendar_store::calendar_read(h.dir / "shared");
    EXPECT_TRUE(file.value().zq->days.empty());
}

// A 200 answer that is no JSON keeps the stored days; JSON that is no list empties them.
TEST(RefreshCycle, EasyCalendarFeedAnswersThatAreNoList) {
    // The store is seeded with one day off and yesterday's fetch date, so a kept day and an
    // updated date can be told apart from an untouched file.
    const Date yesterday{date::year{2026}, date::March, date::day{3}};
    const Date today{date::year{2026}, date::March, date::day{4}};
    const Date stored{date::year{2026}, date::March, date::day{20}};
    struct Case {
        const char* answer;
        std::size_t days;
    };
    // Two arrays in a row are no single JSON value, so that answer counts as broken and the day
    // stays. The object parses but is no list, so the count drops to 0.
    for (const Case& c :
         {Case{"{broken", 1}, Case{"", 1}, Case{"[] []", 1}, Case{R"({"events":[]})", 0}}) {
        // A new directory for each case keeps one answer's result from reaching the next.
        qo_test::TempDir dir;
        const auto shared = dir.path() / "shared";
        ASSERT_TRUE(qo_core::calendar::save_easy8_calendar(shared, std::vector<Date>{stored},
                                                           std::string("Holidays"), yesterday)
                        .ok());
        FakeRedmine srv;
        srv.feed = c.answer;
        easy8_calendar_feed(*srv.client, shared, today, date::locate_zone("UTC"));
        auto file = qo_core::calendar_store::calendar_read(shared);
        ASSERT_TRUE(file.ok() && file.value().zq) << c.answer;
        EXPECT_EQ(file.value().zq->days.size(), c.days) << c.answer;
        // The date moves on even after a broken answer, so it counts as that day's fetch.
        EXPECT_EQ(file.value().zq->fetched_on, today) << c.answer;
    }
}

// Goes through three harnesses: the user is present, the user is away, and the time entries cannot
// be fetched. The notices and the sent marks have to go together, or a reminder would be lost or
// repeated.
TEST(RefreshCycle, MyTimeReminderIsStoredAndShown) {
    Harness h;
    h.live.settings.reminders.on = true;  // 16:30; it is 17:00 on a Wednesday
    ASSERT_TRUE(h.run().ok());
    const auto& time = h.live.time;
    EXPECT_EQ(time.sent.gaps, (Date{date::year{2026}, date::March, date::day{4}}));
    ASSERT_TRUE(time.sent.end_of_day);
    EXPECT_EQ(time.earlier.size(), 2u);  // Monday and Tuesday, nothing logged
    EXPECT_EQ(time.today.size(), 1u);
    // Gaps of earlier days come first, then the end-of-day notice for today.
    ASSERT_EQ(h.shown.size(), 2u);
    EXPECT_EQ(h.shown[0].second, "Time missing: Monday 8 h, Tuesday 8 h.");
    EXPECT_EQ(h.shown[1].second, "0 h of 8 logged today. Fill in My time.");
    EXPECT_EQ(state::load_store_data(h.dir / "app/store.json").time, time);

    // Away while due: no notice, nothing recorded, the return is awaited.
    Harness away;
    away.live.settings.reminders.on = true;
    bool pending = false;
    away.env.away = [] { return true; };
    away.env.set_my_time_pending = [&](bool p) { pending = p; };
    ASSERT_TRUE(away.run().ok());
    EXPECT_TRUE(away.shown.empty());
    EXPECT_FALSE(away.live.time.sent.gaps);
    EXPECT_TRUE(pending);

    // The entries can't be fetched: nothing changes.
    Harness failing;
    failing.live.settings.reminders.on = true;
    // The cycle as a whole still ends well; just the time check is skipped and keeps its empty
    // state.
    failing.srv.failing["time_entries.json"] = 500;
    ASSERT_TRUE(failing.run().ok());
    EXPECT_EQ(failing.live.time, state::TimeCheck{});
    EXPECT_TRUE(failing.shown.empty());
}

TEST(FeedEvents, DatesAndDays) {
    const date::time_zone* warsaw = date::locate_zone("Europe/Warsaw");
    auto ev = [](const char* json) { return qo_core::json::Value::parse(json); };
    auto d = [](int y, unsigned m, unsigned dd) {
        return Date{date::year{y}, date::month{m}, date::day{dd}};
    };
    struct DateCase {
        const char* start;
        std::optional<Date> want;
    };
    // The offset case is 04:30 UTC on 3 March, 05:30 in Warsaw, so it lands on the next day. Text
    // that is no full timestamp goes by its leading date, which needs two-digit months and days
    // and must exist in the calendar.
    for (const auto& c : std::vector<DateCase>{{R"("2026-03-02")", d(2026, 3, 2)},
                                               {R"("2026-03-02T23:30:00-05:00")", d(2026, 3, 3)},
                                               {R"("2026-03-02X")", d(2026, 3, 2)},
                                               {R"("2026-03-02 09:00")", d(2026, 3, 2)},
                                               {R"("2026-3-2")", std::nullopt},
                                               {R"("2026-02-30")", std::nullopt},
                                               {"17", std::nullopt}}) {
        SCOPED_TRACE(c.start);
        // The start text is pasted in as raw JSON, quotes included, so 17 arrives as a number and
        // gives no date.
        EXPECT_EQ(feed_event_date(ev((std::string(R"({"start":)") + c.start + "}").c_str()),
                                  "start", warsaw),
                  c.want);
    }
    using Days = std::vector<Date>;
    // The end is exclusive: 24 to 27 December gives the 24th, 25th and 26th.
    EXPECT_EQ(
        feed_event_days(ev(R"({"start":"2026-12-24","end":"2026-12-27","allDay":true})"), warsaw),
        (Days{d(2026, 12, 24), d(2026, 12, 25), d(2026, 12, 26)}));
    // Without an allDay field the event is treated as lasting whole days.
    EXPECT_EQ(feed_event_days(ev(R"({"start":"2026-12-24","end":"2026-12-27"})"), warsaw).size(),
              3u);
    // An explicit false leaves just the start day, whatever the end says.
    EXPECT_EQ(
        feed_event_days(ev(R"({"start":"2026-12-24","end":"2026-12-27","allDay":false})"), warsaw),
        Days{d(2026, 12, 24)});
    // An end equal to the start would give an empty range, yet the start day still counts.
    EXPECT_EQ(feed_event_days(ev(R"({"start":"2026-12-24","end":"2026-12-24"})"), warsaw),
              Days{d(2026, 12, 24)});
    // The two years hold 730 days; the list is cut at 366, which bounds what one event can add.
    EXPECT_EQ(feed_event_days(ev(R"({"start":"2026-01-01","end":"2028-01-01"})"), warsaw).size(),
              366u);
    EXPECT_TRUE(feed_event_days(ev(R"({"end":"2026-01-01"})"), warsaw).empty());
}

}  // namespace
}  // namespace qo_tray_lib::poll
