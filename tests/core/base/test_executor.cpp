// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "qo_core/base/executor.h"

namespace qo_core {
namespace {

// Runs small tasks on worker threads to show that a throwing task is reported without stopping the
// others, and that shutdown drops tasks not yet started. Both tests wait until the tasks they
// count have begun before shutting down, as queued ones would be lost.
TEST(Executor, RunsEveryTaskAndSurvivesThrowingOnes) {
    std::atomic<int> done{0};
    std::vector<std::string> failures;
    std::mutex m;
    {
        Executor ex(4, [&](const std::string& what) {
            // Several workers may report a failure at the same time.
            std::lock_guard l(m);
            failures.push_back(what);
        });
        std::atomic<int> ran{0};
        for (int i = 0; i < 1000; ++i) {
            ex.post([&, i] {
                ++ran;
                if (i % 100 == 0) throw std::runtime_error("task failed");
                ++done;
            });
        }
        while (ran.load() < 1000) std::this_thread::yield();
        // Tasks raise ran before their other work, so some may still be running here; shutdown
        // waits for them.
        ex.shutdown();
        ex.post([&] { ++done; });  // dropped after shutdown
    }
    // Tasks 0, 100 and so on to 900 throw before raising done: 1000 - 10 = 990.
    EXPECT_EQ(done.load(), 990);
    EXPECT_EQ(failures.size(), 10u);
}

// Quitting waits for the tasks that run, never for those still queued.
TEST(Executor, ShutdownFinishesRunningTasksAndDropsQueuedOnes) {
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool release = false;
    std::atomic<int> finished{0};
    std::atomic<int> queued_ran{0};
    Executor ex(2);
    for (int i = 0; i < 2; ++i) {
        ex.post([&] {
            std::unique_lock l(m);
            ++started;
            cv.notify_all();
            cv.wait(l, [&] { return release; });
            ++finished;
        });
    }
    for (int i = 0; i < 5; ++i) ex.post([&] { ++queued_ran; });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return started == 2; });
    }
    // Shutdown blocks until the two held tasks return, so it needs its own thread while this one
    // releases them.
    std::thread stopper([&] { ex.shutdown(); });
    while (!ex.stopping()) std::this_thread::yield();
    {
        std::lock_guard l(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(queued_ran.load(), 0);
}

}  // namespace
}  // namespace qo_core
