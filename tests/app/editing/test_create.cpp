// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/shell_fixture.h"
#include "qo_core/editing/create.h"
#include "qo_tray_lib/editing/create.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::create {

namespace records = qo_core::records;
using qo_test::FakeTransport;
using FK = qo_core::http_transport::FailureKind;

namespace {

// SetUp puts the fixture's clock at this second, so the "since" moment in the expected answers
// reads 2026-03-08T20:00:00Z exactly.
constexpr std::int64_t k_since = 1'773'000'000;  // 2026-03-08T20:00:00Z

// Offsets may be negative: created_at(-119) is 2026-03-08T19:58:01Z, a ticket that the server's
// clock places just before the attempt began.
std::string created_at(std::int64_t seconds_from_since) {
    return records::utc_text(records::Instant(std::chrono::seconds(k_since + seconds_from_since)));
}

struct Server {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    qo_core::qo_client::ClientPtr client =
        qo_core::qo_client::build_client_default("http://fake", "key", transport);
    /// How the creation answers: a status, or a transport failure.
    int create_status = 201;
    // Takes precedence over create_status: when set, the creation ends in a transport error and
    // the status is not looked at.
    std::optional<FK> create_failure;
    int upload_status = 201;
    std::optional<FK> upload_failure;
    /// The author's newest tickets, as JSON objects.
    std::vector<std::string> newest;
    int newest_status = 200;

    Server() {
        transport->handler([this](const FakeTransport::Request& r) { return answer(r); });
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : transport->requests())
            out.push_back(r.method + " " + r.url.substr(12));
        return out;
    }
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        // rfind with position 0 is a starts-with test, and its bool adds 0 or 1. A prefix lets
        // "POST uploads.json" count uploads whatever file name the query carries.
        for (const auto& c : calls()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

private:
    FakeTransport::Result fail(FK kind) {
        return qo_core::Err{qo_core::http_transport::TransportError{kind, "boom"}};
    }
    FakeTransport::Result ok(int status, std::string body) {
        return FakeTransport::Response{static_cast<std::uint16_t>(status), {}, std::move(body)};
    }
    // Routes by path, the upload first, and answers 404 for anything it doesn't know, so an
    // unexpected request shows up as a wrong result in the test that caused it.
    FakeTransport::Result answer(const FakeTransport::Request& r) {
        const std::string path = r.url.substr(12);
        if (path.rfind("uploads.json", 0) == 0) {
            if (upload_failure) return fail(*upload_failure);
            return ok(upload_status, R"({"upload":{"token":"t"}})");
        }
        if (r.method == "POST" && path == "issues.json") {
            if (create_failure) return fail(*create_failure);
            // Only 422 carries error texts, which the command joins with "; ". Other statuses get
            // the ordinary creation body, so for them the outcome rests on the status alone.
            if (create_status == 422)
                return ok(422, R"({"errors":["Subject is blank","Tracker is invalid"]})");
            return ok(create_status, R"({"issue":{"id":41}})");
        }
        // The author, the open-and-closed filter, the order and the limit are all matched. A
        // look-up that asks with another query gets the 404 below instead of the list.
        if (path.rfind("issues.json?author_id=3&status_id=*&sort=created_on:desc&limit=25", 0) ==
            0) {
            std::string items;
            // Puts a comma before each item but the first, so an empty list gives "issues":[] and
            // two items give one comma.
            for (std::size_t i = 0; i < newest.size(); ++i) items += (i ? "," : "") + newest[i];
            return ok(newest_status,
                      fmt::format(R"({{"issues":[{}],"total_count":{}}})", items, newest.size()));
        }
        return ok(404, "");
    }
};

// The subject and the time go into the JSON unescaped, so callers must not pass quotes or
// backslashes. The time may be unreadable on purpose, as "yesterday" is in the look-up test.
std::string ticket_json(std::uint64_t id, std::uint64_t project, std::string_view subject,
                        std::string_view created_on) {
    return fmt::format(
        R"({{"id":{},"project":{{"id":{},"name":"P"}},"tracker":{{"id":1,"name":"Bug"}},)"
        R"("status":{{"id":5,"name":"Closed"}},"priority":{{"id":2,"name":"Normal"}},)"
        R"("author":{{"id":3,"name":"Me"}},"subject":"{}","created_on":"{}",)"
        R"("updated_on":"2026-03-08T20:00:00Z"}})",
        id, project, subject, created_on);
}

struct CreateTest : ::testing::Test {
    qo_test::TempDir dir;
    qo_test::ShellFixture f;
    Server server;
    int checks = 0;
    CreateEnv env;

    // The user's id 3 is the author_id that Server::answer expects in the look-up. The store lives
    // in the temporary directory, so each test starts from the default data plus this user.
    void SetUp() override {
        state::StoreData data = state::store_data_default();
        data.me = records::Me{3, "me", "Me"};
        f.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir / "shared", data));
        f.clock = std::chrono::system_clock::time_point(std::chrono::seconds(k_since));
        env.client = [this]() -> qo_core::Result<qo_core::qo_client::ClientPtr, std::string> {
            return server.client;
        };
        // Counts how often the command reports that it is looking for a ticket, which tells a
        // direct success from one found by a look-up.
        env.checking = [this] { ++checks; };
    }
    forms::NewTicket ticket() {
        forms::NewTicket t;
        t.project_id = 1;
        t.tracker_id = 2;
        // The outer spaces are there to be trimmed: the request body and the look-up both use
        // "Printer jams".
        t.subject = "  Printer jams ";
        return t;
    }
    // Turns a success and a failure alike into the JSON text the page gets, so one string
    // comparison covers the kind, the message and the moment.
    std::string run(const forms::NewTicket& t) {
        auto r = create_ticket_run(f.app, t, env);
        return r.ok() ? create_result_json(r.value()) : create_error_json(r.error());
    }
    // Ids follow the order of staging, starting at 1, and aren't reused after a file has been
    // sent: the second file of a test is 2 even when the first is gone. The bytes begin with the
    // PNG signature.
    void stage(std::string name) {
        std::lock_guard lock(f.state().staged_mutex);
        ASSERT_TRUE(
            staged::stage_pasted_file(f.state().staged, name, "\x89PNG\r\n\x1a\n....").ok());
    }
};

}  // namespace

TEST_F(CreateTest, CreatesWithTheTrimmedTitleAndTheFiles) {
    stage("shot.png");
    forms::NewTicket t = ticket();
    // A description of nothing but white space is left out of the request, as the expected body
    // below shows.
    t.description = " \n ";
    t.files = {1};
    EXPECT_EQ(run(t), R"({"id":41,"found":false})");
    // Request 0 is the upload and request 1 the creation. The order matters because the creation
    // has to name the token that the upload returned.
    const auto requests = server.transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body,
              R"({"issue":{"project_id":1,"subject":"Printer jams","tracker_id":2,)"
              R"("uploads":[{"content_type":"image/png","filename":"shot.png","token":"t"}]}})");
    EXPECT_TRUE(f.state().staged.entries.empty());
    EXPECT_EQ(checks, 0);

    t = ticket();
    // A description with text keeps its spaces and line break, unlike the subject, which is
    // trimmed.
    t.description = "  as typed\n";
    EXPECT_EQ(run(t), R"({"id":41,"found":false})");
    EXPECT_NE(server.transport->requests().back().body.find(R"("description":"  as typed\n")"),
              std::string::npos);
}

TEST_F(CreateTest, LookingForAJustCreatedTicket) {
    struct Case {
        std::string name;
        std::vector<std::string> newest;
        std::optional<std::uint64_t> found;
    };
    // The look-up accepts a ticket of the same project with the same trimmed, case-sensitive
    // title, created no earlier than about two minutes before the moment: 119 seconds early
    // counts, 121 doesn't. Of several matches the first in the server's newest-first list wins, so
    // 9 beats 5. An entry with an unreadable time is passed over without failing the look-up.
    const Case cases[] = {
        {"119 s early, spaces around", {ticket_json(5, 1, " Printer jams  ", created_at(-119))}, 5},
        {"121 s early", {ticket_json(5, 1, "Printer jams", created_at(-121))}, std::nullopt},
        {"other project", {ticket_json(5, 2, "Printer jams", created_at(0))}, std::nullopt},
        {"case differs", {ticket_json(5, 1, "Printer Jams", created_at(0))}, std::nullopt},
        {"newest of two",
         {ticket_json(9, 1, "Printer jams", created_at(30)),
          ticket_json(5, 1, "Printer jams", created_at(0))},
         9},
        {"unreadable time skipped",
         {ticket_json(9, 1, "Printer jams", "yesterday"),
          ticket_json(5, 1, "Printer jams", created_at(1))},
         5},
    };
    const records::Instant since{std::chrono::seconds(k_since)};
    for (const auto& c : cases) {
        server.newest = c.newest;
        auto r = qo_core::create::find_created_ticket(*server.client, "Printer jams", 3, 1, since);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.value(), c.found) << c.name;
    }
    // A refused key has to come back as an error. An empty result would read as "no such ticket"
    // and invite a second creation.
    server.newest_status = 401;
    auto rejected = qo_core::create::find_created_ticket(*server.client, "x", 3, 1, since);
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error(), qo_core::qo_client::ClientError::key_rejected());
}

TEST_F(CreateTest, AnUncertainAnswerIsLookedUpBeforeItIsReported) {
    stage("a.png");
    forms::NewTicket t = ticket();
    t.files = {1};
    // After a timeout the server may already have created the ticket, so the command looks for it
    // before it answers. Here the list holds ticket 41, created two seconds after the start, and
    // the attempt counts as a plain success with its file released.
    server.create_failure = FK::Timeout;
    server.newest = {ticket_json(41, 1, "Printer jams", created_at(2))};
    EXPECT_EQ(run(t), R"({"id":41,"found":false})");
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(f.state().staged.entries.empty());

    // Not found: unsure, with the moment to look from.
    stage("b.png");
    t.files = {2};
    server.newest.clear();
    EXPECT_EQ(
        run(t),
        R"({"kind":"unsure","message":"No connection to Easy8","since":"2026-03-08T20:00:00Z"})");
    EXPECT_EQ(f.state().staged.entries.size(), 1u);

    // The next attempt carries the check: the ticket turned up, nothing is uploaded again.
    f.advance(std::chrono::minutes(10));
    // The earlier attempt's moment, project and title, as the page would hand them back. The clock
    // has moved ten minutes, yet ticket 44 is still found because the look-up starts from this
    // moment and not from now.
    t.check = forms::Earlier{records::Instant(std::chrono::seconds(k_since)), 1, "Printer jams"};
    server.newest = {ticket_json(44, 1, "Printer jams", created_at(60))};
    const std::size_t uploads = server.count("POST uploads.json");
    checks = 0;
    // "found" is true only when the earlier attempt's ticket turned up. A ticket found after a
    // timeout within the same run, as above, answers false.
    EXPECT_EQ(run(t), R"({"id":44,"found":true})");
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(server.count("POST uploads.json"), uploads);
    EXPECT_EQ(f.state().staged.entries.size(), 1u);

    // A check whose look-up fails is unchecked, without a moment.
    server.newest_status = 500;
    // With the look-up failing, nobody knows whether the first ticket exists, so the command stops
    // with its own kind and does not create another.
    EXPECT_EQ(run(t), R"({"kind":"unchecked","message":"server error 500"})");
}

TEST_F(CreateTest, CertainFailuresByKind) {
    struct Case {
        int status;
        std::optional<FK> failure;
        std::string want;
        std::size_t lookups;
    };
    // Only a 502 leaves it open whether the ticket was created, so it alone causes a look-up,
    // which finds nothing in the empty list. The 4xx answers and a refused connection prove that
    // no ticket was made and are reported at once.
    const Case cases[] = {
        {502, std::nullopt,
         R"({"kind":"unsure","message":"server error 502","since":"2026-03-08T20:00:00Z"})", 1},
        {400, std::nullopt, R"({"kind":"other","message":"server error 400"})", 0},
        {409, std::nullopt, R"({"kind":"other","message":"server error 409"})", 0},
        {422, std::nullopt,
         R"({"kind":"rejected","message":"Subject is blank; Tracker is invalid"})", 0},
        {403, std::nullopt, R"({"kind":"forbidden","message":"forbidden"})", 0},
        {201, FK::Connect, R"({"kind":"offline","message":"No connection to Easy8"})", 0},
    };
    for (const auto& c : cases) {
        server.create_status = c.status;
        server.create_failure = c.failure;
        // The transport keeps its requests across the cases, so each case compares against the
        // count taken before its own run.
        const std::size_t before = server.count("GET issues.json");
        EXPECT_EQ(run(ticket()), c.want) << c.status;
        EXPECT_EQ(server.count("GET issues.json") - before, c.lookups) << c.status;
    }
}

TEST_F(CreateTest, UploadFailures) {
    struct Case {
        int status;
        std::optional<FK> failure;
        std::string want;
    };
    // An upload comes before the creation, so its failure can't leave a ticket behind and is never
    // "unsure". A refused size or connection names the file, while a timeout is reported as being
    // offline.
    const Case cases[] = {
        {413, std::nullopt, R"({"kind":"other","message":"a.png: file is too large"})"},
        {201, FK::Connect, R"({"kind":"other","message":"a.png: No connection to Easy8"})"},
        {201, FK::Timeout, R"({"kind":"offline","message":"No connection to Easy8"})"},
    };
    stage("a.png");
    stage("b.png");
    forms::NewTicket t = ticket();
    t.files = {1, 2};
    for (const auto& c : cases) {
        server.upload_status = c.status;
        server.upload_failure = c.failure;
        const std::size_t before = server.count("POST uploads.json");
        EXPECT_EQ(run(t), c.want);
        EXPECT_EQ(server.count("POST uploads.json") - before, 1u);  // the second is not sent
    }
    EXPECT_EQ(server.count("POST issues.json"), 0u);
    // Both files stay staged after the failures, so the next attempt can send them again under the
    // same ids.
    EXPECT_EQ(f.state().staged.entries.size(), 2u);
}

}  // namespace qo_tray_lib::create
