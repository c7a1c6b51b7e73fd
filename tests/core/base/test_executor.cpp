// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <atomic>

#include "qo_core/base/executor.h"

namespace qo_core {
namespace {

TEST(Executor, RunsEveryTaskAndSurvivesThrowingOnes) {
    std::atomic<int> done{0};
    std::vector<std::string> failures;
    std::mutex m;
    {
        Executor ex(4, [&](const std::string& what) {
            std::lock_guard l(m);
            failures.push_back(what);
        });
        for (int i = 0; i < 1000; ++i) {
            ex.post([&, i] {
                if (i % 100 == 0) throw std::runtime_error("task failed");
                ++done;
            });
        }
        ex.shutdown();
        ex.post([&] { ++done; });  // dropped after shutdown
    }
    EXPECT_EQ(done.load(), 990);
    EXPECT_EQ(failures.size(), 10u);
}

}  // namespace
}  // namespace qo_core
