// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>

#include "app/fake_redmine.h"
#include "app/shell_fixture.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/secret.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/sync/poll_task.h"
#include "support/holding_server.h"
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

    explicit Fixture(const std::string& url = saved) {
        auto tray = state::store_data_default();
        tray.base_url = url;
        tray.me = qo_core::records::Me{3, "carol", "Carol"};
        shell.app.manage(std::make_unique<AppState>(dir / "app/store.json", dir.path(), tray));
        qo_core::secret::ApiKeys keys(
            shell.credentials, qo_core::secret::credential_user(qo_core::secret::process_env));
        EXPECT_TRUE(keys.replace_api_key(url, "k1").ok());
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

/// The threads of this process.
std::ptrdiff_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return std::distance(begin(tasks), end(tasks));
}

// The loop stopped while a cycle waits for a server that holds its answers far longer than
// any request may take, on the loop's own thread or on the four that fetch the details: the
// owner's join returns because those requests were cancelled. No thread of the loop is left,
// and nothing of the cut cycle is written back.
TEST(PollTask, AStopInTheMiddleOfACycleCancelsItsRequestsAndJoinsEveryThread) {
    struct Held {
        const char* what;
        const char* path;
        int requests;
    };
    for (const Held& held : {Held{"the first list page", "/issues.json", 1},
                             Held{"the details, four at once", "/issues/", 4}}) {
        SCOPED_TRACE(held.what);
        qo_test::FakeRedmine redmine;
        for (std::uint64_t id = 1; id <= 6; ++id) {
            redmine.issues[id] = qo_test::FakeIssue{id, 1, 1, 2, 3};
            redmine.lists["assigned_to_id=me&status_id=open"].push_back(id);
        }
        qo_test::HoldingServer server(
            [&](const httplib::Request& req, httplib::Response& res) {
                auto answer = redmine.transport->send({"GET", "http://fake" + req.target});
                res.status = answer->status;
                res.set_content(answer->body, "application/json");
            },
            [&](const httplib::Request& req) { return req.path.rfind(held.path, 0) == 0; });
        Fixture f(server.url());
        ASSERT_TRUE(
            qo_core::instance::instance_update_tray(f.shared, server.url(), ServerKind::Redmine)
                .ok());
        const auto threads = thread_count();

        std::optional<poll::PollTask> task;
        task.emplace(f.shell.app);
        ASSERT_TRUE(server.wait_held(held.requests));
        const auto stopping = std::chrono::steady_clock::now();
        task.reset();
        const auto stop = std::chrono::steady_clock::now() - stopping;
        std::printf("stopped while waiting for %s in %.1f ms\n", held.what,
                    std::chrono::duration<double, std::milli>(stop).count());

        EXPECT_EQ(thread_count(), threads);
        EXPECT_EQ(server.held(), held.requests);
        EXPECT_FALSE(std::filesystem::exists(f.dir / "app/store.json"));
        std::lock_guard lock(f.state().tray_mutex);
        EXPECT_TRUE(f.state().tray.issues.empty());
    }
}

}  // namespace
}  // namespace qo_tray_lib::app
