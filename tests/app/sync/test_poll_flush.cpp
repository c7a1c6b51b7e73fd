// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/sync/poll_flush.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::poll {
namespace {

namespace qc = qo_core::qo_client;
using qo_core::outbox::Held;
using qo_core::outbox::NewWaiting;
using qo_core::records::Instant;
using qo_core::records::IssueChange;
using qo_test::FakeTransport;

constexpr const char* base = "http://fake";

// The parse result is dereferenced unchecked, so the text must be valid RFC 3339.
Instant at(const char* text) {
    return Instant{qo_core::time_text::parse_rfc3339(text)->utc.time_since_epoch()};
}

/// A server that keeps tickets' `updated_on`, takes updates and time entries, and can be told
/// how to answer each kind of request.
struct FlushServer {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    // Built from `transport`, which therefore has to be declared first.
    qc::ClientPtr client = qc::build_client_default(base, "key", transport);
    std::mutex mutex;
    // Both times equal the default `seen` of Harness::queue, so an entry queued with the defaults
    // passes the check for changes. A test makes an entry stale by passing another `seen`.
    std::map<std::uint64_t, std::string> updated_on{{7, "2026-03-01T10:00:00Z"},
                                                    {8, "2026-03-01T10:00:00Z"}};
    std::string activities =
        R"({"time_entry_activities":[{"id":9,"name":"Dev","is_default":true,"active":true}]})";
    /// Status per method ("GET", "PUT", "POST"); -1 means no connection.
    std::map<std::string, int> failing;
    std::string refusal = R"({"errors":["Subject cannot be blank"]})";
    // Runs as a request arrives, before its answer is chosen, so a test can cancel, discard or
    // break something in the middle of a flush. The default does nothing, which lets answer() call
    // it without a check.
    std::function<void(const FakeTransport::Request&)> on_send = [](const auto&) {};

    FlushServer() {
        // The handler keeps a pointer to this object, so the server must stay where it was built;
        // a copy would still answer from the first one's maps.
        transport->handler([this](const FakeTransport::Request& r) { return answer(r); });
    }

    std::vector<FakeTransport::Request> sent(std::string_view method) const {
        std::vector<FakeTransport::Request> out;
        for (const auto& r : transport->requests())
            if (r.method == method) out.push_back(r);
        return out;
    }

private:
    FakeTransport::Result answer(const FakeTransport::Request& r) {
        const std::string path = r.url.substr(std::string(base).size() + 1);
        // Called before the mutex is taken, so a slow hook doesn't hold up other answers and a
        // hook may lock the mutex itself.
        on_send(r);
        std::lock_guard lock(mutex);
        // The list of activities is exempt from `failing`: a failing "GET" hits only the check of
        // a ticket, not the lookup that a time entry needs.
        if (auto it = failing.find(r.method);
            it != failing.end() && path != "enumerations/time_entry_activities.json") {
            // A negative status has to leave here as a transport error; the cast below would turn
            // -1 into status 65535.
            if (it->second < 0) {
                return qo_core::Err{qo_core::http_transport::TransportError{
                    qo_core::http_transport::FailureKind::Connect, "refused"}};
            }
            return FakeTransport::Response{
                static_cast<std::uint16_t>(it->second), {}, it->second == 422 ? refusal : "{}"};
        }
        if (path == "enumerations/time_entry_activities.json")
            return FakeTransport::Response{200, {}, activities};
        // The body is deliberately no JSON: the flush has to take the 201 alone as proof that the
        // time was booked.
        if (r.method == "POST" && path == "time_entries.json")
            return FakeTransport::Response{201, {}, "not json at all"};
        // Skips the seven characters of "issues/"; stoull then stops at the first non-digit, so
        // "7.json" gives 7. A path without a number there throws, so a new endpoint needs its own
        // branch above this line.
        const std::uint64_t id = std::stoull(path.substr(7));
        if (r.method == "PUT") {
            // An update moves the ticket's time, as a real change would. If the flush checked a
            // ticket again between two of its entries, the second, with its older `seen`, would
            // look changed by somebody else.
            updated_on[id] = "2026-03-05T08:00:00Z";
            return FakeTransport::Response{204, {}, ""};
        }
        return FakeTransport::Response{
            200,
            {},
            fmt::format(
                R"({{"issue":{{"id":{},"project":{{"id":1,"name":"P"}},"tracker":{{"id":1,"name":"Bug"}},)"
                R"("status":{{"id":1,"name":"New"}},"priority":{{"id":2,"name":"Normal"}},)"
                R"("author":{{"id":2,"name":"A"}},"subject":"T","description":"",)"
                R"("created_on":"2026-01-01T09:00:00Z","updated_on":"{}","journals":[]}}}})",
                id, updated_on[id])};
    }
};

// Joins a real outbox in a temporary folder to the fake server and counts the callbacks of the
// flush. The order of the members matters: the outbox needs the folder and `env` needs the outbox.
struct Harness {
    qo_test::TempDir dir;
    qo_core::outbox::Outbox outbox{dir.path()};
    FlushServer srv;
    int changed_events = 0;
    int wakes = 0;
    bool polish = false;
    FlushEnv env{outbox};

    Harness() {
        env.emit_outbox_changed = [this] { ++changed_events; };
        env.wake_poll = [this] { ++wakes; };
        // Read when the flush asks, so a test can set `polish` after construction.
        env.polish = [this] { return polish; };
        env.zone = date::locate_zone("Europe/Warsaw");
    }

    // Queues one entry and returns its id. Without `notes` the entry has no change at all, only
    // time; without `hours` it is only an update. The default queue time, 23:30 UTC on 2 March, is
    // 00:30 on 3 March in Warsaw, which exposes a `spent_on` taken from the UTC date.
    std::uint64_t queue(std::uint64_t issue, std::optional<std::string> notes,
                        std::optional<double> hours = std::nullopt,
                        std::optional<std::string> seen = "2026-03-01T10:00:00Z",
                        const char* queued = "2026-03-02T23:30:00Z") {
        NewWaiting w;
        w.issue_id = issue;
        if (notes) {
            IssueChange c;
            c.notes = *notes;
            w.change = c;
        }
        w.hours = hours;
        w.seen = std::move(seen);
        w.queued_at = at(queued);
        return outbox.push(std::move(w)).value().id;
    }

    FlushResult flush() { return flush_outbox(env, *srv.client); }
    std::vector<qo_core::outbox::Waiting> items() { return outbox.items(); }
};

TEST(OutboxFlush, EmptyOutboxSendsNothingAndTellsNobody) {
    Harness h;
    auto r = h.flush();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(h.srv.transport->requests().empty());
    EXPECT_EQ(h.changed_events, 0);
    EXPECT_EQ(h.wakes, 0);
}

TEST(OutboxFlush, EntriesOfOneTicketGoOutInOrderAfterOneCheckWithTheTimeOnTheQueuedDay) {
    Harness h;
    h.queue(7, "first", 1.5);
    h.queue(7, "second");
    h.queue(8, std::nullopt, 0.25, std::nullopt);  // time only, nothing to compare

    auto r = h.flush();
    // Ticket 7 had two entries but is listed once: `sent` names tickets, not entries.
    EXPECT_EQ(r.sent, (std::vector<std::uint64_t>{7, 8}));
    EXPECT_TRUE(h.items().empty());
    // One event and one wake-up cover the whole flush, however many entries went out.
    EXPECT_EQ(h.changed_events, 1);
    EXPECT_EQ(h.wakes, 1);
    // One check per ticket (a missing `seen` is checked all the same) and the activities once.
    EXPECT_EQ(h.srv.sent("GET").size(), 3u);
    auto puts = h.srv.sent("PUT");
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_NE(puts[0].body.find("first"), std::string::npos);
    EXPECT_NE(puts[1].body.find("second"), std::string::npos);
    auto posts = h.srv.sent("POST");
    ASSERT_EQ(posts.size(), 2u);
    // Queued at 23:30 UTC, which is the next day in Warsaw; an unreadable 201 body still counts.
    EXPECT_EQ(
        qo_core::json::Value::parse(posts[0].body),
        qo_core::json::Value::parse(
            R"({"time_entry":{"issue_id":7,"hours":1.5,"activity_id":9,"spent_on":"2026-03-03"}})"));
    EXPECT_NE(posts[1].body.find(R"("issue_id":8)"), std::string::npos);
}

TEST(OutboxFlush, HeldOrChangedTicketsKeepTheirLaterEntriesWaiting) {
    Harness h;
    h.queue(7, "a");
    const auto after_held = h.queue(7, "b");
    // Holds only "a". "b" has no mark of its own and must wait just because it stands behind a
    // held entry of the same ticket.
    h.outbox.set_held(h.items()[0], Held::unsure());
    // The server says 1 March and this entry saw 1 February, so the check marks it as changed and
    // sends nothing for ticket 8.
    const auto stale = h.queue(8, "c", std::nullopt, "2026-02-01T00:00:00Z");
    h.queue(8, "d");

    auto r = h.flush();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(h.srv.sent("PUT").empty());
    auto items = h.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].held, Held::unsure());
    EXPECT_EQ(items[1].id, after_held);
    EXPECT_FALSE(items[1].held);
    EXPECT_EQ(items[2].id, stale);
    EXPECT_EQ(items[2].held, Held::changed());
    EXPECT_FALSE(items[3].held);
    // Marking the stale entry changed the outbox, hence the event; the poll loop is not woken
    // because nothing reached the server.
    EXPECT_EQ(h.changed_events, 1);
    EXPECT_EQ(h.wakes, 0);
}

TEST(OutboxFlush, SendFailuresHoldOrStopByTheirClass) {
    struct Case {
        const char* method;
        int status;
        std::optional<Held> held;  ///< none: the flush stopped and left the entry alone
        bool other_sent;           ///< the entry of the other ticket went out
        bool changed;
    };
    // A status applies to every request of its method. With "POST" 500 ticket 8 still goes out,
    // since its entry has no time to post; with "GET" 404 it goes out because it was released from
    // the check. No connection, or a 503 on the check, ends the flush without marking anything,
    // while a 500 on a send leaves its effect unknown and holds the entry as unsure.
    const std::vector<Case> cases{
        {"PUT", 422, Held::refused("Subject cannot be blank"), false, true},
        {"PUT", 500, Held::unsure(), false, true},
        {"PUT", 403, Held::refused("forbidden"), false, true},
        {"PUT", -1, std::nullopt, false, false},
        // The update went out; only its time failed.
        {"POST", 500, Held::unsure(), true, true},
        {"POST", -1, std::nullopt, false, true},
        {"GET", 404, Held::refused("not found"), true, true},
        {"GET", 503, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.method, c.status));
        // A new harness per case, so no entry or failure carries over from the case before.
        Harness h;
        h.queue(7, "note", 2.0);
        h.queue(7, "later");
        const auto other = h.queue(8, "other ticket");
        ASSERT_TRUE(h.outbox.release(other).ok());  // needs no check
        h.srv.failing[c.method] = c.status;
        auto r = h.flush();
        auto items = h.items();
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[0].held, c.held);
        EXPECT_FALSE(items[1].held);  // the later entry waits, unmarked
        // Both entries of ticket 7 remain in every case, so two items left out of three means that
        // the one of ticket 8 was sent.
        EXPECT_EQ(items.size() == 2, c.other_sent);
        EXPECT_EQ(r.changed, c.changed);
    }
}

TEST(OutboxFlush, NoTimeActivityHoldsTheTimeAsRefusedInTheUsersLanguage) {
    Harness h;
    h.polish = true;
    // A time entry needs an activity id, and an empty list offers none, so the time is held before
    // any POST is tried.
    h.srv.activities = R"({"time_entry_activities":[]})";
    h.queue(7, std::nullopt, 1.0);
    h.flush();
    auto items = h.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].held,
              Held::refused("Serwer nie ma aktywności, na którą można zapisać czas"));
    EXPECT_TRUE(h.srv.sent("POST").empty());
}

TEST(OutboxFlush, AnOutboxThatCantBeRewrittenAfterASendNeverPostsTwice) {
    Harness h;
    h.queue(7, "once", 3.0);
    // Right after the update reaches the server the outbox can no longer be written: its lock
    // file becomes a folder.
    const auto lock = h.dir / "outbox.lock";
    // The check (GET) passes while the lock is still a file; only the PUT breaks it. The file must
    // be removed first, because a folder can't be created under a name that a file holds.
    h.srv.on_send = [&](const FakeTransport::Request& r) {
        if (r.method != "PUT") return;
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    };
    h.flush();
    ASSERT_EQ(h.items().size(), 1u);
    EXPECT_TRUE(h.items()[0].change);  // the file still says the change waits

    // The outbox still can't be written and still lists the change, so a flush that trusted the
    // file alone would send the update again here.
    h.flush();
    // The hook goes before the lock folder is removed, so that no request can put the folder back.
    h.srv.on_send = [](const auto&) {};
    std::filesystem::remove(lock);
    auto r = h.flush();
    EXPECT_EQ(r.sent, (std::vector<std::uint64_t>{7}));
    EXPECT_TRUE(h.items().empty());
    // The transport's list spans all three flushes: one update and one time entry in total.
    EXPECT_EQ(h.srv.sent("PUT").size(), 1u);
    EXPECT_EQ(h.srv.sent("POST").size(), 1u);
}

TEST(OutboxFlush, NothingIsSentWhileTheOldAccountsOutboxCantBeCleared) {
    Harness h;
    h.queue(7, "old account", 1.0);
    bool cleared = false;
    // Asked on every flush, and `cleared` is captured by reference, so flipping it below lets the
    // same entry out.
    h.env.outbox_cleared = [&] { return cleared; };
    auto r = h.flush();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(h.srv.transport->requests().empty());
    EXPECT_EQ(h.items().size(), 1u);
    cleared = true;
    EXPECT_EQ(h.flush().sent, (std::vector<std::uint64_t>{7}));
}

// A stop fails every later request unsent: the flush ends there and holds nothing as unsure.
TEST(OutboxFlush, AStopDuringTheFlushSendsNothingMoreAndHoldsNothing) {
    for (const char* stop_at : {"GET", "PUT"}) {
        SCOPED_TRACE(stop_at);
        Harness h;
        h.queue(7, "note", 2.0);
        const auto token = std::make_shared<qo_core::http_transport::CancelToken>();
        const qo_core::http_transport::CancelScope scope(token);
        h.srv.on_send = [&](const FakeTransport::Request& r) {
            if (r.method == stop_at) token->cancel();
        };
        auto r = h.flush();
        EXPECT_TRUE(r.sent.empty());
        // A stop at the check lets no update out. A stop at the PUT comes when that update has
        // already arrived, but the time behind it is not posted, so the entry stays and the ticket
        // is not reported as sent.
        EXPECT_EQ(h.srv.sent("PUT").size(), std::string_view(stop_at) == "PUT" ? 1u : 0u);
        EXPECT_TRUE(h.srv.sent("POST").empty());
        auto items = h.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].held);
    }
}

TEST(OutboxFlush, AnEntryDiscardedDuringTheCheckIsNotSent) {
    Harness h;
    const auto id = h.queue(7, "gone");
    h.srv.on_send = [&](const FakeTransport::Request& r) {
        // The entry vanishes between the check and the update, so the flush must look at the
        // outbox again before it sends. A failed ASSERT here leaves only the lambda, not the test.
        if (r.method == "GET") ASSERT_TRUE(h.outbox.discard(id).ok());
    };
    auto r = h.flush();
    EXPECT_TRUE(r.sent.empty());
    EXPECT_TRUE(h.srv.sent("PUT").empty());
}

}  // namespace
}  // namespace qo_tray_lib::poll
