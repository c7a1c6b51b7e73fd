// SPDX-License-Identifier: MIT
// test-label: redmine
// Queued changes against the seeded Redmine: a day offline, then back (as alice, whose time
// entries no other test reads, removed again at the end), and the application's poll loop (as
// carol).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "app/shell_fixture.h"
#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/secret.h"
#include "qo_tray_lib/sync/poll_flush.h"
#include "qo_tray_lib/sync/poll_task.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::poll {
namespace {

namespace qc = qo_core::qo_client;
namespace http = qo_core::http_transport;
using qo_core::records::Instant;
using qo_test::redmine_server;

/// The curl transport with a switch that makes every request find no server, and a hook
/// after each answer.
class SwitchableTransport final : public http::HttpTransport {
public:
    // Requests that are not refused go on to this one, so the test still talks to the real server.
    std::shared_ptr<HttpTransport> inner = http::default_transport();
    // Read at the start of each send, so a change takes effect with the next request and the
    // client need not be rebuilt.
    std::atomic<bool> offline{false};
    // Starts as a function that does nothing, because send_impl calls it unconditionally and an
    // empty std::function would throw.
    std::function<void(const http::Request&)> after = [](const http::Request&) {};
    std::mutex mutex;
    std::vector<std::string> writes;  ///< "PUT path", "POST path"

protected:
    http::TransportResult send_impl(const http::Request& r) override {
        // Returns before the log and the hook, so a request refused here neither counts in
        // `writes` nor sets off `after`.
        if (offline)
            return qo_core::Err{http::TransportError{http::FailureKind::Connect, "offline"}};
        auto result = inner->send(r);
        // Writes are logged whatever their result, since even a failed answer may have changed
        // something on the server. Reads are left out, so the count does not depend on how often a
        // flush looks at a ticket.
        if (r.method != "GET") {
            std::lock_guard lock(mutex);
            writes.push_back(r.method + " " + r.url);
        }
        // Runs with the mutex free again and before the caller sees the result. The server has
        // therefore answered, but the flush has not yet been able to record that.
        after(r);
        return result;
    }
};

// Counts journals, not occurrences: a note holding the text twice still counts once, and a journal
// without notes is passed over. A result of 2 means that the same change arrived twice.
std::size_t count_notes(const qo_core::records::Issue& issue, std::string_view text) {
    std::size_t n = 0;
    for (const auto& j : issue.journals)
        if (j.notes && j.notes->find(text) != std::string::npos) ++n;
    return n;
}

// One outbox goes through three stages: a flush without a server, flushes that send but cannot
// rewrite the outbox, and a flush after it can be written again.
TEST(RedmineOutbox, OfflineForADayThenBackEveryQueuedChangeArrivesExactlyOnce) {
    const auto& s = redmine_server();
    auto transport = std::make_shared<SwitchableTransport>();
    auto client = qc::build_client_default(s.url, s.alice.api_key, transport);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);
    // Has a transport of its own, so the deletions at the end never show up in
    // `transport->writes`.
    auto admin = qc::build_client_default(s.url, s.admin.api_key);

    qo_core::records::NewIssue fresh;
    fresh.project_id = s.number("REDMINE_PROJECT_ALPHA_ID");
    fresh.tracker_id = qc::get_trackers(*client).value().front().id;
    fresh.subject = "Outbox test: noted offline";
    const auto first = qc::create_issue(*client, fresh).value();
    fresh.subject = "Outbox test: time logged offline";
    const auto second = qc::create_issue(*client, fresh).value();
    // Taken before anything is sent. Both entries for the first ticket carry this same stamp, and
    // the second must still arrive although the first changes the ticket.
    const auto seen_first = qc::get_issue_detail(*client, first).value().updated_on.str();
    const auto seen_second = qc::get_issue_detail(*client, second).value().updated_on.str();

    qo_test::TempDir dir;
    qo_core::outbox::Outbox outbox(dir.path());
    // 26 hours back is an earlier calendar day at any time of day: from 01:00 on the 10th it gives
    // 23:00 on the 8th. An entry booked on the day of sending would thus be noticed.
    const auto yesterday = std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now() - std::chrono::hours(26));
    // The nanosecond count makes the note texts unique to this run, so count_notes cannot match
    // text from another.
    const std::string tag = fmt::format("{}", yesterday.time_since_epoch().count());
    // Without a note `change` stays unset, so such an entry carries only hours. A failed ASSERT in
    // here leaves just the lambda; the check for three items after the offline flush is what stops
    // the test.
    auto queue = [&](std::uint64_t issue, std::optional<std::string> note,
                     std::optional<double> hours, const std::string& seen) {
        qo_core::outbox::NewWaiting w;
        w.issue_id = issue;
        if (note) {
            qo_core::records::IssueChange c;
            c.notes = *note + " " + tag;
            w.change = c;
        }
        w.hours = hours;
        w.seen = seen;
        w.queued_at = Instant{yesterday.time_since_epoch()};
        ASSERT_TRUE(outbox.push(std::move(w)).ok());
    };
    // Note and hours in one entry take two requests, a PUT for the ticket and a POST for the time
    // entry.
    queue(first, "Written on the train", 1.25, seen_first);
    queue(first, "And a second thought", std::nullopt, seen_first);
    queue(second, std::nullopt, 0.5, seen_second);

    int changed_events = 0;
    int wakes = 0;
    FlushEnv env{outbox};
    env.emit_outbox_changed = [&] { ++changed_events; };
    env.wake_poll = [&] { ++wakes; };
    // Must agree with the expected `day` below, which is cut from the same instant in UTC.
    env.zone = date::locate_zone("UTC");

    // Offline: nothing goes out and nothing is held.
    transport->offline = true;
    auto offline = flush_outbox(env, *client);
    EXPECT_TRUE(offline.sent.empty());
    ASSERT_EQ(outbox.items().size(), 3u);
    for (const auto& w : outbox.items()) EXPECT_FALSE(w.held);

    // Back, and right after the first update reaches the server the outbox can no longer be
    // rewritten: its lock file becomes a folder.
    transport->offline = false;
    const auto lock = dir / "outbox.lock";
    // Only a PUT sets this off, and only once: later PUTs find the folder in place and return. The
    // file has to go first, because a folder cannot be created over it.
    transport->after = [&](const http::Request& r) {
        if (r.method != "PUT" || std::filesystem::is_directory(lock)) return;
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    };
    auto back = flush_outbox(env, *client);
    // Lists tickets rather than entries: the first ticket has two entries waiting and appears
    // once.
    EXPECT_EQ(back.sent, (std::vector<std::uint64_t>{first, second}));
    EXPECT_EQ(outbox.items().size(), 3u);  // nothing could be removed
    // The next flushes of this run, the second still unable to write, send nothing again.
    flush_outbox(env, *client);
    // The hook goes before the folder does, otherwise another PUT would put the folder back.
    transport->after = [](const http::Request&) {};
    std::filesystem::remove(lock);
    flush_outbox(env, *client);
    EXPECT_TRUE(outbox.items().empty());
    for (const auto& w : outbox.items()) EXPECT_FALSE(w.held) << w.id;
    // Two updates and two time entries after the two tickets were made.
    EXPECT_EQ(transport->writes.size(), 6u);

    const auto on_server = qc::get_issue_detail(*client, first).value();
    EXPECT_EQ(count_notes(on_server, "Written on the train " + tag), 1u);
    EXPECT_EQ(count_notes(on_server, "And a second thought " + tag), 1u);
    const std::string day =
        qo_core::time_text::format_date(date::year_month_day{date::floor<date::days>(yesterday)});
    // The hours expected for each ticket; the second thought on the first ticket carried none and
    // must not add an entry.
    for (auto [issue, hours] : {std::pair{first, 1.25}, std::pair{second, 0.5}}) {
        auto body = qc::get_body(*client, fmt::format("time_entries.json?issue_id={}", issue));
        ASSERT_TRUE(body.ok()) << qc::client_error_text(body.error());
        const auto entries = qo_core::json::Value::parse(body.value())["time_entries"];
        // Stops the test on any other count, because the next lines read entry 0.
        ASSERT_EQ(entries.size(), 1u) << issue;
        EXPECT_DOUBLE_EQ(entries[0]["hours"].get<double>(), hours);
        EXPECT_EQ(entries[0]["spent_on"], day);  // the day it was queued, not today
        for (const auto& e : entries) {
            const auto path = fmt::format("time_entries/{}.json", e["id"].get<std::uint64_t>());
            EXPECT_TRUE(qc::send_checked(*admin, admin->request("DELETE", path)).ok());
        }
    }
}

// The loop gets only `f.app`, so all it needs (address, server kind, key and queue) has to be in
// place before it starts. The client here merely prepares the ticket and looks at the outcome.
TEST(RedmineOutbox, TheApplicationsPollLoopSyncsAndThenSendsWhatWasQueued) {
    const auto& s = redmine_server();
    auto client = qc::build_client_default(s.url, s.carol.api_key);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);
    qo_core::records::NewIssue fresh;
    fresh.project_id = s.number("REDMINE_PROJECT_ALPHA_ID");
    fresh.tracker_id = qc::get_trackers(*client).value().front().id;
    fresh.subject = "Outbox test: sent by the poll loop";
    const auto id = qc::create_issue(*client, fresh).value();

    qo_test::TempDir dir;
    // Declared after `dir`, so it is destroyed first and the folder outlives the state that keeps
    // its files there.
    qo_test::ShellFixture f;
    auto tray = state::store_data_default();
    tray.base_url = s.url;
    tray.settings.reminders.on = false;
    f.app.manage(std::make_unique<app::AppState>(dir / "app/store.json", dir / "shared", tray));
    // The real save function is plugged in because the test reads the store back from disk at the
    // end.
    f.app.save_store = app::save_store;
    f.app.now = [] { return std::chrono::system_clock::now(); };
    // Atomic because the loop calls the hook while the test's own thread is sleeping.
    std::atomic<int> snapshots{0};
    f.app.emit_snapshot = [&] { ++snapshots; };
    // Written to the same shared folder that AppState was given above.
    ASSERT_TRUE(qo_core::instance::instance_update_tray(
                    qo_core::store_catalogue::StoreAccess{dir / "shared"}, s.url,
                    qo_core::server_kind::ServerKind::Redmine)
                    .ok());
    qo_core::secret::ApiKeys keys(f.credentials,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    ASSERT_TRUE(keys.replace_api_key(s.url, s.carol.api_key).ok());

    qo_core::outbox::NewWaiting w;
    w.issue_id = id;
    qo_core::records::IssueChange note;
    note.notes = "Queued while the loop was not running";
    w.change = note;
    w.seen = qc::get_issue_detail(*client, id).value().updated_on.str();
    w.queued_at = Instant{std::chrono::system_clock::now().time_since_epoch()};
    ASSERT_TRUE(f.state().outbox.push(std::move(w)).ok());

    {
        PollTask task(f.app);
        // Waits at most 1200 times 100 ms, two minutes, and stops as soon as the queue is empty.
        // Running out of time is not reported here but by the next check.
        for (int i = 0; i < 1200 && !f.state().outbox.items().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(f.state().outbox.items().empty());
    EXPECT_EQ(app::sync_status(f.app).kind, state::SyncState::Kind::ok);
    EXPECT_GE(snapshots.load(), 1);
    // `me` was not set by this test, so finding carol on disk shows that a cycle ran and was
    // saved.
    const auto saved = state::load_store_data(dir / "app/store.json");
    ASSERT_TRUE(saved.me);
    EXPECT_EQ(saved.me->login, "carol");
    // Needs no tag, since the ticket was created by this run and can hold no older note.
    EXPECT_EQ(count_notes(qc::get_issue_detail(*client, id).value(),
                          "Queued while the loop was not running"),
              1u);
    // Kept in a variable so that begin and end belong to the same container.
    const auto names = f.event_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "outbox-changed"), names.end());
}

}  // namespace
}  // namespace qo_tray_lib::poll
