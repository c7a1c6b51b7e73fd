// SPDX-License-Identifier: MIT
// test-label: gui
// The desktop tests' virtual desktops: those started at once, as parallel tests start theirs,
// each have a display of their own.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual_desktop.h"
#include "support/temp_dir.h"

namespace qo_test {
namespace {

TEST(VirtualDesktop, DesktopsStartedAtOnceHaveDisplaysOfTheirOwn) {
    constexpr std::size_t n = 3;
    std::array<TempDir, n> dirs;
    std::array<std::unique_ptr<VirtualDesktop>, n> desktops;
    {
        std::vector<std::jthread> starts;
        for (std::size_t i = 0; i < n; ++i)
            starts.emplace_back([&, i] {
                desktops[i] = std::make_unique<VirtualDesktop>(dirs[i].path(), dirs[i] / "log");
            });
    }
    std::set<std::string> displays;
    for (const auto& desktop : desktops) {
        ASSERT_FALSE(desktop->failure()) << *desktop->failure();
        displays.insert(desktop->display());
    }
    EXPECT_EQ(displays.size(), n);
}

}  // namespace
}  // namespace qo_test
