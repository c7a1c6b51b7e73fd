// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "app/log_capture.h"
#include "qo_tray_lib/sync/poll_loop.h"

namespace qo_tray_lib::poll {
namespace {

using namespace std::chrono_literals;
using Outcome = qo_core::Result<CycleEnd, PollError>;

/// Hooks that record what the loop did; each cycle's outcome is taken from a queue.
struct Recorder {
    std::optional<Credentials> creds = Credentials{"https://srv", "key-1"};
    // An empty queue stands for a cycle that ended well, so tests only queue the outcomes that
    // differ.
    std::deque<Outcome> outcomes;
    std::vector<std::string> log;
    std::vector<state::SyncState> states;
    int refreshes = 0;
    int notices = 0;
    int flushes = 0;
    int snapshots = 0;
    int icons = 0;
    std::uint32_t minutes = 3;
    // Milliseconds since the epoch; 0 means never synced, and the offline state then carries no
    // time.
    std::int64_t last_sync = 0;
    bool unreadable = false;
    LoopHooks hooks;

    // Each hook captures this object, so a Recorder must not be moved or copied once built. `wait`
    // is not set: tests that call poll_turn directly don't reach it, while those that use
    // run_poll_loop set their own.
    Recorder() {
        hooks.load_credentials = [this] { return creds; };
        hooks.instance_unreadable = [this] { return unreadable; };
        hooks.forget_cached_api_key = [this] { log.push_back("forget"); };
        hooks.refresh = [this](const Credentials&, bool had_failures) -> Outcome {
            ++refreshes;
            log.push_back(had_failures ? "refresh after failures" : "refresh");
            // Moving the front out leaves the element in the deque, so the check on the next line
            // still gives the same answer and pops exactly what was taken.
            Outcome o = outcomes.empty() ? Outcome{CycleEnd::written} : std::move(outcomes.front());
            if (!outcomes.empty()) outcomes.pop_front();
            return o;
        };
        hooks.set_sync_status = [this](const state::SyncState& s) { states.push_back(s); };
        hooks.emit_snapshot = [this] { ++snapshots; };
        hooks.show_key_rejected = [this] { ++notices; };
        hooks.flush_outbox = [this](const Credentials&) { ++flushes; };
        hooks.refresh_tray_icon = [this] { ++icons; };
        hooks.poll_minutes = [this] { return minutes; };
        hooks.last_sync_ms = [this] { return last_sync; };
    }
};

PollError failure(ClientError e) {
    return PollError::request(std::move(e));
}

TEST(PollLoop, BackOffAfterFailuresAndResetOnSuccess) {
    Recorder r;
    LoopState s;
    // Six failures for seven turns: the wait doubles from 1 to 8 minutes, the fifth would be 16
    // but is capped at 15, and the seventh turn finds the queue empty, succeeds and returns to the
    // configured 3.
    for (int i = 0; i < 6; ++i)
        r.outcomes.push_back(qo_core::Err{failure(ClientError::network("down"))});
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(*poll_turn(s, r.hooks));
    EXPECT_EQ(waits,
              (std::vector<std::chrono::seconds>{1min, 2min, 4min, 8min, 15min, 15min, 3min}));
    EXPECT_EQ(s.failures, 0u);
    EXPECT_EQ(r.log.front(), "refresh");
    // The seventh cycle is still told of the failures, since they are reset only after it has
    // succeeded.
    EXPECT_EQ(r.log.back(), "refresh after failures");
    // Only the one good cycle flushes the outbox, whereas the icon is refreshed on all seven
    // turns.
    EXPECT_EQ(r.flushes, 1);
    EXPECT_EQ(r.icons, 7);
    EXPECT_EQ(r.states.front().kind, state::SyncState::Kind::offline);
    EXPECT_EQ(r.states.front().updated, std::nullopt);  // never synced

    // The setting is read on every turn, so a change counts at once, and 0 is raised to one minute
    // so that the loop can't spin.
    r.minutes = 0;
    EXPECT_EQ(*poll_turn(s, r.hooks), 1min);
    r.minutes = 5;
    EXPECT_EQ(*poll_turn(s, r.hooks), 5min);
}

TEST(PollLoop, OfflineCarriesTheLastSyncAndFilterFailuresCountAsFailures) {
    Recorder r;
    LoopState s;
    // 1,714,000,000 seconds is 2024-04-24T23:06:40Z; the remaining 123 ms are dropped from the
    // text.
    r.last_sync = 1'714'000'000'123;
    r.outcomes.push_back(qo_core::Err{PollError{PollError::Kind::FilterIgnored, {}, "x", 0, 0}});
    EXPECT_EQ(*poll_turn(s, r.hooks), 1min);
    EXPECT_EQ(s.failures, 1u);
    EXPECT_EQ(r.states.back(),
              (state::SyncState{state::SyncState::Kind::offline, {}, "2024-04-24T23:06:40Z"}));
    EXPECT_EQ(r.snapshots, 1);
}

TEST(PollLoop, RoleUnreadableResetsFailures) {
    Recorder r;
    LoopState s;
    // Starts with three failures to show the reset: an unreadable role is neither offline nor a
    // reason to back off, so the wait is the ordinary 3 minutes. The cycle still isn't good enough
    // to flush the outbox.
    s.failures = 3;
    r.outcomes.push_back(qo_core::Err{PollError{PollError::Kind::RoleUnreadable, {}, {}, 7, 3}});
    EXPECT_EQ(*poll_turn(s, r.hooks), 3min);
    EXPECT_EQ(s.failures, 0u);
    EXPECT_EQ(r.states.back().kind, state::SyncState::Kind::roleUnavailable);
    EXPECT_EQ(r.flushes, 0);
}

TEST(PollLoop, RejectedKeyBlocksOnlyItselfAndIsNotifiedOnce) {
    Recorder r;
    LoopState s;
    auto rejected = [] { return Outcome{qo_core::Err{failure(ClientError::key_rejected())}}; };
    r.outcomes = {rejected(), rejected()};

    // A rejected key waits a fixed 300 seconds instead of the polling interval or the back-off.
    EXPECT_EQ(*poll_turn(s, r.hooks), 300s);
    EXPECT_EQ(r.notices, 1);
    EXPECT_EQ(r.states.back().kind, state::SyncState::Kind::keyRejected);
    EXPECT_EQ(s.rejected_key, "key-1");

    // The timer ended the wait: the same key is not tried again.
    s.woken = false;
    EXPECT_EQ(*poll_turn(s, r.hooks), 300s);
    EXPECT_EQ(r.refreshes, 1);
    // The blocked turn drops the cached key instead of sending a request, so the next turn can
    // pick up a replaced one. It reports no new state either, which is why `states` stays at one.
    EXPECT_EQ(r.log.back(), "forget");
    EXPECT_EQ(r.states.size(), 1u);

    // A wake-up tries it once more, without a second notice.
    s.woken = true;
    EXPECT_EQ(*poll_turn(s, r.hooks), 300s);
    EXPECT_EQ(r.refreshes, 2);
    EXPECT_EQ(r.notices, 1);

    // Another key is not blocked; it succeeds, and a later rejection is notified again.
    s.woken = false;
    r.creds->key = "key-2";
    EXPECT_EQ(*poll_turn(s, r.hooks), 3min);
    // Success clears the remembered key, and that is what makes the next rejection count as new
    // and show a second notice.
    EXPECT_EQ(s.rejected_key, std::nullopt);
    r.outcomes.push_back(rejected());
    EXPECT_EQ(*poll_turn(s, r.hooks), 300s);
    EXPECT_EQ(r.notices, 2);
}

TEST(PollLoop, NoCredentialsWaitsForAWakeUpUnlessTheInstanceFileIsDamaged) {
    Recorder r;
    LoopState s;
    r.creds.reset();
    // An empty result asks for a wait without a timer: only a wake-up, such as a saved key, can
    // help. A damaged instance file gets a timer of one minute instead, so the loop looks again by
    // itself.
    EXPECT_EQ(poll_turn(s, r.hooks), std::nullopt);
    EXPECT_EQ(r.states.back().kind, state::SyncState::Kind::needsKey);
    EXPECT_EQ(r.refreshes, 0);
    r.unreadable = true;
    EXPECT_EQ(poll_turn(s, r.hooks), 1min);
}

TEST(PollLoop, DiscardedCycleSendsNothingAndThrownCyclesDoNotEndTheLoop) {
    Recorder r;
    LoopState s;
    // A discarded cycle is no failure, so the wait is the normal one, but it wrote nothing and
    // must not lead to a flush.
    r.outcomes.push_back(CycleEnd::discarded);
    EXPECT_EQ(*poll_turn(s, r.hooks), 3min);
    EXPECT_EQ(r.flushes, 0);

    r.hooks.refresh = [](const Credentials&, bool) -> Outcome { throw std::runtime_error("boom"); };
    EXPECT_EQ(*poll_turn(s, r.hooks), 1min);
    EXPECT_EQ(r.icons, 2);
}

TEST(PollLoop, AThrownCycleIsAFailedCycle) {
    qo_test::LogCapture logged;
    Recorder r;
    LoopState s;
    r.last_sync = 1'714'000'000'123;
    // Keeps the recording hook so that it can be put back once the throwing one has done its part.
    auto refresh = r.hooks.refresh;
    r.hooks.refresh = [](const Credentials&, bool) -> Outcome { throw std::bad_alloc(); };
    // Two throws back off just like two returned errors: 1 minute, then 2.
    EXPECT_EQ(*poll_turn(s, r.hooks), 1min);
    EXPECT_EQ(*poll_turn(s, r.hooks), 2min);
    EXPECT_EQ(s.failures, 2u);
    EXPECT_EQ(r.states.back(),
              (state::SyncState{state::SyncState::Kind::offline, {}, "2024-04-24T23:06:40Z"}));
    EXPECT_EQ(r.snapshots, 2);
    EXPECT_TRUE(logged.contains("poll failed: std::bad_alloc")) << logged.out.str();

    // The next turn goes on: it runs a cycle, knows of the failures, and a success resets them.
    r.hooks.refresh = refresh;
    EXPECT_EQ(*poll_turn(s, r.hooks), 3min);
    EXPECT_EQ(r.log.back(), "refresh after failures");
    EXPECT_EQ(s.failures, 0u);

    // A flush that throws after a good refresh leaves the cycle good.
    r.hooks.flush_outbox = [](const Credentials&) { throw std::runtime_error("disk gone"); };
    EXPECT_EQ(*poll_turn(s, r.hooks), 3min);
    EXPECT_EQ(s.failures, 0u);
    EXPECT_TRUE(logged.contains("outbox flush threw: disk gone"));
}

TEST(PollLoop, WaitsUseTheTimerAndWakeUpsRunTheNextCycleAtOnce) {
    Recorder r;
    LoopState s;
    s.woken = false;
    std::vector<std::optional<std::chrono::seconds>> asked;
    // One end per expected wait: calling front() on an empty deque would be undefined, so a longer
    // run needs more ends here.
    std::deque<WaitEnd> ends{WaitEnd::woken, WaitEnd::timer};
    r.hooks.wait = [&](std::optional<std::chrono::seconds> timer) {
        asked.push_back(timer);
        WaitEnd e = ends.front();
        ends.pop_front();
        return e;
    };
    int turns = 0;
    // Two turns, each followed by a wait. The first wait ends by a wake-up and the second by the
    // timer, so `woken` ends up false: each wait overwrites what the one before left.
    run_poll_loop(s, r.hooks, [&] { return turns++ < 2; });
    EXPECT_EQ(r.refreshes, 2);
    EXPECT_EQ(asked, (std::vector<std::optional<std::chrono::seconds>>{3min, 3min}));
    EXPECT_FALSE(s.woken);
}

TEST(PollLoop, WakeUpsDuringACycleCountAsOne) {
    Recorder r;
    LoopState s;
    qo_core::Notify wake;
    r.hooks.wait = [&](std::optional<std::chrono::seconds> timer) { return wait_on(wake, timer); };
    bool stop = false;
    bool pending_at_second = true;
    r.hooks.refresh = [&](const Credentials&, bool) -> Outcome {
        ++r.refreshes;
        if (r.refreshes == 1) {
            // All three arrive before the loop waits. The first wait takes them together and
            // returns at once, so the second cycle must find nothing pending.
            for (int i = 0; i < 3; ++i) wake.notify_one();  // three commands ask for a refresh
        } else {
            // Has to be read before the notify below, which would make it true in any case.
            pending_at_second = wake.pending();
            stop = true;
            wake.notify_one();  // lets the test end without a real wait
        }
        return CycleEnd::written;
    };
    const auto started = std::chrono::steady_clock::now();
    run_poll_loop(s, r.hooks, [&] { return !stop; });
    EXPECT_EQ(r.refreshes, 2);
    EXPECT_FALSE(pending_at_second);
    EXPECT_TRUE(s.woken);
    // Both waits had a timer of 3 minutes, so ending within a second proves that the wake-ups cut
    // them short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{1});

    // Without credentials the wait has no timer and a wake-up ends it.
    std::thread waker([&] { wake.notify_one(); });
    EXPECT_EQ(wait_on(wake, std::nullopt), WaitEnd::woken);
    waker.join();
}

}  // namespace
}  // namespace qo_tray_lib::poll
