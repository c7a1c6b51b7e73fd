// SPDX-License-Identifier: MIT
// test-label: unit
// The desktop of the headless program: its delayed work is its own, and nothing of it, nor of
// its end, runs once the host is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qo_platform_fake/headless.h"

namespace qo_platform_fake {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run(HeadlessWebHost& host) {
    return host.run(
        {}, [] { return qo_platform::Status{}; }, [] {});
}

TEST(HeadlessHost, DelayedWorkRunsOnTheLoopInTheOrderItFallsDue) {
    HeadlessWebHost host;
    std::vector<std::string> ran;
    std::thread::id loop;
    Clock::time_point late_ran;
    const auto asked = Clock::now();
    // Asked for before the loop runs, so that the order is the one they fall due in.
    host.dispatcher().dispatch_after(40ms, [&] {
        ran.emplace_back("late");
        late_ran = Clock::now();
        host.exit(3);
    });
    host.dispatcher().dispatch_after(0ms, [&] {
        ran.emplace_back("early");
        loop = std::this_thread::get_id();
    });
    host.dispatcher().dispatch([&] { ran.emplace_back("now"); });
    EXPECT_EQ(run(host), 3);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "late"}));
    EXPECT_EQ(loop, std::this_thread::get_id());
    EXPECT_GE(late_ran - asked, 40ms);
}

// The work not yet due when the host goes is dropped with it: it never runs, and nothing
// else keeps it (a thread sleeping until it falls due would).
TEST(HeadlessHost, DelayedWorkNotYetDueGoesWithTheHost) {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    {
        HeadlessWebHost host;
        host.dispatcher().dispatch_after(1h, [held, &host] { host.exit(1); });
        held.reset();
        host.dispatcher().dispatch([&host] { host.exit(0); });
        EXPECT_EQ(run(host), 0);
    }
    EXPECT_TRUE(watch.expired());
}

// A thread that waits for the desktop thread once its loop has ended, or that was already
// waiting, is let go by the close that follows the loop, and its work never runs.
TEST(HeadlessHost, AWaitForTheEndedLoopReturnsAtTheClose) {
    for (int i = 0; i < 50; ++i) {
        HeadlessWebHost host;
        host.dispatcher().dispatch([&host] { host.exit(0); });
        EXPECT_EQ(run(host), 0);
        std::atomic<bool> ran = false;
        std::thread waiter([&] { host.dispatcher().dispatch_and_wait([&] { ran = true; }); });
        host.dispatcher().close();
        waiter.join();
        std::thread later([&] { host.dispatcher().dispatch_and_wait([&] { ran = true; }); });
        later.join();
        EXPECT_FALSE(ran);
    }
}

// Another thread ends the loop, and the host goes at once: that thread is done with the host
// by the time the loop can return (the thread sanitizer sees it otherwise).
TEST(HeadlessHost, TheHostMayGoAsSoonAsItsLoopEnds) {
    for (int i = 0; i < 200; ++i) {
        auto host = std::make_unique<HeadlessWebHost>();
        std::thread ender;
        host->dispatcher().dispatch([&] { ender = std::thread([h = host.get()] { h->exit(0); }); });
        EXPECT_EQ(run(*host), 0);
        host.reset();
        ender.join();
    }
}

}  // namespace
}  // namespace qo_platform_fake
