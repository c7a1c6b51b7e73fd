// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qo_core/redmine/qo_client.h"
#include "support/fake_transport.h"

namespace qo_core::qo_client {
namespace {

// The number that follows `key` in `url`. The fake server's handlers run on the client's worker
// threads: this reads nothing shared, unlike std::regex with its locale.
std::uint64_t number_after(const std::string& url, std::string_view key) {
    // The number must follow `key` directly. std::stoull stops at the first character that is not
    // a digit, so "offset=100&x=1" gives 100.
    const std::size_t at = url.find(key);
    // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that
    // return void. The next line therefore has to cope with a missing key itself and returns 0.
    EXPECT_NE(at, std::string::npos) << url;
    return at == std::string::npos ? 0 : std::stoull(url.substr(at + key.size()));
}

using qo_test::FakeTransport;
constexpr const char* base = "http://srv/redmine";
constexpr const char* key = "k3y-s3cret";

// `extra` lands between the last member and the closing brace, so it must bring its own leading
// comma. It is a format argument, not part of the format string, so braces inside it are not
// doubled. The id is also written into the subject: id 5 gives "s5".
std::string issue_json(std::uint64_t id, std::string extra = "") {
    return fmt::format(
        R"({{"id":{},"project":{{"id":1,"name":"P"}},"tracker":{{"id":1,"name":"T"}},)"
        R"("status":{{"id":1,"name":"S"}},"priority":{{"id":1,"name":"N"}},)"
        R"("author":{{"id":2,"name":"A"}},"subject":"s{}","description":"**b**",)"
        R"("created_on":"c","updated_on":"u"{}}})",
        id, id, extra);
}

// A page of `n` records with consecutive ids from `first_id`, so a test can tell from the ids
// whether pages were joined in order. With `total` empty, the `total_count` member is left out
// altogether, which is not the same as a count of 0.
std::string issue_page_json(std::uint64_t first_id, std::size_t n,
                            std::optional<std::uint64_t> total) {
    std::string items;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) items += ",";
        items += issue_json(first_id + i);
    }
    std::string count = total ? fmt::format(R"(,"total_count":{})", *total) : "";
    return fmt::format(R"({{"issues":[{}]{}}})", items, count);
}

// The test keeps its own pointer to the transport, to script answers and to read back the recorded
// requests. `transport` must stay declared before `client`: members are initialised in declaration
// order and the client is built from it. The base address gets three extra slashes, so every test
// that expects a full address also checks that they are trimmed.
struct Fixture {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    ClientPtr client = build_client_default(std::string(base) + "///", key, transport);
};

TEST(ClientRequests, UrlHeadersAndKeyPlacement) {
    Fixture f;
    // The answer is registered under the address with single slashes, so the call succeeds only if
    // the client has trimmed the base address.
    f.transport->reply("http://srv/redmine/issue_statuses.json", 200,
                       R"({"issue_statuses":[{"id":1,"name":"New"}],"total_count":1})");
    auto statuses = get_statuses(*f.client);
    ASSERT_TRUE(statuses.ok()) << client_error_text(statuses.error());
    EXPECT_EQ(statuses->size(), 1u);
    auto req = f.transport->requests().at(0);
    EXPECT_EQ(req.url, "http://srv/redmine/issue_statuses.json");
    EXPECT_EQ(req.timeout, std::chrono::seconds(20));
    ASSERT_EQ(req.headers.size(), 2u);
    EXPECT_EQ(req.headers[0].name, "X-Redmine-API-Key");
    EXPECT_EQ(req.headers[0].value, key);
    EXPECT_EQ(req.headers[1].name, "Accept");
    // The key belongs in the header alone; an address can end up in logs and error texts.
    EXPECT_EQ(req.url.find(key), std::string::npos);
    // Leading slashes of the path are folded too: trimmed base plus "//issues.json" is joined with
    // one slash.
    EXPECT_EQ(f.client->url("//issues.json"), "http://srv/redmine/issues.json");
}

// Runs the same answer through a read and a write. The two agree except on 422: the read reports
// just the status, while the write takes the server's reasons from the body, joins them with "; ",
// and falls back to a general sentence when the list is empty or the body is not JSON.
TEST(ClientErrors, StatusMappingOnBothPaths) {
    struct Row {
        std::uint16_t status;
        std::string body;
        std::string get_text;
        std::string send_text;
    };
    // This setting takes no client, so it outlives the fixtures below. True gives the "Redmine"
    // wording in error texts, false the "Easy8" wording.
    server_kind::set_server_kind(true);
    const Row rows[] = {
        {401, "", "api key rejected", "api key rejected"},
        {403, "", "forbidden", "forbidden"},
        {404, "", "not found", "not found"},
        {302, "", "server error 302", "server error 302"},
        {500, "<html>oops</html>", "server error 500", "server error 500"},
        {422, R"({"errors":["Subject cannot be blank","Due date is invalid"]})", "server error 422",
         "Subject cannot be blank; Due date is invalid"},
        {422, R"({"errors":[]})", "server error 422", "Redmine refused the change"},
        {422, "", "server error 422", "Redmine refused the change"},
        {422, "<html></html>", "server error 422", "Redmine refused the change"},
    };
    for (const auto& row : rows) {
        Fixture f;
        // The lambda holds `row` by reference, which is fine because the fixture is created inside
        // the loop body and is gone before `row` moves on.
        f.transport->handler([&](const FakeTransport::Request&) {
            return FakeTransport::Result(FakeTransport::Response{row.status, {}, row.body});
        });
        auto got = get_statuses(*f.client);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(client_error_text(got.error()), row.get_text) << row.status;
        // An empty change is still sent, so the write path gets the scripted status.
        auto sent = update_issue(*f.client, 7, {});
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(client_error_text(sent.error()), row.send_text) << row.status;
    }
    server_kind::set_server_kind(false);
    // Calls the status check directly, with a JSON object that has no "errors" member. It gets the
    // fallback sentence as well, now with the other server name.
    EXPECT_EQ(client_error_text(check_status({422, {}, "{}"}).error()), "Easy8 refused the change");
}

TEST(ClientErrors, TransportFailuresAndBadBodies) {
    Fixture f;
    // The handler returns a transport error instead of an answer, so no status exists. The read
    // words it as a network error, while the write says that the server can't be reached.
    f.transport->handler([](const FakeTransport::Request&) -> FakeTransport::Result {
        return Err{http_transport::TransportError{http_transport::FailureKind::Connect,
                                                  "Failed to connect to srv port 80"}};
    });
    server_kind::set_server_kind(true);
    EXPECT_EQ(client_error_text(get_statuses(*f.client).error()),
              "network error: Failed to connect to srv port 80");
    EXPECT_EQ(client_error_text(update_issue(*f.client, 1, {}).error()),
              "can't reach Redmine: Failed to connect to srv port 80");
    server_kind::set_server_kind(false);

    // A second fixture, because the handler of the first one fails every request.
    Fixture g;
    g.transport->reply("http://srv/redmine/issue_statuses.json", 200, "<html>login</html>");
    auto e = get_statuses(*g.client).error();
    EXPECT_EQ(e.kind, ClientError::Kind::Unexpected);
    // rfind with position 0 matches at the very start or not at all, so this checks a prefix and
    // leaves the rest of the parser's text open.
    EXPECT_EQ(e.text.rfind("expected value at line 1 column 1", 0), 0u) << e.text;
    // Replaces the answer registered for the same address above. This body is valid JSON but lacks
    // the expected member. The error is placed at column 15, the closing brace, because only at
    // the end of the object is it certain that the member is missing.
    g.transport->reply("http://srv/redmine/issue_statuses.json", 200, R"({"statuses":[]})");
    EXPECT_EQ(client_error_text(get_statuses(*g.client).error()),
              "unexpected response: missing field `issue_statuses` at line 1 column 15");
}

TEST(ClientErrors, AnswersOverTheirLimitAreUnexpected) {
    Fixture f;
    // The extra member opens a string and does not close it, so the text ends in `"notes_pad":"`
    // plus the closing brace of the issue. Below, substr drops that brace, the padding fills the
    // string, and `"}}` closes the string, the issue and the outer object. The result is valid
    // JSON of a chosen length.
    const std::string issue_with = R"({"issue":)" + issue_json(7, R"(,"notes_pad":")");
    // Spaces between the array and the closing brace keep the body valid, so its length is the one
    // reason to reject it: 20 characters before the padding and 1 after it make it 21 over the
    // limit.
    f.transport->reply("http://srv/redmine/issue_statuses.json", 200,
                       R"({"issue_statuses":[])" + std::string(lookup_answer_limit, ' ') + "}");
    // Padded past the lookup limit but meant to pass, so this relies on `ticket_answer_limit`
    // exceeding `lookup_answer_limit` by more than the length of the record around the padding.
    f.transport->reply("http://srv/redmine/issues/7.json", 200,
                       issue_with.substr(0, issue_with.size() - 1) +
                           std::string(lookup_answer_limit, 'x') + R"("}})");
    f.transport->reply("http://srv/redmine/issues/8.json", 200,
                       issue_with.substr(0, issue_with.size() - 1) +
                           std::string(ticket_answer_limit, 'x') + R"("}})");
    auto statuses = get_statuses(*f.client);
    ASSERT_FALSE(statuses.ok());
    EXPECT_EQ(statuses.error().kind, ClientError::Kind::Unexpected);
    // A ticket may be far longer than a lookup list, though not without end.
    EXPECT_TRUE(get_issue_json(*f.client, "issues/7.json").ok());
    auto huge = get_issue_json(*f.client, "issues/8.json");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind, ClientError::Kind::Unexpected);
}

// The verdict tells whether a change may have reached the server. An unreachable server cannot
// have received it. After a 500, a broken connection or an unreadable answer the change may
// already be stored, so those are Unsure and must not be taken for a failure that left nothing
// behind.
TEST(ClientErrors, SendVerdicts) {
    EXPECT_EQ(send_failure_of(ClientError::unreachable("x")).verdict, SendVerdict::NotDelivered);
    for (auto e : {ClientError::server_error(500), ClientError::network("x"),
                   ClientError::unexpected("x")}) {
        EXPECT_EQ(send_failure_of(e).verdict, SendVerdict::Unsure);
    }
    // A refusal passes the server's own words on unchanged, with no prefix.
    auto refused = send_failure_of(ClientError::refused("Subject cannot be blank"));
    EXPECT_EQ(refused.verdict, SendVerdict::Refused);
    EXPECT_EQ(refused.message, "Subject cannot be blank");
    EXPECT_EQ(send_failure_of(ClientError::forbidden()).message, "forbidden");
    EXPECT_EQ(send_failure_of(ClientError::file_too_large()).message, "file is too large");
}

TEST(SharedClient, OneSlotKeyedByTheExactTriple) {
    auto a = shared_client("http://h", "k", ServerKind::Easy8);
    EXPECT_EQ(a, shared_client("http://h", "k", ServerKind::Easy8));
    // Leaves a mark on the first client, so that the check on `b` below can show that nothing was
    // carried over.
    a->cache_activity(9);
    auto b = shared_client("http://h/", "k", ServerKind::Easy8);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->base_url(), "http://h");
    EXPECT_FALSE(b->cached_activity());
    auto c = shared_client("http://h/", "k", ServerKind::Redmine);
    EXPECT_NE(b, c);
    EXPECT_EQ(c->kind(), ServerKind::Redmine);
}

TEST(IssuePages, WhichPagesAreAskedFor) {
    struct Row {
        std::size_t first_count;
        std::optional<std::uint64_t> total;
        std::size_t limit;
        std::vector<std::string> offsets;
        std::size_t result_size;
    };
    // In order: a first page that is not full ends the list, whatever the count says; a full page
    // that reaches the count ends it; a count of 250 asks for offsets 0, 100 and 200; a limit of
    // one page wins over the count; and without a count no further page is asked for.
    const Row rows[] = {
        {99, 250, no_page_limit, {"0"}, 99},
        {100, 100, no_page_limit, {"0"}, 100},
        {100, 250, no_page_limit, {"0", "100", "200"}, 250},
        {100, 250, 1, {"0"}, 100},
        {100, std::nullopt, no_page_limit, {"0"}, 100},
    };
    for (const auto& row : rows) {
        Fixture f;
        f.transport->handler([&](const FakeTransport::Request& req) -> FakeTransport::Result {
            std::size_t offset = number_after(req.url, "offset=");
            // Further pages are cut from a list of 250, so offset 200 yields min(100, 50) = 50
            // records. The fixed 250 is enough because just the third row goes past its first
            // page.
            std::size_t n =
                offset == 0 ? row.first_count : std::min<std::size_t>(100, 250 - offset);
            return FakeTransport::Response{200, {}, issue_page_json(offset + 1, n, row.total)};
        });
        auto issues = issue_pages(*f.client, "assigned_to_id=me", row.limit);
        ASSERT_TRUE(issues.ok());
        EXPECT_EQ(issues->size(), row.result_size);
        std::vector<std::string> offsets;
        for (const auto& url : f.transport->urls()) {
            EXPECT_EQ(
                url.rfind("http://srv/redmine/issues.json?assigned_to_id=me&limit=100&offset=", 0),
                0u);
            // The offset is the last parameter, so whatever follows the last '=' is its value.
            offsets.push_back(url.substr(url.rfind('=') + 1));
        }
        // Further pages are fetched in parallel and may be recorded in any order, so the offsets
        // are sorted by value before they are compared.
        std::sort(offsets.begin(), offsets.end(),
                  [](auto& a, auto& b) { return std::stoul(a) < std::stoul(b); });
        EXPECT_EQ(offsets, row.offsets) << row.first_count << " " << row.limit;
    }
}

TEST(IssuePages, AtMostFourOutstandingAndPageOrderKept) {
    Fixture f;
    f.client->set_kind(ServerKind::Easy8);
    f.transport->handler([](const FakeTransport::Request& req) -> FakeTransport::Result {
        std::size_t offset = number_after(req.url, "offset=");
        // Lower pages answer later, so later pages arrive first.
        if (offset > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds((1000 - offset) / 20));
        return FakeTransport::Response{200, {}, issue_page_json(offset + 1, 100, 1000)};
    });
    auto issues = issue_pages(*f.client, "f=1", no_page_limit);
    ASSERT_TRUE(issues.ok());
    ASSERT_EQ(issues->size(), 1000u);
    // The delays make later pages overtake earlier ones: offset 100 waits 45 ms, offset 900 only 5
    // ms. Ids that still run from 1 to 1000 show that pages are placed by their offset and not by
    // arrival.
    for (std::size_t i = 0; i < issues->size(); ++i) EXPECT_EQ((*issues)[i].id, i + 1);
    EXPECT_EQ(f.transport->requests().size(), 10u);
    EXPECT_LE(f.transport->max_in_flight(), 4);
    // The lower bound shows that pages really overlap; a client that fetched them one after
    // another would pass the upper bound too.
    EXPECT_GE(f.transport->max_in_flight(), 2);
}

TEST(ListPages, AFewWorkersServeAllPages) {
    Fixture f;
    // Written by several worker threads at once, hence atomic.
    std::atomic<int> most_by_one_thread{0};
    f.transport->handler([&](const FakeTransport::Request& req) -> FakeTransport::Result {
        std::size_t offset = std::stoul(req.url.substr(req.url.rfind('=') + 1));
        // The first page is left out of the tally, because its count must be known before further
        // pages can be shared out.
        if (offset > 0) {
            // Counted per thread for the thread's whole life, whatever id it is given.
            thread_local int served = 0;
            ++served;
            int seen = most_by_one_thread.load();
            // Raises the shared maximum without a lock. When the exchange fails, `seen` is
            // reloaded with the current value, so the loop ends once this thread has stored its
            // tally or another has stored one at least as large.
            while (served > seen && !most_by_one_thread.compare_exchange_weak(seen, served)) {
            }
        }
        // One project per page, although the count is 2000. Project lists go by the count and not
        // by how full a page is, so 20 pages are still asked for, and the last one, at offset
        // 1900, holds id 1901.
        return FakeTransport::Response{
            200, {}, fmt::format(R"({{"projects":[{{"id":{}}}],"total_count":2000}})", offset + 1)};
    });
    auto projects = project_pages(*f.client);
    ASSERT_TRUE(projects.ok());
    ASSERT_EQ(projects->size(), 20u);
    EXPECT_EQ((*projects)[19].id, 1901u);
    EXPECT_LE(f.transport->max_in_flight(), 4);
    // 19 further pages on at most four threads: some thread serves five or more, where a thread
    // per page serves one each.
    EXPECT_GE(most_by_one_thread.load(), 5);
}

// A count from the server decides how many requests follow, so it is checked against a bound right
// after the first page. The number of recorded requests shows this: 1 for a refused list,
// `max_list_pages` for a list exactly at the bound.
TEST(ListPages, CountsPastTheBoundFailBeforeAnyFurtherPage) {
    enum class List { issues, issues_one_page, time_entries, projects, members };
    struct Row {
        List list;
        std::uint64_t total;
        bool ok;
        std::size_t requests;
    };
    const std::uint64_t bound = max_list_pages * page_size;
    // The rows at `bound` and `bound + 1` pin the edge: the bound itself is allowed. The largest
    // 64-bit value guards the arithmetic: rounding up to pages of 100 by adding 99 first would
    // wrap round to 98 and make a huge count look like an empty list.
    const Row rows[] = {
        {List::issues, 1'000'000'000'000, false, 1},
        {List::issues, bound + 1, false, 1},
        {List::issues, bound, true, max_list_pages},
        {List::issues_one_page, 1'000'000'000'000, true, 1},  // the caller's own limit
        {List::time_entries, 1'000'000'000'000, false, 1},
        {List::projects, 1'000'000, false, 1},
        {List::projects, bound, true, max_list_pages},
        {List::members, 1'000'000, false, 1},
        {List::members, std::numeric_limits<std::uint64_t>::max(), false, 1},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.transport->handler([&](const FakeTransport::Request& req) -> FakeTransport::Result {
            // Page 0 is full and claims the count; further pages are empty.
            const bool first = req.url.ends_with("offset=0");
            std::string body;
            if (req.url.find("/issues.json") != std::string::npos) {
                // Issue lists stop at a first page that is not full, so this page needs its 100
                // records for the count to matter. The other lists follow the count alone and can
                // do with empty pages.
                body = first ? issue_page_json(1, 100, row.total) : R"({"issues":[]})";
            } else if (req.url.find("/time_entries.json") != std::string::npos) {
                body = fmt::format(R"({{"time_entries":[],"total_count":{}}})", row.total);
            } else if (req.url.find("/projects.json") != std::string::npos) {
                body = fmt::format(R"({{"projects":[],"total_count":{}}})", row.total);
            } else {
                body = fmt::format(R"({{"memberships":[],"total_count":{}}})", row.total);
            }
            return FakeTransport::Response{200, {}, body};
        });
        std::optional<ClientError> error;
        // Generic because the calls below return results of different types; what the test needs
        // from them is the error, if there is one.
        auto note = [&](const auto& result) {
            if (!result.ok()) error = result.error();
        };
        switch (row.list) {
            case List::issues:
                note(issue_pages(*f.client, "f=1", no_page_limit));
                break;
            case List::issues_one_page:
                note(issue_pages(*f.client, "f=1", 1));
                break;
            case List::time_entries:
                note(time_entry_pages(*f.client, "f=1", no_page_limit));
                break;
            case List::projects:
                note(project_pages(*f.client));
                break;
            case List::members:
                note(project_members(*f.client, 3));
                break;
        }
        EXPECT_EQ(!error, row.ok) << row.total;
        EXPECT_EQ(f.transport->requests().size(), row.requests) << row.total;
        if (error) {
            EXPECT_EQ(client_error_text(*error),
                      fmt::format("unexpected response: total_count {} is more than the 20000 "
                                  "entries a list may hold",
                                  row.total));
        }
    }
}

TEST(IssuePages, AFailingFurtherPageFailsTheList) {
    Fixture f;
    f.transport->handler([](const FakeTransport::Request& req) -> FakeTransport::Result {
        // The count of 300 gives offsets 0, 100 and 200, and just the last one fails. The 200
        // records already fetched must not be passed off as the full list, so the whole call
        // returns that page's error.
        if (req.url.ends_with("offset=200")) return FakeTransport::Response{500, {}, ""};
        std::size_t offset = std::stoul(req.url.substr(req.url.rfind('=') + 1));
        return FakeTransport::Response{200, {}, issue_page_json(offset + 1, 100, 300)};
    });
    auto issues = issue_pages(*f.client, "f=1", no_page_limit);
    ASSERT_FALSE(issues.ok());
    EXPECT_EQ(issues.error(), ClientError::server_error(500));
}

TEST(IssuePages, RedmineTextsAreConverted) {
    Fixture f;
    f.client->set_kind(ServerKind::Redmine);
    f.transport->reply("http://srv/redmine/issues.json?f=1&limit=100&offset=0", 200,
                       issue_page_json(1, 1, 1));
    auto issues = issue_pages(*f.client, "f=1", no_page_limit).value();
    // On a Redmine server the text as sent moves to `description_source`, and `description` holds
    // the HTML made from it.
    EXPECT_EQ(issues[0].description_source, "**b**");
    EXPECT_NE(issues[0].description->find("<strong>b</strong>"), std::string::npos);
}

TEST(IssuePages, HeadsKeepWhoseAndWhenAndPassTheTextsOver) {
    Fixture f;
    f.client->set_kind(ServerKind::Redmine);
    // Starts with a comma, as issue_json requires. It gives the record an assignee, a custom field
    // and a journal, so the empty journals of a head below are left out by the client and not by
    // the server.
    const std::string extra =
        R"(,"assigned_to":{"id":7,"name":"G"},"custom_fields":[{"id":1,"value":"x"}],)"
        R"("journals":[{"id":3,"user":{"id":2,"name":"A"},"notes":"*n*","created_on":"c"}])";
    f.transport->reply("http://srv/redmine/issues.json?f=1&limit=100&offset=0", 200,
                       fmt::format(R"({{"issues":[{}],"total_count":1}})", issue_json(5, extra)));
    auto heads = issue_head_pages(*f.client, "f=1", no_page_limit);
    ASSERT_TRUE(heads.ok()) << client_error_text(heads.error());
    ASSERT_EQ(heads->size(), 1u);
    const records::Issue& head = heads->front();
    EXPECT_EQ(head.id, 5u);
    EXPECT_EQ(head.project.id, 1u);
    EXPECT_EQ(head.status.id, 1u);
    EXPECT_EQ(head.author.id, 2u);
    ASSERT_TRUE(head.assigned_to);
    EXPECT_EQ(head.assigned_to->id, 7u);
    EXPECT_EQ(head.updated_on.str(), "u");
    // The server did send "s5" and a description. A head leaves these texts empty, so callers must
    // not read them as the ticket's real content.
    EXPECT_EQ(head.subject, "");
    EXPECT_FALSE(head.description);
    EXPECT_FALSE(head.description_source);
    EXPECT_TRUE(head.journals.empty());

    // The whole reading of the same page still converts every text.
    auto whole = issue_pages(*f.client, "f=1", no_page_limit);
    ASSERT_TRUE(whole.ok());
    const records::Issue& issue = whole->front();
    EXPECT_EQ(issue.subject, "s5");
    EXPECT_EQ(issue.description_source, "**b**");
    ASSERT_EQ(issue.journals.size(), 1u);
    EXPECT_EQ(issue.journals[0].source, "*n*");
    EXPECT_NE(issue.journals[0].notes->find("<em>n</em>"), std::string::npos);
}

TEST(IssuePages, HeadsFailARecordWithoutItsRequiredMembers) {
    Fixture f;
    // Valid JSON with a project, status, author and update time, but without the tracker,
    // priority, subject and creation time that issue_json writes. Reading heads drops some texts,
    // yet it does not accept an incomplete record.
    f.transport->reply("http://srv/redmine/issues.json?f=1&limit=100&offset=0", 200,
                       R"({"issues":[{"id":1,"project":{"id":1,"name":"P"},"status":)"
                       R"({"id":1,"name":"S"},"author":{"id":2,"name":"A"},"updated_on":"u"}]})");
    auto heads = issue_head_pages(*f.client, "f=1", no_page_limit);
    ASSERT_FALSE(heads.ok());
    EXPECT_EQ(heads.error().kind, ClientError::Kind::Unexpected);
}

TEST(TimeEntryPages, FurtherPagesFollowTheCount) {
    Fixture f;
    f.transport->handler([](const FakeTransport::Request& req) -> FakeTransport::Result {
        std::size_t offset = std::stoul(req.url.substr(req.url.rfind('=') + 1));
        std::string items;
        // The first page holds 25 entries, not 100, and the count of 300 still leads to offsets
        // 100 and 200. An issue list would have stopped here. The total is 25 + 3 + 3 = 31 entries
        // from 3 requests.
        std::size_t n = offset == 0 ? 25 : 3;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) items += ",";
            items += fmt::format(
                R"({{"id":{},"project":{{"id":1}},"activity":{{"id":9}},"hours":1,"spent_on":"d"}})",
                offset + i + 1);
        }
        return FakeTransport::Response{
            200, {}, fmt::format(R"({{"total_count":300,"time_entries":[{}]}})", items)};
    });
    auto entries = my_time_entries(*f.client, date::year{2025} / 3 / 1, date::year{2025} / 3 / 31);
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->size(), 31u);
    // The first request can be checked by position, since further pages wait for its count. Month
    // and day are padded to two digits.
    EXPECT_EQ(f.transport->urls().front(),
              "http://srv/redmine/"
              "time_entries.json?user_id=me&from=2025-03-01&to=2025-03-31&limit=100&offset=0");
    EXPECT_EQ(f.transport->requests().size(), 3u);
}

TEST(ProjectMembers, GroupsSkippedSortedByLowerNameEachIdOnce) {
    Fixture f;
    f.transport->reply(
        "http://srv/redmine/projects/3/memberships.json?limit=100&offset=0", 200,
        R"({"total_count":150,"memberships":[{"group":{"id":50}},{"user":{"id":2,"name":"bob"}},{"user":{"id":1,"name":"Zed"}},{"user":{"id":3,"name":"Bob"}}]})");
    f.transport->reply(
        "http://srv/redmine/projects/3/memberships.json?limit=100&offset=100", 200,
        R"({"memberships":[{"user":{"id":2,"name":"bob"}},{"user":{"id":4,"name":"Ąnna"}},{"user":{"id":5,"name":"anna"}}]})");
    auto users = project_members(*f.client, 3);
    ASSERT_TRUE(users.ok());
    std::vector<std::uint64_t> ids;
    for (const auto& u : *users) ids.push_back(u.id);
    // Lower-cased, the names sort as anna (5), bob (2), bob (3), zed (1), ąnna (4). The last comes
    // after "zed" because the comparison goes by character code and not by alphabet. User 2 stands
    // on both pages but is listed once, and the group entry, which has no user, is skipped.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 2, 3, 1, 4}));
}

TEST(ProjectPages, AllFurtherPagesFromTheCount) {
    Fixture f;
    f.transport->handler([](const FakeTransport::Request& req) -> FakeTransport::Result {
        std::size_t offset = std::stoul(req.url.substr(req.url.rfind('=') + 1));
        return FakeTransport::Response{
            200, {}, fmt::format(R"({{"projects":[{{"id":{}}}],"total_count":201}})", offset + 1)};
    });
    auto projects = project_pages(*f.client);
    ASSERT_TRUE(projects.ok());
    // A count of 201 needs a third page for a single entry; rounding 201 / 100 down would lose it.
    ASSERT_EQ(projects->size(), 3u);
    EXPECT_EQ((*projects)[2].id, 201u);
}

TEST(Search, HitsAndPaths) {
    Fixture f;
    f.transport->reply(
        "http://srv/redmine/"
        "search.json?q=a%26b%3Dc%20%C5%BC&issues=1&titles_only=1&all_words=1&limit=10",
        200,
        R"({"results":[{"id":1,"type":"issue"},{"id":2,"type":"project"},{"id":3,"type":"issues"},{"id":4,"type":"issue"}],"total_count":4})");
    // The query holds characters that would otherwise split the address. '&' becomes %26, '='
    // becomes %3D, a space becomes %20 and not '+', and "ż" becomes its two UTF-8 bytes, %C5%BC.
    // The answer is registered under exactly that address.
    auto hits = search(*f.client, "a&b=c ż");
    ASSERT_TRUE(hits.ok()) << client_error_text(hits.error());
    // Of the four hits, 2 and 3 drop out because their type is not exactly "issue", and 4 because
    // it is in the list of ids to leave out.
    EXPECT_EQ(hit_issue_paths(*hits, {4}), (std::vector<std::string>{"issues/1.json"}));
    EXPECT_TRUE(hit_issue_paths(*hits, {1, 4}).empty());
}

// A search answer may list far more hits than it was asked for; their tickets are fetched ten
// at a time. The first fetch is held: while it is, no hit past the tenth may be asked for.
TEST(Search, HitTicketsTenAtATimeInHitOrder) {
    Fixture f;
    std::vector<std::string> paths;
    for (int id = 1; id <= 30; ++id) paths.push_back(fmt::format("issues/{}.json", id));
    // Guards the two flags below, which the handler reads and sets from several worker threads.
    std::mutex mutex;
    std::condition_variable changed;
    bool first_done = false;
    bool past_tenth_early = false;
    f.transport->handler([&](const FakeTransport::Request& req) -> FakeTransport::Result {
        const std::uint64_t id = number_after(req.url, "issues/");
        std::unique_lock lock(mutex);
        // Requests 2 to 10 are answered at once while request 1 is held. A pool that merely kept
        // ten requests in flight would now go on to the eleventh and be caught here, so the test
        // asks for full groups of ten and not just for a cap.
        if (id > 10 && !first_done) {
            past_tenth_early = true;
            changed.notify_all();
        }
        if (id == 1) {
            // Long enough for any eleventh request to show itself.
            changed.wait_for(lock, std::chrono::seconds(2), [&] { return past_tenth_early; });
            first_done = true;
        }
        return FakeTransport::Response{200, {}, R"({"issue":)" + issue_json(id) + "}"};
    });
    auto issues = get_issues_plain(*f.client, paths);
    EXPECT_FALSE(past_tenth_early);
    EXPECT_LE(f.transport->max_in_flight(), 10);
    ASSERT_EQ(issues.size(), 30u);
    // Results stand in the order of the paths, so index 0 is ticket 1, even though that ticket was
    // answered last in its group.
    for (std::size_t i = 0; i < issues.size(); ++i) {
        ASSERT_TRUE(issues[i].ok());
        EXPECT_EQ(issues[i]->id, i + 1);
    }
}

TEST(IssueDetail, ConvertedCompletedAndSorted) {
    Fixture f;
    const std::string url =
        "http://srv/redmine/issues/7.json?include=journals,attachments,relations,children";
    // The answer carries its own `description_source` and journal `source`, has its children out
    // of order and no relations, and its second journal has no notes. Each of these is checked
    // below.
    f.transport->reply(
        url, 200,
        R"({"issue":)" +
            issue_json(
                7,
                R"(,"description_source":"old","children":[{"id":12,"subject":"a"},{"id":5,"subject":"b"},{"id":9,"subject":"c"}],"journals":[{"id":1,"user":{"id":2},"created_on":"c","notes":"_x_","source":"s"},{"id":2,"user":{"id":2},"created_on":"c"}])") +
            "}");
    auto easy8 = get_issue_detail(*f.client, 7);
    ASSERT_TRUE(easy8.ok()) << client_error_text(easy8.error());
    // The values "old" and "s" sent by the server are dropped, so a source text is present only
    // when the client has set it during its own conversion.
    EXPECT_FALSE(easy8->description_source);
    EXPECT_EQ(easy8->description, "**b**");
    EXPECT_FALSE(easy8->journals[0].source);
    // The answer has no relations, but they were asked for, so the detail reports an empty list
    // instead of an absent one.
    ASSERT_TRUE(easy8->relations && easy8->children);
    EXPECT_TRUE(easy8->relations->empty());
    std::vector<std::uint64_t> kids;
    for (const auto& c : *easy8->children) kids.push_back(c.id);
    EXPECT_EQ(kids, (std::vector<std::uint64_t>{5, 9, 12}));

    // The kind is read at each request: the same client and the same answer now go through the
    // conversion, and the sources hold the raw text instead of "old" and "s".
    f.client->set_kind(ServerKind::Redmine);
    auto redmine = get_issue_detail(*f.client, 7).value();
    EXPECT_EQ(redmine.description_source, "**b**");
    EXPECT_EQ(redmine.journals[0].source, "_x_");
    EXPECT_NE(redmine.journals[0].notes->find("<em>x</em>"), std::string::npos);
    // A journal without notes gets neither a converted text nor a source, so both stay absent
    // rather than empty.
    EXPECT_FALSE(redmine.journals[1].notes || redmine.journals[1].source);
}

TEST(IssueDetail, ManyTicketsAtMostFourAtOnce) {
    Fixture f;
    f.transport->handler([](const FakeTransport::Request& req) -> FakeTransport::Result {
        // Keeps requests open long enough to overlap, so that `max_in_flight` has something to
        // measure.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::uint64_t id = number_after(req.url, "issues/");
        if (id == 3) return FakeTransport::Response{403, {}, ""};
        return FakeTransport::Response{200, {}, R"({"issue":)" + issue_json(id) + "}"};
    });
    auto results = get_issue_details(*f.client, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(results.size(), 8u);
    EXPECT_LE(f.transport->max_in_flight(), 4);
    // Each ticket has its own result: the 403 for ticket 3 leaves the other seven intact, unlike a
    // list, where one failed page fails the whole.
    for (const auto& [id, r] : results) EXPECT_EQ(r.ok(), id != 3) << id;
}

TEST(TimeActivity, ChoiceAndCache) {
    using A = records::Activity;
    // An entry whose last flag is false is not chosen, even when it is the only one (third case).
    // Among entries with that flag set, the one that also has the middle flag wins, although it
    // stands later in the list.
    EXPECT_EQ(choose_activity({A{1, false, false}, A{2, false, true}, A{3, true, true}}), 3u);
    EXPECT_EQ(choose_activity({A{1, true, false}, A{2, false, true}}), 2u);
    EXPECT_EQ(choose_activity({A{1, true, false}}), std::nullopt);

    Fixture f;
    const std::string url = "http://srv/redmine/enumerations/time_entry_activities.json";
    f.transport->reply(url, 200, R"({"time_entry_activities":[{"id":4,"active":false}]})");
    // Finding no usable activity is not remembered, so the next call asks again and can pick up a
    // changed list.
    EXPECT_EQ(time_activity_id(*f.client).value(), std::nullopt);
    f.transport->reply(url, 200,
                       R"({"time_entry_activities":[{"id":4},{"id":8,"is_default":true}]})");
    EXPECT_EQ(time_activity_id(*f.client).value(), 8u);
    EXPECT_EQ(time_activity_id(*f.client).value(), 8u);
    // Three calls but two requests: once 8 has been found, it comes from the cache.
    EXPECT_EQ(f.transport->requests().size(), 2u);
}

TEST(CurrentUserRequest, NameMailAndWorkingTime) {
    struct Row {
        std::string user;
        std::string name;
        std::optional<std::string> mail;
        std::optional<UserWorkingTime> working;
    };
    // A blank mail counts as none, and a missing last name leaves no trailing space. Hours may
    // come as text with spaces around them. Hours of 0 or `true` are not used, but the calendar
    // still yields a default working time, whereas a calendar that is null or an array yields
    // none.
    const Row rows[] = {
        {R"({"id":1,"login":"a","firstname":"Ann","mail":"  "})", "Ann", std::nullopt,
         std::nullopt},
        {R"({"id":1,"login":"a","firstname":"Ann","lastname":"Lee","mail":"a@x"})", "Ann Lee",
         "a@x", std::nullopt},
        {R"({"id":1,"login":"a","working_time_calendar":{"default_working_hours":" 7.5 ","name":"","time_from":"08:00"}})",
         "", std::nullopt, UserWorkingTime{7.5, "", "08:00"}},
        {R"({"id":1,"login":"a","working_time_calendar":{"default_working_hours":0}})", "",
         std::nullopt, UserWorkingTime{}},
        {R"({"id":1,"login":"a","working_time_calendar":{"default_working_hours":true}})", "",
         std::nullopt, UserWorkingTime{}},
        {R"({"id":1,"login":"a","working_time_calendar":null})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"login":"a","working_time_calendar":[1]})", "", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        Fixture f;
        f.transport->reply("http://srv/redmine/users/current.json", 200,
                           R"({"user":)" + row.user + "}");
        auto u = get_current_user(*f.client);
        ASSERT_TRUE(u.ok()) << row.user;
        EXPECT_EQ(u->name, row.name);
        EXPECT_EQ(u->mail, row.mail);
        EXPECT_EQ(u->working_time, row.working) << row.user;
    }
}

TEST(Download, KeyHeaderOnlyAndLimits) {
    Fixture f;
    f.transport->reply("http://srv/redmine/attachments/download/31", 200, std::string(1000, 'x'));
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999 further down.
    auto ok = download(*f.client, download_path(31), 1000);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->size(), 1000u);
    auto req = f.transport->requests().back();
    // A JSON request carries two headers; a download goes without "Accept", since its content may
    // be of any type.
    EXPECT_EQ(req.headers.size(), 1u);
    EXPECT_EQ(req.timeout, std::chrono::seconds(120));
    EXPECT_EQ(download(*f.client, download_path(31), 999).error(), ClientError::file_too_large());
    EXPECT_EQ(thumbnail_path(31), "attachments/thumbnail/31/800");
    // No answer is registered for attachment 32, and the fake transport's reply to that comes out
    // as "not found".
    EXPECT_EQ(download(*f.client, "attachments/download/32", 10).error(), ClientError::not_found());
}

TEST(Upload, FileNameIsOneQueryValue) {
    Fixture f;
    f.transport->handler([](const FakeTransport::Request&) -> FakeTransport::Result {
        // Status 201 must count as success too, because it is the answer to a created upload.
        return FakeTransport::Response{201, {}, R"({"upload":{"token":"7.abc","id":7}})"};
    });
    auto token = upload_file(*f.client, "a&b=1 ż.png", "bytes");
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, "7.abc");
    auto req = f.transport->requests().back();
    // Unescaped, the '&' in the name would end the value at "a" and start a second parameter.
    EXPECT_EQ(req.url, "http://srv/redmine/uploads.json?filename=a%26b%3D1%20%C5%BC.png");
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.timeout, std::chrono::seconds(300));
    EXPECT_EQ(req.body, "bytes");
}

TEST(ServerDate, NotedFromSuccessfulReplies) {
    Fixture f;
    // The date comes from the HTTP "Date" header, not from the body. Just the calendar day is
    // kept; the time of 05:42:38 is dropped.
    f.transport->reply("http://srv/redmine/trackers.json", 200, R"({"trackers":[]})",
                       {{"Date", "Tue, 15 Dec 2026 05:42:38 GMT"}});
    ASSERT_TRUE(get_trackers(*f.client).ok());
    EXPECT_EQ(f.client->server_date(), records::Date(date::year{2026} / 12 / 15));
}

}  // namespace
}  // namespace qo_core::qo_client
