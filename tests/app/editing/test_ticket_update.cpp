// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/fake_redmine.h"
#include "app/shell_fixture.h"
#include "qo_core/plan/habit_log.h"
#include "qo_tray_lib/editing/ticket_update.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::ticket_update {

namespace records = qo_core::records;
using qo_test::FakeTransport;

namespace {

/// A server for one ticket, #7 of project 1, with switches for the failures under test.
struct Server {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    ClientPtr client = qo_core::qo_client::build_client_default("http://fake", "key", transport);
    bool unreachable = false;
    // Fails only paths that start with "time_entries.json". The list of activities still answers,
    // so a run gets as far as sending the time and fails there.
    bool time_unreachable = false;
    int put_status = 200;
    int upload_status = 201;
    bool fetch_fails = false;
    // The status in the ticket fetched after an update. It differs from the mirror's status 1, so
    // a test can tell which copy a detail came from.
    std::uint64_t status_after = 2;

    Server() {
        // The switches are read at the moment of each request through this object's address, so
        // tests may flip them between runs, but the Server must not be moved.
        transport->handler([this](const FakeTransport::Request& r) { return answer(r); });
    }
    /// "METHOD path" of every request.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : transport->requests())
            out.push_back(r.method + " " + r.url.substr(12));
        return out;
    }
    std::string body_of(std::string_view call) const {
        for (const auto& r : transport->requests())
            if (r.method + " " + r.url.substr(12) == call) return r.body;
        return "<none>";
    }

private:
    FakeTransport::Result ok(int status, std::string body) {
        return FakeTransport::Response{static_cast<std::uint16_t>(status), {}, std::move(body)};
    }
    FakeTransport::Result answer(const FakeTransport::Request& r) {
        const std::string path = r.url.substr(12);
        const bool time = path.rfind("time_entries.json", 0) == 0;
        // Checked before any route, so an unreachable server fails uploads, updates and fetches
        // alike. The error is a refused connection, which means the request did not arrive.
        if (unreachable || (time && time_unreachable)) {
            return qo_core::Err{qo_core::http_transport::TransportError{
                qo_core::http_transport::FailureKind::Connect, "connection refused"}};
        }
        if (path.rfind("uploads.json?", 0) == 0)
            return ok(upload_status, R"({"upload":{"token":"tok-1"}})");
        if (r.method == "PUT" && path == "issues/7.json") {
            // The 422 body carries the text that the command hands on to the user. Other statuses
            // answer with an empty body, so the new state of the ticket has to come from the fetch
            // that follows.
            if (put_status == 422) return ok(422, R"({"errors":["Status is invalid"]})");
            return ok(put_status, "");
        }
        if (path.rfind("issues/7.json?include=journals", 0) == 0) {
            if (fetch_fails) return ok(500, "");
            qo_test::FakeIssue i{7, 1, status_after, 2, std::nullopt, "2026-01-02T10:00:00Z"};
            return ok(200, fmt::format(R"({{"issue":{}}})", qo_test::fake_issue_json(i, true)));
        }
        // Activity 8 is the default but inactive and 9 is active without being the default, so the
        // choice between the two is visible in the body of the time entry.
        if (path == "enumerations/time_entry_activities.json") {
            return ok(200, R"({"time_entry_activities":[{"id":8,"is_default":true,"active":false},)"
                           R"({"id":9,"active":true}]})");
        }
        if (time) return ok(201, R"({"time_entry":{"id":1}})");
        if (path.rfind("projects/1/memberships.json", 0) == 0) {
            return ok(200, R"({"memberships":[{"user":{"id":4,"name":"Ann"}}],"total_count":1})");
        }
        return ok(404, "");
    }
};

// The ticket as the mirror holds it before an update. Its status, subject and update time all
// differ from what Server::answer returns for the same id, which lets the tests tell old data from
// fetched data.
records::Issue mirrored_issue() {
    records::Issue i;
    i.id = 7;
    i.project = {1, "P1"};
    i.status = {1, "New"};
    i.subject = "Printer";
    i.updated_on = "2026-01-01T10:00:00Z";
    i.author = {2, "U2"};
    return i;
}

struct UpdateTest : ::testing::Test {
    qo_test::TempDir dir;
    qo_test::ShellFixture f;
    Server server;
    bool offline = false;
    // The address the command sees as saved. Resetting it leaves queued work without a server to
    // belong to, and the command then refuses to queue.
    std::optional<std::string> base = std::string("http://fake");
    int snapshots = 0;
    UpdateEnv env;

    void SetUp() override {
        state::StoreData data = state::store_data_default();
        data.me = records::Me{3, "me", "Me"};
        data.base_url = "http://fake";
        data.issues[7] = state::IssueRecord{mirrored_issue(), 0, 0};
        f.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir / "shared", data));
        env.client = [this]() -> qo_core::Result<ClientPtr, std::string> { return server.client; };
        env.base_url = [this] { return base; };
        env.offline = [this] { return offline; };
        // Draws a ticket from the mirror, and gives nothing when the ticket is gone or nobody is
        // signed in. That empty answer is what makes the command fall back to view_of.
        env.view = [](const state::StoreData& t, std::uint64_t id,
                      const std::string&) -> std::optional<std::string> {
            auto it = t.issues.find(id);
            if (it == t.issues.end() || !t.me) return std::nullopt;
            return fmt::format(R"({{"status":{}}})", it->second.issue.status.id);
        };
        // Draws a ticket handed over directly, without the mirror. The "copy" key marks the
        // result, so a test sees which of the two views answered.
        env.view_of = [](const state::StoreData&, const records::Issue& i, const std::string&) {
            return fmt::format(R"({{"copy":{},"status":{}}})", i.id, i.status.id);
        };
        env.emit_snapshot = [this] { ++snapshots; };
    }

    // A change and hours together, the combination where the two can fare differently. The spaces
    // around the note are there to be trimmed.
    forms::TicketUpdate note_and_status() {
        forms::TicketUpdate u;
        u.note = "  done @ann  ";
        u.status_id = 2;
        u.hours = 1.5;
        return u;
    }
    command_args::CommandResult<UpdateResult> run(const forms::TicketUpdate& u, bool queue = true) {
        return update_ticket_run(f.app, 7, u, queue, env);
    }
    // A success gives "<ok>", which equals none of the expected messages, so the comparison fails
    // readably instead of reading an error that isn't there.
    std::string failure(const command_args::CommandResult<UpdateResult>& r) {
        return r.ok() ? std::string("<ok>") : r.error().json;
    }
};

}  // namespace

TEST_F(UpdateTest, HoursAreCheckedBeforeAnything) {
    // The range excludes 0 and includes 24: 0.0, -1.0 and 24.5 are refused, 24.0 and 0.25 pass
    // below.
    for (double hours : {0.0, -1.0, 24.5}) {
        forms::TicketUpdate u;
        u.hours = hours;
        EXPECT_EQ(failure(run(u)), R"("Time must be more than 0 and at most 24 hours")") << hours;
    }
    // The refusals come before any request. A later check could leave the ticket changed while the
    // user is told that the command failed.
    EXPECT_TRUE(server.calls().empty());
    for (double hours : {24.0, 0.25}) {
        forms::TicketUpdate u;
        u.hours = hours;
        auto r = run(u);
        ASSERT_TRUE(r.ok()) << failure(r);
        EXPECT_FALSE(r->time_error) << *r->time_error;
    }
}

TEST_F(UpdateTest, SentAtOnceThenTimeHabitMirrorAndSnapshot) {
    {
        // The lock covers only the staging and is released at the end of the block, before the
        // command runs.
        std::lock_guard lock(f.state().staged_mutex);
        ASSERT_TRUE(staged::stage_pasted_file(f.state().staged, "a.png", "PNG").ok());
    }
    forms::TicketUpdate u = note_and_status();
    u.files = {1};
    auto r = run(u);
    ASSERT_TRUE(r.ok()) << failure(r);
    EXPECT_EQ(update_result_json(r.value()),
              R"({"detail":{"status":2},"timeError":null,"queued":false})");
    const auto calls = server.calls();
    // A lower bound, because the reads around the update are not what this test pins down. Only
    // the upload's place is fixed: it has to be first, since the update names the token "tok-1" it
    // returns.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "POST uploads.json?filename=a.png");
    EXPECT_EQ(
        server.body_of("PUT issues/7.json"),
        R"({"issue":{"notes":"done @ann","status_id":2,"uploads":[{"filename":"a.png","token":"tok-1"}]}})");
    // The inactive default activity is passed over.
    EXPECT_EQ(server.body_of("POST time_entries.json"),
              R"({"time_entry":{"activity_id":9,"hours":1.5,"issue_id":7}})");
    EXPECT_TRUE(f.state().outbox.items().empty());
    // The file is released only once the update that refers to it has gone through. The failed
    // upload further down keeps its file.
    EXPECT_TRUE(f.state().staged.entries.empty());
    EXPECT_EQ(snapshots, 1);
    // The mirror takes over the fetched ticket, so its status goes from 1 to 2 without waiting for
    // the next sync.
    EXPECT_EQ(f.state().tray.issues.at(7).issue.status.id, 2u);
    auto habits = qo_core::habits::load_habits({dir / "shared"});
    ASSERT_TRUE(habits.ok());
    ASSERT_EQ(habits->size(), 1u);
    EXPECT_EQ(habits->front().issue_id, 7u);
}

TEST_F(UpdateTest, OfflineQueuesWithoutAskingTheServer) {
    offline = true;
    auto r = run(note_and_status());
    ASSERT_TRUE(r.ok()) << failure(r);
    EXPECT_TRUE(r->queued);
    EXPECT_EQ(r->detail_json, R"({"status":1})");  // the ticket as the mirror had it
    EXPECT_TRUE(server.calls().empty());
    auto items = f.state().outbox.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].subject, "Printer");
    EXPECT_EQ(items[0].text, "done @ann");
    EXPECT_EQ(items[0].hours, 1.5);
    // The entry remembers the ticket's update time from the mirror, the state the user was looking
    // at when making the change.
    EXPECT_EQ(items[0].seen, "2026-01-01T10:00:00Z");
    ASSERT_TRUE(items[0].change);
    EXPECT_EQ(items[0].change->status_id, 2u);
    // Queueing announces the outbox alone. The mirror is unchanged, so no snapshot goes out, and
    // no habit is recorded for a change that has not been sent.
    EXPECT_EQ(f.event_names(), std::vector<std::string>{"outbox-changed"});
    EXPECT_EQ(snapshots, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "shared" / "habits.json"));
}

TEST_F(UpdateTest, WhatAFailedSendDoes) {
    // Unreachable while online: one entry with the change and the hours, no time entry.
    server.unreachable = true;
    auto queued = run(note_and_status());
    ASSERT_TRUE(queued.ok()) << failure(queued);
    EXPECT_TRUE(queued->queued);
    // The change and its hours wait in a single entry. Two entries could be sent apart, and the
    // time would be booked without the change.
    ASSERT_EQ(f.state().outbox.items().size(), 1u);
    EXPECT_EQ(f.state().outbox.items()[0].hours, 1.5);

    // Without a saved address nothing may wait: the failure is the answer.
    base.reset();
    EXPECT_EQ(failure(run(note_and_status())), R"("No connection to Easy8")");
    base = "http://fake";

    // A refusal is never queued.
    server.unreachable = false;
    server.put_status = 422;
    EXPECT_EQ(failure(run(note_and_status())), R"("Status is invalid")");
    // Still the one entry from the first step: neither the run without an address nor the refused
    // one has added anything.
    EXPECT_EQ(f.state().outbox.items().size(), 1u);

    // Time alone that can't reach the server waits alone.
    server.put_status = 200;
    server.time_unreachable = true;
    forms::TicketUpdate time_only;
    time_only.hours = 2;
    auto alone = run(time_only);
    ASSERT_TRUE(alone.ok());
    EXPECT_TRUE(alone->queued);
    ASSERT_EQ(f.state().outbox.items().size(), 2u);
    // An entry without a change, so that sending it later books the time and leaves the ticket
    // itself alone.
    EXPECT_FALSE(f.state().outbox.items()[1].change);

    // With the change sent, the time's failure is only reported.
    auto reported = run(note_and_status());
    ASSERT_TRUE(reported.ok());
    EXPECT_FALSE(reported->queued);
    EXPECT_EQ(reported->time_error, "No connection to Easy8");
    // The hours are not queued here either. The caller gets them back as time_error next to a
    // successful change.
    EXPECT_EQ(f.state().outbox.items().size(), 2u);
}

TEST_F(UpdateTest, UploadFailuresNameTheFile) {
    {
        std::lock_guard lock(f.state().staged_mutex);
        ASSERT_TRUE(staged::stage_pasted_file(f.state().staged, "big.bin", "x").ok());
    }
    server.upload_status = 413;
    offline = true;  // a change with files is never queued: the upload is still tried
    forms::TicketUpdate u;
    u.files = {1};
    EXPECT_EQ(failure(run(u)), R"("big.bin: file is too large")");
    // The refused file stays staged, so it can be tried again without being attached anew.
    EXPECT_EQ(f.state().staged.entries.size(), 1u);
    // No file has the id 5, which is how a file removed in the meantime looks to the command. It
    // refuses the update instead of sending it without the file.
    u.files = {5};
    EXPECT_EQ(failure(run(u)), R"("A file is no longer attached, add it again")");
}

TEST_F(UpdateTest, AChangeOnTheServerIsNeverReportedAsAFailure) {
    // The fetch after the update fails: the detail comes from the mirror as it was.
    server.fetch_fails = true;
    auto r = run(note_and_status());
    ASSERT_TRUE(r.ok()) << failure(r);
    // The server has accepted status 2, but the answer shows the mirror's 1: an outdated detail is
    // preferred to an error that would make the user send the change again.
    EXPECT_EQ(r->detail_json, R"({"status":1})");

    // The ticket left the lists (nobody signed in any more): the fetched copy answers.
    server.fetch_fails = false;
    {
        std::lock_guard lock(f.state().tray_mutex);
        // Without a signed-in user the test's view gives nothing, although the ticket is still in
        // the mirror.
        f.state().tray.me.reset();
    }
    auto left = run(note_and_status());
    ASSERT_TRUE(left.ok()) << failure(left);
    EXPECT_EQ(left->detail_json, R"({"copy":7,"status":2})");
}

// The product's views: a sent change always answers a whole detail the page can draw, also
// when nobody is signed in and the lists can't show the ticket.
TEST_F(UpdateTest, ASentChangeAnswersAWholeDetail) {
    // Only the two views are taken from the product's environment. The client, the address and the
    // offline switch stay the fixture's, so the run still goes to the fake server.
    const UpdateEnv product = update_env(f.app);
    env.view = product.view;
    env.view_of = product.view_of;
    {
        std::lock_guard lock(f.state().tray_mutex);
        f.state().tray.me.reset();
    }
    // Goes through both sources of the ticket with nobody signed in: first the fetched copy, then,
    // with the fetch answering 500, the copy held from before.
    for (bool fetch_fails : {false, true}) {
        server.fetch_fails = fetch_fails;
        auto r = run(note_and_status());
        ASSERT_TRUE(r.ok()) << failure(r);
        const auto detail = nlohmann::json::parse(r->detail_json);
        ASSERT_TRUE(detail.contains("item")) << r->detail_json;
        EXPECT_EQ(detail["item"]["id"], 7) << r->detail_json;
        EXPECT_EQ(detail["url"], "http://fake/issues/7");
        // Fetched: the server's new status; not fetched: the copy held before the update.
        EXPECT_EQ(detail["item"]["subject"], fetch_fails ? "Printer" : "Ticket 7")
            << r->detail_json;
    }
}

TEST_F(UpdateTest, NothingToChangeSendsNothing) {
    forms::TicketUpdate u;
    u.note = "   ";
    auto r = run(u);
    ASSERT_TRUE(r.ok()) << failure(r);
    // Reading the ticket for the detail is allowed, so the test refuses other methods and not
    // requests as such. The note of three spaces trims to nothing and must not cause a PUT.
    for (const auto& c : server.calls()) EXPECT_EQ(c.rfind("GET", 0), 0u) << c;
    EXPECT_FALSE(std::filesystem::exists(dir / "shared" / "habits.json"));
}

}  // namespace qo_tray_lib::ticket_update
