// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/log_capture.h"
#include "app/shell_fixture.h"
#include "qo_core/json/time_values.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"

namespace {

using namespace qo_tray_lib::shell;
namespace app = qo_tray_lib::app;
namespace pr = qo_core::presence;
using namespace std::chrono_literals;

using qo_test::LogCapture;

// Exercises how presence events turn into away and back changes, and what those changes wake,
// report and log. Events go in through note_presence or presence_event with an explicit time, so
// most tests need no real waiting; the fixture's state then shows the result. Further tests cover
// the helpers around it: habit entries since a moment, the time payload, sleeping in steps, and
// waits that a notification can end.
pr::Event idle(std::uint64_t seconds) {
    return {pr::kind_idle_report, seconds};
}

TEST(Presence, IdleReportsMakeTheUserAwayFromSixHundredSecondsAndLogOnce) {
    qo_test::ShellFixture f;
    LogCapture log;
    auto now = f.clock;
    EXPECT_TRUE(note_presence(f.state(), {idle(599)}, now).empty());
    auto c = note_presence(f.state(), {idle(600)}, now);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], pr::Change::Away);
    // The absence is dated back to when the input stopped, not to when the report came in.
    EXPECT_EQ(f.state().away_since, now - 600s);
    // A longer idle report while already away is no new change, so the log below holds a single
    // line.
    EXPECT_TRUE(note_presence(f.state(), {idle(700)}, now).empty());
    EXPECT_EQ(log.out.str(), "presence: Away\n");
}

TEST(Presence, AnEndedConditionJudgesIdlenessAgainFromTheSource) {
    qo_test::ShellFixture f;
    auto now = f.clock;
    std::uint64_t idle_now = 900;
    // Captured by reference, so assigning `idle_now` later changes what the source answers.
    f.app.presence_clock.idle_seconds = [&] { return idle_now; };
    presence_event(f.app, {2, 0}, now);  // flag 2 set: away
    note_presence(f.state(), {idle(900)}, now);
    presence_event(f.app, {3, 0}, now);  // flag 2 cleared, but still idle
    // Clearing the flag is not enough for a return: the source still says 900 seconds, above the
    // limit of 600.
    EXPECT_TRUE(f.state().presence.away());
    EXPECT_FALSE(f.state().reminders_wake.pending());
    // With the source at 0, the same pair of events now does end the absence and wakes the
    // reminders.
    idle_now = 0;
    presence_event(f.app, {2, 0}, now);
    auto c = presence_event(f.app, {3, 0}, now);
    ASSERT_EQ(c, std::vector<pr::Change>{pr::Change::Back});
    EXPECT_TRUE(f.state().reminders_wake.try_take());
}

TEST(Presence, TheSettleTimerWakesThePollLoopAndGoesWithTheState) {
    {
        qo_test::ShellFixture f;
        f.app.presence_clock.delay = 0s;
        presence_event(f.app, {1, 0}, f.clock);
        // The zero delay lets the timer fire at once; 60 seconds is only the upper bound before
        // the test would fail.
        EXPECT_EQ(wait_sleep_or_wake(60s, *f.state().poll_wake), WaitResult::woken);
    }
    // Linux lists one directory entry per thread of the process here, so the distance is the
    // thread count.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
    };
    // Counted after the first fixture is gone, so its timer does not raise the baseline.
    const auto before = threads();
    {
        qo_test::ShellFixture f;
        f.app.presence_clock.delay = 1h;
        presence_event(f.app, {1, 0}, f.clock);
        presence_event(f.app, {1, 0}, f.clock);  // replaces the first
        EXPECT_FALSE(f.state().poll_wake->pending());
    }
    // A timer thread that outlived the fixture, from either event, would raise the count. Fewer is
    // accepted, as unrelated threads may end meanwhile.
    EXPECT_LE(threads(), before);
}

TEST(Presence, ALongAbsenceIsReportedByTheNextShowingOnly) {
    struct Row {
        std::chrono::seconds away;
        bool reported;
    };
    // The limit is inclusive: 2700 seconds, or 45 minutes, is reported and one second less is not.
    for (auto row : {Row{2699s, false}, Row{2700s, true}}) {
        qo_test::ShellFixture f;
        auto start = f.clock;
        note_presence(f.state(), {idle(0)}, start);
        presence_event(f.app, {2, 0}, start);  // a system condition: away from now
        auto back = start + row.away;
        presence_event(f.app, {3, 0}, back);
        auto first = popover_shown_presence(f.app, back);
        EXPECT_EQ(first.has_value(), row.reported) << row.away.count();
        if (row.reported) {
            EXPECT_EQ(*first, start);
        }
        // The first showing uses the report up, so asking again at the same moment gives nothing.
        EXPECT_FALSE(popover_shown_presence(f.app, back));
    }
}

TEST(Presence, AReturnWakesThePollLoopOnlyWhenWorkWaits) {
    qo_test::ShellFixture f;
    auto now = f.clock;
    note_presence(f.state(), {idle(800)}, now);
    note_presence(f.state(), {idle(0)}, now);
    // Nothing waits yet, so the return only marks activity in the digest.
    EXPECT_FALSE(f.state().poll_wake->pending());
    EXPECT_TRUE(f.state().digest.activity);
    // The same away and back sequence now wakes the loop, because this flag marks work as waiting.
    f.state().digest.my_time_pending = true;
    note_presence(f.state(), {idle(800)}, now);
    note_presence(f.state(), {idle(0)}, now);
    EXPECT_TRUE(f.state().poll_wake->pending());
}

TEST(ActedSince, OnlySkipsPicksAndActionsAtOrAfterTheMoment) {
    using qo_core::records::HabitKind;
    // Equals 09:00:00.5 UTC. The first entry below is a tenth of a second earlier; the second is
    // later, at 11:00 UTC, but merely opening does not count.
    auto moment = *qo_core::records::parse_offset_time("2026-03-05T10:00:00.5+01:00");
    auto entry = [](HabitKind kind, const char* at) {
        return qo_core::records::HabitEntry{kind, 1, *qo_core::records::parse_offset_time(at),
                                            std::nullopt};
    };
    const auto since = pr::SystemTime{moment.utc.time_since_epoch()};
    const std::vector<qo_core::records::HabitEntry> before{
        entry(HabitKind::Acted, "2026-03-05T09:00:00.4Z"),
        entry(HabitKind::Opened, "2026-03-05T12:00:00+01:00")};
    EXPECT_FALSE(pr::acted_since(before, since));
    EXPECT_FALSE(pr::acted_since(before, std::nullopt));
    for (auto kind : {HabitKind::Skipped, HabitKind::Picked, HabitKind::Acted}) {
        auto with = before;
        with.push_back(entry(kind, "2026-03-05T09:00:00.5Z"));  // the same instant
        EXPECT_TRUE(pr::acted_since(with, since));
        // Without a moment the answer is false, whatever the entries hold.
        EXPECT_FALSE(pr::acted_since(with, std::nullopt));
    }
}

TEST(PopoverShownPayload, WritesUtcWithPlusZeroAndOnlyTheFractionDigitsNeeded) {
    using namespace std::chrono;
    auto base = sys_seconds{seconds{1741935909}};  // 2025-03-14T07:05:09Z
    struct Row {
        nanoseconds extra;
        const char* text;
    } rows[] = {
        {0ns, "\"2025-03-14T07:05:09+00:00\""},
        {120ms, "\"2025-03-14T07:05:09.120+00:00\""},
        {123456us, "\"2025-03-14T07:05:09.123456+00:00\""},
        {123456789ns, "\"2025-03-14T07:05:09.123456789+00:00\""},
    };
    // Fractions come in groups of three digits: none, 3, 6 or 9. The last row needs a system clock
    // that ticks in nanoseconds, since the cast would drop finer digits.
    for (const auto& r : rows)
        EXPECT_EQ(popover_shown_payload(time_point_cast<system_clock::duration>(base + r.extra)),
                  r.text);
    EXPECT_EQ(popover_shown_payload(std::nullopt), "null");
}

TEST(SleepStep, StepsOfAtMostThirtySecondsAndEndsWhenTheClockWentBack) {
    // Starts well past the epoch, so that earlier times can be formed by subtraction.
    auto t0 = pr::SystemTime{} + std::chrono::hours(1000);
    EXPECT_EQ(pr::sleep_step(t0 + 100s, t0, 100s), std::chrono::nanoseconds(30s));
    EXPECT_EQ(pr::sleep_step(t0 + 100s, t0 + 90s, 100s), std::chrono::nanoseconds(10s));
    EXPECT_FALSE(pr::sleep_step(t0 + 100s, t0 + 100s, 100s));
    // 105 seconds remain of the 100 asked for, which can only mean the clock was set back, so the
    // sleep ends.
    EXPECT_FALSE(pr::sleep_step(t0 + 100s, t0 - 5s, 100s));  // set back: more left than asked
}

TEST(PresenceSleep, SuspendedTimeCounts) {
    auto now = pr::SystemTime{} + std::chrono::hours(1000);
    std::vector<std::chrono::nanoseconds> steps;
    // The first step ends at 30 seconds and the suspension adds 50, leaving 10 of the 90. Counting
    // only the slept time would give three steps of 30.
    pr::presence_sleep(
        90s, [&] { return now; },
        [&](std::chrono::nanoseconds d) {
            steps.push_back(d);
            now += d;
            if (steps.size() == 1) now += 50s;  // the machine slept meanwhile
        });
    EXPECT_EQ(steps, (std::vector<std::chrono::nanoseconds>{30s, 10s}));
}

TEST(Wait, AWakeUpGivenWhileBusyEndsTheNextWaitAndSeveralCountAsOne) {
    qo_core::Notify wake;
    wake.notify_one();
    wake.notify_one();
    EXPECT_EQ(wait_sleep_or_wake(10s, wake), WaitResult::woken);
    // The first wait used up both notifications, so this one runs to its timeout.
    EXPECT_EQ(wait_sleep_or_wake(20ms, wake), WaitResult::timer);
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        wake.notify_one();
    });
    EXPECT_EQ(wait_update_or_wake(10s, wake), WaitResult::woken);
    t.join();
    EXPECT_EQ(wait_update_or_wake(10ms, wake), WaitResult::timer);
}

}  // namespace
