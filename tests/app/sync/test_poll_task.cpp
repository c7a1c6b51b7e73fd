// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include "app/shell_fixture.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/secret.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/sync/poll_task.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::app {
namespace {

using qo_core::server_kind::ServerKind;

constexpr const char* saved = "https://one.example";

/// The application with its shared folder in a temporary folder and a saved address and key.
struct Fixture {
    qo_test::TempDir dir;
    qo_test::ShellFixture shell;
    qo_core::store_catalogue::StoreAccess shared{dir.path()};

    Fixture() {
        auto tray = state::store_data_default();
        tray.base_url = saved;
        tray.me = qo_core::records::Me{3, "carol", "Carol"};
        shell.app.manage(std::make_unique<AppState>(dir / "app/store.json", dir.path(), tray));
        qo_core::secret::ApiKeys keys(
            shell.credentials, qo_core::secret::credential_user(qo_core::secret::process_env));
        EXPECT_TRUE(keys.replace_api_key(saved, "k1").ok());
    }
    AppState& state() { return *shell.app.state(); }
};

TEST(ResetServerData, WipesTheOutboxAndTheDigest) {
    Fixture f;
    qo_core::outbox::NewWaiting w;
    w.issue_id = 5;
    ASSERT_TRUE(f.state().outbox.push(w).ok());
    f.state().digest.held.push_back({"S", "A", "", 5, needs_you::Kind::Commented});
    f.state().digest.count = 3;
    {
        std::lock_guard lock(f.state().tray_mutex);
        reset_server_data(f.shell.app, f.state().tray);
    }
    EXPECT_TRUE(f.state().outbox.items().empty());
    EXPECT_TRUE(f.state().digest.held.empty());
    EXPECT_EQ(f.state().digest.count, 0u);
}

TEST(PollTask, TheApplicationsLoopRunsAtOnceAndStopsWithItsOwner) {
    Fixture f;
    std::atomic<int> snapshots{0};
    f.shell.app.emit_snapshot = [&] { ++snapshots; };
    // No key for the recorded address: the loop says so at once and waits for a wake-up.
    ASSERT_TRUE(qo_core::instance::instance_update_tray(f.shared, "https://none.example",
                                                        ServerKind::Redmine)
                    .ok());
    {
        poll::PollTask task(f.shell.app);
        for (int i = 0; i < 500 && snapshots == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(snapshots.load(), 1);
    EXPECT_EQ(sync_status(f.shell.app).kind, state::SyncState::Kind::needsKey);
}

}  // namespace
}  // namespace qo_tray_lib::app
