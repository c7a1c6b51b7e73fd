// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "app/log_capture.h"
#include "qo_core/base/notify.h"
#include "qo_tray_lib/sync/background_task.h"

namespace qo_tray_lib::sync {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundTask, TheOwnerWakesAWaitingBodyAndWaitsForItsEnd) {
    qo_core::Notify wake;
    std::atomic<int> turns{0};
    std::atomic<bool> ended{false};
    const auto start = std::chrono::steady_clock::now();
    {
        BackgroundTask task(
            "qo_test::task", "the test loop",
            [&](const std::function<bool()>& keep_going) {
                while (keep_going()) {
                    ++turns;
                    (void)wake.wait_until(std::chrono::steady_clock::now() + 1h);
                }
                ended = true;
            },
            [&] { wake.notify_one(); });
        while (turns == 0) std::this_thread::sleep_for(1ms);
    }
    // Woken, not left behind after the few seconds' wait.
    EXPECT_TRUE(ended);
    EXPECT_EQ(turns, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(BackgroundTask, AnExceptionEndsTheBodyAndIsLogged) {
    qo_test::LogCapture log("qo_test::task");
    {
        BackgroundTask task(
            "qo_test::task", "the test loop",
            [](const std::function<bool()>&) { throw std::runtime_error("disk full"); }, {});
    }
    EXPECT_TRUE(log.contains("the test loop ended: disk full")) << log.out.str();
}

}  // namespace
}  // namespace qo_tray_lib::sync
