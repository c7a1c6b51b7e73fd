// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <filesystem>

#include "app/log_capture.h"
#include "app/shell_fixture.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/view/snapshot.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::snapshot {
namespace {

// Sets up a shell whose tray store and instance.json disagree or agree in a chosen way, then
// checks what the address lookup and the snapshot event make of it. A test calls start once, then
// emit_snapshot or account::current_base_url, and reads the outcome from tray(), the recorded
// events and the recorded saves. The stored address and the record on disk together decide whether
// data is adopted, reset, forgotten or kept.
struct Emit : ::testing::Test {
    qo_test::TempDir dir;
    qo_test::ShellFixture shell;

    // A null instance writes no file at all, which is a different case from a file that cannot be
    // parsed. The user and issue 3 are put in so that a reset, which empties the data, can be told
    // from an outcome that keeps it.
    void start(std::optional<std::string> base_url, const char* instance) {
        auto tray = state::store_data_default();
        tray.me = qo_core::records::Me{5, "ann", "Ann"};
        tray.base_url = std::move(base_url);
        state::IssueRecord r;
        r.issue.id = 3;
        tray.issues[3] = r;
        if (instance) qo_test::write_file(dir / "instance.json", instance);
        shell.app.manage(
            std::make_unique<app::AppState>(dir / "store.json", dir.path(), std::move(tray)));
    }
    state::StoreData& tray() { return shell.state().tray; }
};

TEST_F(Emit, TheEventCarriesTheAddressTheKindAndTheConnectionState) {
    start("https://rm.example.com", R"({"url": "https://rm.example.com", "kind": "redmine"})");
    app::set_sync_status(shell.app, {state::SyncState::Kind::ok, "2026-12-14T08:00:00Z", {}});
    emit_snapshot(shell.app);
    auto events = shell.host.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "snapshot");
    const std::string& text = events[0].payload;
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind(R"({"state":{"kind":"ok","at":"2026-12-14T08:00:00Z"},"me":{"id":5,)", 0),
              0u)
        << text;
    EXPECT_NE(text.find(R"("baseUrl":"https://rm.example.com","server":"redmine"})"),
              std::string::npos)
        << text;
    EXPECT_EQ(get_snapshot_json(shell.app), text);
    EXPECT_TRUE(qo_core::server_kind::server_is_redmine());
    EXPECT_TRUE(shell.saves.empty());
    // The server kind lives outside the fixture, so it is put back for tests that run later in the
    // same process.
    qo_core::server_kind::set_server_kind(false);
}

TEST_F(Emit, AFirstAddressIsAdopted) {
    start(std::nullopt, R"({"url": "https://e8.example.com/"})");
    // The trailing slash of the record is dropped, both in the answer and in the store.
    EXPECT_EQ(account::current_base_url(shell.app), "https://e8.example.com");
    EXPECT_EQ(tray().base_url, "https://e8.example.com");
    EXPECT_EQ(tray().issues.size(), 1u);
    EXPECT_EQ(shell.saves.size(), 1u);
    EXPECT_FALSE(shell.state().poll_wake->pending());
}

TEST_F(Emit, AnotherServerResetsTheDataAndWakesThePoll) {
    start("https://old.example.com", R"({"url": "https://new.example.com"})");
    const auto generation = shell.state().account_generation.load();
    // The call that notices the change answers with nothing, although it has already stored the
    // new address. The next call, at the end of the test, returns it.
    EXPECT_EQ(account::current_base_url(shell.app), std::nullopt);
    EXPECT_EQ(tray().base_url, "https://new.example.com");
    EXPECT_TRUE(tray().issues.empty());
    EXPECT_FALSE(tray().me);
    EXPECT_EQ(shell.state().account_generation.load(), generation + 1);
    EXPECT_TRUE(shell.state().poll_wake->pending());
    EXPECT_EQ(account::current_base_url(shell.app), "https://new.example.com");
}

TEST_F(Emit, AVanishedRecordForgetsTheServer) {
    start("https://old.example.com", nullptr);
    // A missing record clears the address and its tickets, whereas an unreadable one leaves both
    // alone.
    EXPECT_EQ(account::current_base_url(shell.app), std::nullopt);
    EXPECT_FALSE(tray().base_url);
    EXPECT_TRUE(tray().issues.empty());
    EXPECT_EQ(shell.saves.size(), 1u);
}

TEST_F(Emit, AnUnreadableRecordKeepsTheAddress) {
    start("https://old.example.com", "{not json");
    EXPECT_EQ(account::current_base_url(shell.app), "https://old.example.com");
    EXPECT_EQ(tray().issues.size(), 1u);
    EXPECT_TRUE(shell.saves.empty());
}

TEST_F(Emit, AnOversizedRecordIsRefusedUnreadAndLoggedOnce) {
    qo_test::LogCapture store_log("qo_core::store");
    qo_test::LogCapture app_log;
    start("https://old.example.com", R"({"url":"https://other.example.com"})");
    // Growing the file keeps the record at its start, so the refusal rests on size alone.
    std::filesystem::resize_file(dir / "instance.json", 200'000'000);
    const std::string named =
        (dir / "instance.json").string() + " is 200000000 bytes, more than the 1000000 bytes";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(account::current_base_url(shell.app), "https://old.example.com");
    EXPECT_TRUE(app_log.contains("reading the server instance failed: " + named))
        << app_log.out.str();
    const std::string logged = store_log.out.str();
    EXPECT_NE(logged.find(named), std::string::npos) << logged;
    // The first and last match coincide only if the message was logged once over the three calls.
    EXPECT_EQ(logged.find(named), logged.rfind(named));
    EXPECT_EQ(std::filesystem::file_size(dir / "instance.json"), 200'000'000u);
    EXPECT_EQ(tray().issues.size(), 1u);
}

}  // namespace
}  // namespace qo_tray_lib::snapshot
