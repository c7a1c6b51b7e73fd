// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_tray_lib/state/ui_state.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::ui_state {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// These tests check how the interface state is kept in ui-tray.json inside a folder given by the
// caller. Loading turns anything but one clean JSON object into an empty object and leaves the
// file where it is; saving creates the folder and writes compact text.
TEST(UiStateFile, UnreadableFilesLoadAsEmptyAndStayPut) {
    TempDir tmp;
    EXPECT_EQ(load_ui_state_file(tmp / "missing"), UiState::object());
    // A list, a bare string, trailing text, a cut-off object and a byte order mark are all
    // refused.
    for (const char* bytes : {"", "[1]", "\"x\"", "{\"a\":\"b\"} x", "{\"a\":", "\xEF\xBB\xBF{}"}) {
        write_file(tmp / "ui-tray.json", bytes);
        EXPECT_EQ(load_ui_state_file(tmp.path()), UiState::object()) << bytes;
        EXPECT_EQ(read_file(tmp / "ui-tray.json"), bytes);
    }
    write_file(tmp / "ui-tray.json", " {\"b\":\"2\",\"a\":\"1\",\"a\":\"3\"}\n");
    // With a repeated key the later value wins.
    EXPECT_EQ(load_ui_state_file(tmp.path()), (UiState{{"a", "3"}, {"b", "2"}}));
}

TEST(UiStateFile, SavesCompactWithSortedKeys) {
    TempDir tmp;
    const auto folder = tmp / "shared";
    UiState state = UiState::object();
    state["zeta"] = "1";
    state["alpha"] = UiState{{"y", 2}, {"x", 1.5}};
    ASSERT_TRUE(save_ui_state_file(folder, state).ok());
    // Keys are sorted at every level, so equal states give equal bytes.
    EXPECT_EQ(read_file(folder / "ui-tray.json"), R"({"alpha":{"x":1.5,"y":2},"zeta":"1"})");
    EXPECT_EQ(load_ui_state_file(folder), state);
    ASSERT_TRUE(save_ui_state_file(folder, UiState::object()).ok());
    EXPECT_EQ(read_file(folder / "ui-tray.json"), "{}");
}

TEST(UiStateFile, AFailedSaveLeavesNoTemporaryFileAndASavedOneIsPrivate) {
    TempDir tmp;
    const auto folder = tmp / "shared";
    // A folder in the place of the file makes the save fail.
    std::filesystem::create_directories(folder / "ui-tray.json" / "inside");
    EXPECT_FALSE(save_ui_state_file(folder, UiState::object()).ok());
    EXPECT_EQ(qo_test::names_in(folder), std::set<std::string>{"ui-tray.json"});
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(save_ui_state_file(folder, UiState::object()).ok());
    EXPECT_EQ(qo_test::mode_of(folder), 0700);
    EXPECT_EQ(qo_test::mode_of(folder / "ui-tray.json"), 0600);
}

}  // namespace
}  // namespace qo_tray_lib::ui_state
