// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qo_core/redmine/qo_client.h"
#include "qo_core/redmine/reactions.h"
#include "support/serving.h"

namespace qo_core::qo_client {
namespace {

// One group of eight characters repeated five times, so that failure() can look for a single group
// and also catch a key that was cut short.
constexpr const char* key = "f00dfeedf00dfeedf00dfeedf00dfeedf00dfeed";

/// A fake server on 127.0.0.1 at a free port, run on its own thread. It starts serving when its
/// address is first asked for, so that the handlers the test sets up before are in place when
/// its thread starts.
class FakeServer {
public:
    // Only binds: the port is fixed and known from here on, but nothing is answered until url()
    // starts the thread.
    FakeServer() {
        // An idle connection is given up after one second, so it does not hold up the end of a
        // test for longer.
        m_server.set_keep_alive_timeout(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
    }
    // The order matters. Hanging handlers are let go first, since the thread cannot end while one
    // is still waiting; then the server is stopped, and only then is the thread joined.
    ~FakeServer() {
        release();
        std::call_once(m_started, [] {});  // a server never started is not waited for
        m_server.stop();
        // The thread is empty if url() was never called, and joining an empty one would throw.
        if (m_thread.joinable()) m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url() {
        // The first call starts the thread and later ones only build the address. call_once also
        // covers a first call from another server's handler thread, as in the redirect test.
        std::call_once(m_started, [this] { m_thread = qo_test::serve_bound(m_server); });
        return "http://127.0.0.1:" + std::to_string(m_port);
    }
    // Atomic so that tests can read it without `mutex` while handlers count.
    std::atomic<int> hits{0};
    std::vector<std::string> keys_seen;  // guarded by `mutex`
    std::mutex mutex;

    /// Blocks a handler until the test ends (or `release`).
    void hang() {
        std::unique_lock lock(m_hang_mutex);
        // The condition is checked before waiting, so a release that came earlier is not missed.
        // The 30 seconds are an upper bound in case none comes.
        m_hang_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
    }
    void release() {
        // The flag is set under the mutex, so a handler that is just about to wait cannot miss the
        // wake-up. Calling this more than once does no harm.
        std::lock_guard lock(m_hang_mutex);
        m_released = true;
        m_hang_cv.notify_all();
    }
    // Takes `mutex` itself, so a handler must call it before locking that mutex. A request without
    // the header is recorded as an empty string.
    void note(const httplib::Request& req) {
        ++hits;
        std::lock_guard lock(mutex);
        keys_seen.push_back(req.get_header_value("X-Redmine-API-Key"));
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::once_flag m_started;
    std::thread m_thread;
    std::mutex m_hang_mutex;
    std::condition_variable m_hang_cv;
    bool m_released = false;
};

// `extra` goes in just before the closing brace and so must begin with a comma, as in
// `,"estimated_hours":"1.5"`. Left empty, it gives a ticket with only the basic fields.
std::string issue_json(std::uint64_t id, const std::string& extra = "") {
    return R"({"id":)" + std::to_string(id) +
           R"(,"project":{"id":1,"name":"P"},"tracker":{"id":1,"name":"T"},"status":{"id":1,"name":"S"},)"
           R"("priority":{"id":1,"name":"N"},"author":{"id":2,"name":"A"},"subject":"s",)"
           R"("created_on":"c","updated_on":"u")" +
           extra + "}";
}

// Turns a result that must be a failure into its error and checks the text on the way, so each
// test using it also checks that the key is not shown.
template <class T>
ClientError failure(const ClientResult<T>& r) {
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. An
    // unexpected success is therefore reported here and a default error returned, without touching
    // r.error().
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    // No error text may ever carry the key.
    EXPECT_EQ(client_error_text(r.error()).find("f00dfeed"), std::string::npos);
    return r.error();
}

// A test server stopped as soon as it is served, or never bound, lets its thread end.
TEST(TestServers, StoppedAtOnceOrNeverBoundTheirThreadEnds) {
    // Whether stop() comes before or after the thread begins to serve depends on timing, so fifty
    // rounds give both orders a chance.
    for (int i = 0; i < 50; ++i) {
        httplib::Server server;
        ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
        std::thread serving = qo_test::serve_bound(server);
        server.stop();
        serving.join();
    }
    httplib::Server unbound;
    // There is no stop() here: the thread has to notice by itself that there is no port, or join
    // would never return.
    qo_test::serve_bound(unbound).join();
}

TEST(FakeServerFaults, HangingServerTimesOut) {
    FakeServer fake;
    fake.server().Get("/issue_statuses.json",
                      [&](const httplib::Request& req, httplib::Response& res) {
                          fake.note(req);
                          // Keeps the answer back until the server is destroyed, by which time the
                          // client must have given up.
                          fake.hang();
                          res.set_content("{}", "application/json");
                      });
    auto client = build_client(fake.url(), key, 1, 0);
    auto start = std::chrono::steady_clock::now();
    ClientError e = failure(get_statuses(*client));
    EXPECT_EQ(e.kind, ClientError::Kind::Network);
    // Far below the 30 seconds that the handler may hang, so it was the client's own limit that
    // ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The first letter is left out so that both "Timed out" and "timed out" match.
    EXPECT_NE(e.text.find("imed out"), std::string::npos) << e.text;
}

TEST(FakeServerFaults, StatusAndBodyFaults) {
    FakeServer fake;
    auto& s = fake.server();
    s.Get("/e500.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        res.status = 500;
        res.set_content("<html><body>Internal error</body></html>", "text/html");
    });
    s.Get("/html.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // The status stays 200, so only reading the body can show that this is not the expected
        // answer.
        res.set_content("<!DOCTYPE html><html><body>Sign in</body></html>", "text/html");
    });
    s.Get("/truncated.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // Announces 1000 bytes, sends the 17 of the opening JSON on the first call and gives up on
        // the second, when the offset is 17.
        res.set_content_provider(1000, "application/json",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // drop the connection
                                     sink.write(R"({"issue":{"id":1,)", 17);
                                     return true;
                                 });
    });
    s.Get("/attachments/download/1", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // The length is declared up front, and 2000 bytes allow the limit to be tested exactly at
        // and just below the size.
        res.set_content(std::string(2000, 'x'), "application/octet-stream");
    });
    s.Get("/attachments/download/2", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // Chunked, so no length is announced and the client learns the size only while reading:
        // 1000, 2000, 3000, then 4000 bytes.
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 4000) {
                                                 // Without done() the chunked answer would have no
                                                 // proper end.
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string chunk(1000, 'y');
                                             sink.write(chunk.data(), chunk.size());
                                             return true;
                                         });
    });
    // Failed statuses with bodies over the limit, declared or streamed.
    s.Get("/attachments/download/3", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        res.status = 403;
        res.set_content(std::string(5000, 'f'), "text/html");
    });
    s.Get("/attachments/download/4", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        res.status = 404;
        res.set_chunked_content_provider("text/html",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 5000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::string chunk(1000, 'n');
                                             sink.write(chunk.data(), chunk.size());
                                             return true;
                                         });
    });
    auto client = build_client_default(fake.url(), key);
    // Both bodies are far over the limit of 100, yet the status decides the error: the caller
    // learns of a 403 or 404, not of a file that is too large.
    EXPECT_EQ(failure(download(*client, download_path(3), 100)), ClientError::forbidden());
    EXPECT_EQ(failure(download(*client, download_path(4), 100)), ClientError::not_found());
    // The text names the status alone; the HTML of the error page is not passed on.
    EXPECT_EQ(client_error_text(failure(get_body(*client, "e500.json"))), "server error 500");
    // The same page is read once as a plain list and once through read_wrap, since both ways must
    // reject HTML.
    ClientError html = failure(
        get_json<std::vector<records::IssueStatus>>(*client, "html.json", records::read_statuses));
    EXPECT_EQ(html.kind, ClientError::Kind::Unexpected);
    ClientError html2 =
        failure(get_json<records::Issue>(*client, "html.json", [](std::string_view b) {
            return records::read_wrap<records::Issue>(b, "issue", records::read_issue);
        }));
    EXPECT_EQ(html2.kind, ClientError::Kind::Unexpected);
    // A body cut short after the answer began counts as an unexpected answer, not as a network
    // failure.
    EXPECT_EQ(failure(get_issue_json(*client, "truncated.json")).kind,
              ClientError::Kind::Unexpected);
    // The limit is inclusive: 2000 bytes pass with 2000 and fail with 1999.
    EXPECT_EQ(download(*client, download_path(1), 2000).value().size(), 2000u);
    EXPECT_EQ(failure(download(*client, download_path(1), 1999)), ClientError::file_too_large());
    // No size was declared, so this can only be refused once more than 3000 bytes have come in.
    EXPECT_EQ(failure(download(*client, download_path(2), 3000)), ClientError::file_too_large());
}

TEST(FakeServerFaults, EndlessListsAndEndlessAnswersEndAtOnce) {
    // Every page is full and claims a trillion tickets; written before the server's threads
    // start, which read it.
    std::string page = R"({"total_count":1000000000000,"issues":[)";
    // A hundred tickets with ids 1 to 100, with a comma before each but the first.
    for (int i = 1; i <= 100; ++i) page += (i > 1 ? "," : "") + issue_json(i);
    page += "]}";
    FakeServer fake;
    fake.server().Get("/issues.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // The same page is returned whatever offset is asked for, so a client that kept paging
        // would never see a short or empty page.
        res.set_content(page, "application/json");
    });
    // A lookup list that never ends.
    fake.server().Get("/trackers.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        res.set_chunked_content_provider("application/json", [](std::size_t offset,
                                                                httplib::DataSink& sink) {
            // After the opening come only blanks, which JSON allows between values. The text never
            // becomes invalid, so a limit on size has to end the reading.
            const std::string chunk = offset == 0 ? R"({"trackers":[)" : std::string(65536, ' ');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    auto client = build_client_default(fake.url(), key);
    // The caller sets no limit on pages, so the refusal has to come from the answer itself.
    ClientError e = failure(issue_pages(*client, "assigned_to_id=me", no_page_limit));
    EXPECT_EQ(e.kind, ClientError::Kind::Unexpected);
    // One request shows that the claimed total was refused on the first page, not after many.
    EXPECT_EQ(fake.hits.load(), 1);
    EXPECT_EQ(failure(get_trackers(*client)).kind, ClientError::Kind::Unexpected);
    // One more than before: the endless list was asked for once and not tried again.
    EXPECT_EQ(fake.hits.load(), 2);
}

TEST(FakeServerFaults, RedirectIsNotFollowedAndTheKeyStaysHome) {
    // Declared before `origin`, so it is destroyed after it and is still there for any handler of
    // `origin` that refers to it.
    FakeServer target;
    target.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        target.note(req);
        res.set_content(R"({"issue_statuses":[]})", "application/json");
    });
    FakeServer origin;
    origin.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        origin.note(req);
        // The first call of url() here starts the target, so a client that did follow would find a
        // server answering properly.
        res.set_redirect(target.url() + req.path, 302);
    });
    auto client = build_client_default(origin.url(), key);
    // The redirect is reported as an error with its own status, for a JSON read and for a download
    // alike.
    EXPECT_EQ(failure(get_statuses(*client)), ClientError::server_error(302));
    EXPECT_EQ(failure(download(*client, download_path(5), 100)), ClientError::server_error(302));
    // No request arrived at all, so no header with the key can have arrived either.
    EXPECT_EQ(target.hits.load(), 0);
    EXPECT_EQ(origin.hits.load(), 2);
    std::lock_guard lock(origin.mutex);
    EXPECT_EQ(origin.keys_seen.front(), key);
}

TEST(FakeServerFaults, RefusedConnectionOnReadsAndSends) {
    std::string url;
    {
        FakeServer gone;
        // Asking for the address starts the server, and the closing brace destroys it. What
        // remains is an address where nothing listens any more.
        url = gone.url();
    }
    auto client = build_client_default(url, key);
    // The error text checked below contains the server's name, so the kind is set here instead of
    // relying on what an earlier test left behind.
    server_kind::set_server_kind(false);
    ClientError get = failure(get_statuses(*client));
    EXPECT_EQ(get.kind, ClientError::Kind::Network);
    ClientError put = failure(update_issue(*client, 1, {}));
    // For the same refused connection a change reports Unreachable where a read reports Network,
    // so callers can tell the two apart.
    EXPECT_EQ(put.kind, ClientError::Kind::Unreachable);
    // rfind from position 0 can match only at the start, so this checks the beginning of the text.
    EXPECT_EQ(client_error_text(put).rfind("can't reach Easy8: ", 0), 0u) << client_error_text(put);
}

TEST(FakeServerFaults, KeyWithALineBreakIsNeverSent) {
    FakeServer fake;
    fake.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        res.set_content("{}", "application/json");
    });
    // Put into a header unchanged, the line break would end the key's line and turn the rest into
    // a header of its own.
    auto client = build_client_default(fake.url(), std::string(key) + "\nX-Evil: 1");
    EXPECT_EQ(failure(get_statuses(*client)).kind, ClientError::Kind::Network);
    // Network and not Unreachable, unlike the refused connection above, because here the request
    // is never sent.
    EXPECT_EQ(failure(update_issue(*client, 1, {})).kind, ClientError::Kind::Network);
    // The errors alone would not prove this; the count shows that nothing reached the server.
    EXPECT_EQ(fake.hits.load(), 0);
}

// Reads a ticket with the extra Easy8 fields, then changes it and compares the exact body that was
// sent.
TEST(FakeEasy8, SprintsStoryPointsAndTheUpdateBody) {
    FakeServer fake;
    std::string put_body;
    fake.server().Get("/issues/9.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        EXPECT_EQ(req.get_param_value("include"), "journals,attachments,relations,children");
        // The hours come as a string and must be read as the number 1.5, while the nested
        // `easy_extra` must not stop the ticket from being read.
        res.set_content(
            R"({"issue":)" +
                issue_json(
                    9,
                    R"(,"description":"<p>hi</p>","easy_sprint":{"id":4,"name":"Sprint 4","due_date":"2026-12-20"},"easy_story_points":5,"estimated_hours":"1.5","easy_extra":{"a":[1,2]})") +
                "}",
            "application/json");
    });
    fake.server().Put("/issues/9.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        // Locked only after note(), which takes the same mutex; the other way round the handler
        // would block itself.
        std::lock_guard lock(fake.mutex);
        put_body = req.body;
        EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
        // A 204 has no body, and the client has to accept that as success.
        res.status = 204;
    });
    // The slash at the end must not double the one before the path, or the handlers for
    // "/issues/9.json" would not match.
    auto client = build_client_default(fake.url() + "/", key);
    auto issue = get_issue_detail(*client, 9);
    ASSERT_TRUE(issue.ok()) << client_error_text(issue.error());
    EXPECT_EQ(issue->easy_sprint, (records::Sprint{4, "Sprint 4", "2026-12-20"}));
    EXPECT_EQ(issue->easy_story_points, 5.0);
    EXPECT_EQ(issue->estimated_hours, 1.5);
    EXPECT_EQ(issue->description, "<p>hi</p>");

    records::IssueChange change;
    // A field can be set, cleared or left alone. Setting 8 sends the number, clearing sends an
    // empty string, and fields not touched here do not appear in the body.
    change.easy_story_points = records::Sent<double>::set(8);
    change.easy_sprint_id = records::Sent<std::uint64_t>::clear();
    auto sent = update_issue(*client, 9, change);
    ASSERT_TRUE(sent.ok()) << client_error_text(sent.error());
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(put_body, R"({"issue":{"easy_sprint_id":"","easy_story_points":8}})");
    for (const auto& k : fake.keys_seen) EXPECT_EQ(k, key);
}

// Finds out the server kind, then posts a query and reads its answer into the reaction types.
TEST(FakeEasy8, ProbeAndReactions) {
    FakeServer fake;
    fake.server().Get("/easy_swagger.yml",
                      [&](const httplib::Request& req, httplib::Response& res) {
                          fake.note(req);
                          res.set_content("openapi: 3.0.0", "text/yaml");
                      });
    std::string query;
    fake.server().Post("/graphql.json", [&](const httplib::Request& req, httplib::Response& res) {
        fake.note(req);
        std::lock_guard lock(fake.mutex);
        query = req.body;
        // The second reaction has a code that is not valid, to show what becomes of it after
        // reading.
        res.set_content(
            R"({"data":{"issue":{"journals":[{"id":"11","reactionsEnabled":true,"easyReactions":[)"
            R"({"id":"r1","unicode":"1f44d","user":{"id":"3","name":"Ann"}},)"
            R"({"id":"r2","unicode":"BAD","user":{"id":"4","name":"Bob"}}]}]}}})",
            "application/json");
    });
    auto client = build_client_default(fake.url(), key);
    // The handler for easy_swagger.yml above is what lets this server be taken for Easy8.
    EXPECT_EQ(probe_server_kind(*client), ServerKind::Easy8);
    auto answer =
        reactions::post_graphql(*client, "query($id: ID!) { issue(id: $id) { journals { id } } }",
                                json::Value{{"id", "9"}});
    ASSERT_TRUE(answer.ok()) << client_error_text(answer.error());
    {
        // The lock is needed because the handler wrote `query` on the server's thread; the braces
        // release it before the answer is examined.
        std::lock_guard lock(fake.mutex);
        EXPECT_NE(query.find(R"("variables":{"id":"9"})"), std::string::npos);
    }
    auto data = reactions::reactions_data_from_value(answer->data);
    ASSERT_TRUE(data.ok()) << data.error().text();
    const auto& journal = data->issue->journals.at(0);
    EXPECT_TRUE(journal.reactionsEnabled);
    // ASSERT because the next lines read both elements. The invalid code was kept in the list, not
    // dropped.
    ASSERT_EQ(journal.easyReactions->size(), 2u);
    // Reading does not judge the codes, so whoever uses the list has to ask is_reaction_code.
    EXPECT_FALSE(reactions::is_reaction_code(journal.easyReactions->at(1).unicode));
    EXPECT_EQ(journal.easyReactions->at(0).user, (reactions::ReactionUser{"3", "Ann"}));
}

}  // namespace
}  // namespace qo_core::qo_client
