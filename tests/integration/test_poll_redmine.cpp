// SPDX-License-Identifier: MIT
// test-label: redmine
// Refresh cycles against the seeded Redmine, as carol.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/cycle_state.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_tray_lib/sync/poll_cycle.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::poll {
namespace {

using qo_test::redmine_server;

/// The curl transport, counting what passes through it.
class CountingTransport final : public qo_core::http_transport::HttpTransport {
public:
    std::shared_ptr<HttpTransport> inner = qo_core::http_transport::default_transport();
    std::mutex mutex;
    // In the order the requests were made, so the length at a given moment separates earlier
    // requests from later ones.
    std::vector<std::string> urls;

protected:
    qo_core::http_transport::TransportResult send_impl(
        const qo_core::http_transport::Request& r) override {
        {
            // The lock covers only the list and is released before sending, so requests made at
            // the same time do not wait for one another. The address is noted first, which means
            // failed requests count too.
            std::lock_guard lock(mutex);
            urls.push_back(r.url);
        }
        return inner->send(r);
    }
};

// Runs two cycles on the same state and compares what each saved, along with the addresses asked
// for in the second.
TEST(RedminePoll, FirstCycleFillsTheStoreAndTheSecondFetchesNoDetails) {
    const auto& s = redmine_server();
    qo_test::CycleState cycle;
    auto transport = std::make_shared<CountingTransport>();
    auto client = qo_core::qo_client::build_client_default(s.url, s.carol.api_key, transport);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);

    cycle.live.settings.reminders.on = false;
    bool held_during_snapshot = false;
    cycle.env.emit_snapshot = [&] {
        held_during_snapshot = !cycle.mutex.try_lock() || held_during_snapshot;
        if (!held_during_snapshot) cycle.mutex.unlock();
    };

    auto first = refresh_cycle(cycle.env, *client, false);
    ASSERT_TRUE(first.ok()) << poll_error_text(first.error());
    EXPECT_FALSE(held_during_snapshot);
    // Read from disk rather than taken from `cycle.live`, so the checks cover what a restart would
    // find.
    const state::StoreData saved = state::load_store_data(cycle.store_path());
    ASSERT_TRUE(saved.me);
    EXPECT_EQ(saved.me->login, "carol");
    EXPECT_TRUE(saved.baseline_done);
    EXPECT_TRUE(saved.last_sync);
    EXPECT_FALSE(saved.lookups.statuses.empty());
    EXPECT_TRUE(saved.lookups.closed_status_ids);
    // The ticket assigned to carol's group is mirrored rather than failing the poll.
    EXPECT_TRUE(saved.issues.count(s.issue_id("GROUP_ASSIGNED")));
    EXPECT_TRUE(saved.issues.count(s.issue_id("RICH")));
    EXPECT_TRUE(saved.issues.count(s.issue_id("WATCHED_BETA")));
    // Closed tickets must stay out of the store.
    EXPECT_FALSE(saved.issues.count(s.issue_id("CLOSED")));
    // A lower bound, because other tests may add tickets to the same server.
    EXPECT_GE(saved.issues.size(), s.number("REDMINE_SEED_BULK"));
    EXPECT_FALSE(saved.needs_you.empty());

    // Everything from this index on belongs to the second cycle.
    const std::size_t before = transport->urls.size();
    auto second = refresh_cycle(cycle.env, *client, false);
    ASSERT_TRUE(second.ok()) << poll_error_text(second.error());
    const state::StoreData again = state::load_store_data(cycle.store_path());
    std::size_t lookups = 0;
    for (std::size_t i = before; i < transport->urls.size(); ++i) {
        const std::string& u = transport->urls[i];
        // These three kinds of list were stored by the first cycle, so the second is expected to
        // ask for none of them.
        if (u.find("issue_statuses") != std::string::npos ||
            u.find("trackers.json") != std::string::npos ||
            u.find("enumerations/") != std::string::npos) {
            ++lookups;
        }
        // Other tests change tickets meanwhile: a ticket is fetched in detail only when the
        // server's list showed it changed since the first cycle, or new to the list.
        if (u.find("include=journals") == std::string::npos) continue;
        // The number starts 8 characters on, after "/issues/", and strtoull stops at the first
        // character that is no digit: "/issues/42.json" gives 42. The assertion comes first
        // because npos plus 8 would point outside the text.
        const auto at = u.find("/issues/");
        ASSERT_NE(at, std::string::npos) << u;
        const std::uint64_t id = std::strtoull(u.c_str() + at + 8, nullptr, 10);
        const auto was = saved.issues.find(id);
        const auto now = again.issues.find(id);
        // A ticket found in only one of the two stores is new or gone, so there are no two stamps
        // to compare.
        if (was == saved.issues.end() || now == again.issues.end()) continue;
        // Equal stamps would mean that details were fetched for a ticket that had not changed.
        EXPECT_NE(was->second.issue.updated_on, now->second.issue.updated_on) << u;
    }
    EXPECT_EQ(lookups, 0u);
}

}  // namespace
}  // namespace qo_tray_lib::poll
