// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>

#include "qo_core/store/store_catalogue.h"
#include "support/temp_dir.h"

namespace qo_core::store_catalogue {
namespace {

namespace fs = std::filesystem;
using qo_test::TempDir;
using qo_test::write_file;

// Three groups of files are laid out first: the catalogue's stores with their .bad copies, files
// that must survive, and dotted plan_learn names.
TEST(StoreCatalogue, ServerChangeRemovesPerServerStoresAndKeepsTheRest) {
    TempDir tmp;
    for (std::string_view name : per_server_stores) {
        write_file(tmp / (std::string(name) + ".json"), "{}");
        write_file(tmp / (std::string(name) + ".json.bad"), "x");
    }
    for (const char* keep :
         {"calendar.json", "instance.json", "outbox.json", "ui-tray.json", "plan_learn.json"}) {
        write_file(tmp / keep, "{}");
    }
    // The dotted plan_learn files must go while plan_learn.json stays, so matching on the bare
    // prefix plan_learn would delete too much.
    write_file(tmp / "plan_learn.tray.json", "{}");
    write_file(tmp / "plan_learn.team.json.bad", "x");
    write_file(tmp / "plan_learn.team.json", "{}");

    ASSERT_TRUE(remove_server_stores(tmp.path()).ok());
    for (std::string_view name : per_server_stores) {
        EXPECT_FALSE(fs::exists(tmp / (std::string(name) + ".json"))) << name;
        EXPECT_FALSE(fs::exists(tmp / (std::string(name) + ".json.bad"))) << name;
    }
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.tray.json"));
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.team.json"));
    EXPECT_FALSE(fs::exists(tmp / "plan_learn.team.json.bad"));
    for (const char* keep :
         {"calendar.json", "instance.json", "outbox.json", "ui-tray.json", "plan_learn.json"}) {
        EXPECT_TRUE(fs::exists(tmp / keep)) << keep;
    }
}

TEST(StoreCatalogue, ServerChangeWithoutFolderCreatesNothing) {
    TempDir tmp;
    // A folder that isn't there counts as success, and the call must not create it on the way.
    ASSERT_TRUE(remove_server_stores(tmp / "missing").ok());
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(StoreCatalogue, ServerChangeStopsAtTheFirstFailure) {
    TempDir tmp;
    write_file(tmp / "accepted.json", "{}");
    // The inner folder x matters: std::filesystem::remove deletes an empty folder, so
    // briefing.json alone might not fail.
    fs::create_directories(tmp / "briefing.json" / "x");  // a folder can't be removed as a file
    write_file(tmp / "reminders.json", "{}");
    EXPECT_FALSE(remove_server_stores(tmp.path()).ok());
    EXPECT_FALSE(fs::exists(tmp / "accepted.json"));
    // This rests on the order of the catalogue: accepted is removed before briefing fails, and
    // reminders comes after it, so it is never reached.
    EXPECT_TRUE(fs::exists(tmp / "reminders.json"));
}

}  // namespace
}  // namespace qo_core::store_catalogue
