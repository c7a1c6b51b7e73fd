// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/log_capture.h"
#include "qo_core/base/notify.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/sync/background_task.h"
#include "support/holding_server.h"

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

// The server holds every answer far longer than the client's own limit: the owner's join
// returns only because the stop cancelled the requests under way, on the task's thread and on
// the threads it started for them.
TEST(BackgroundTask, TheOwnersStopCancelsTheRequestsUnderWayAndJoinsTheThread) {
    qo_test::HoldingServer server([](const httplib::Request&, httplib::Response&) {});
    auto client = qo_core::qo_client::build_client_default(server.url(), "key");
    std::vector<std::string> failures;
    int requests_after = -1;
    bool ended = false;
    {
        BackgroundTask task(
            "qo_test::task", "the test loop",
            [&](const std::function<bool()>& keep_going) {
                for (auto& [id, result] : qo_core::qo_client::get_issue_details(*client, {1, 2}))
                    failures.push_back(result.ok() ? "ok" : result.error().text);
                const int before = server.requests();
                (void)qo_core::qo_client::get_issue_detail(*client, 3);
                requests_after = server.requests() - before;
                ended = !keep_going();
            },
            {});
        ASSERT_TRUE(server.wait_held(2));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(failures, std::vector<std::string>(2, "the request was stopped"));
    EXPECT_EQ(requests_after, 0);  // a request after the stop fails without being sent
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
