// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include "app/shell_fixture.h"
#include "qo_tray_lib/shell/app_autostart.h"

namespace {

using qo_tray_lib::shell::sync_autostart;

// Checks sync_autostart against the fixture's recorded autostart entries and calls. The table
// covers switching on and off, with and without entries under earlier names; the second test
// covers a run in which no program path is assigned.
TEST(SyncAutostart, RemovesTheEarlierNamesThenFollowsTheSetting) {
    struct Row {
        bool enabled;
        std::vector<std::string> before;
        std::vector<std::string> after;
    } rows[] = {
        {true, {"QO Ridi", "ZQ Ridi"}, {"Korvatix Ridi"}},
        {true, {"Korvatix Ridi"}, {"Korvatix Ridi"}},
        {false, {"Korvatix Ridi", "ZQ Ridi"}, {}},
        {false, {}, {}},
    };
    for (const auto& r : rows) {
        qo_test::ShellFixture f;
        f.paths.exe = "/opt/korvatix/korvatix-ridi";
        for (const auto& n : r.before) f.autostart.entries[n] = "/old/exe";
        sync_autostart(f.app, r.enabled);
        std::vector<std::string> names;
        for (const auto& [n, exe] : f.autostart.entries) names.push_back(n);
        EXPECT_EQ(names, r.after);
        // The earlier names are disabled first, in this order and in every row, even when no such
        // entry exists.
        EXPECT_EQ(f.autostart.calls[0], "disable QO Ridi");
        EXPECT_EQ(f.autostart.calls[1], "disable ZQ Ridi");
        if (r.enabled) {
            // Also shows that a stale "/old/exe" under the current name is overwritten.
            EXPECT_EQ(f.autostart.entries["Korvatix Ridi"], *f.paths.exe);
        }
    }
}

TEST(SyncAutostart, WithoutTheProgramsPathTheEarlierEntriesStay) {
    qo_test::ShellFixture f;
    f.autostart.entries["QO Ridi"] = "/old";
    sync_autostart(f.app, false);
    // A single call is expected: the current name is still disabled, the earlier ones are not
    // touched.
    EXPECT_EQ(f.autostart.calls, std::vector<std::string>{"disable Korvatix Ridi"});
    EXPECT_EQ(f.autostart.entries.count("QO Ridi"), 1u);
}

}  // namespace
