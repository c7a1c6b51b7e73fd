// SPDX-License-Identifier: MIT
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qo_core/redmine/qo_client.h"
#include "support/fake_transport.h"

namespace qo_test {

/// One ticket of the fake server.
struct FakeIssue {
    std::uint64_t id = 0;
    std::uint64_t project = 1;
    std::uint64_t status = 1;
    std::uint64_t author = 2;
    // Left empty, the ticket's JSON has no "assigned_to" member at all, rather than a null one.
    std::optional<std::uint64_t> assignee;
    std::string updated_on = "2026-01-01T10:00:00Z";
    /// Extra members of the detail reply, e.g. `"journals":[…]`.
    std::string journals = "[]";
};

// Builds the JSON of one ticket for both list and detail replies. Names are derived from ids, so
// project 1 becomes "P1" and assignee 3 becomes "U3". Only the detail form adds journals,
// attachments and children; `journals` is pasted in unescaped, so it has to be valid JSON already.
inline std::string fake_issue_json(const FakeIssue& i, bool detail) {
    std::string assigned = i.assignee ? fmt::format(R"("assigned_to":{{"id":{},"name":"U{}"}},)",
                                                    *i.assignee, *i.assignee)
                                      : std::string();
    std::string more =
        detail ? fmt::format(R"(,"journals":{},"attachments":[],"children":[])", i.journals)
               : std::string();
    // Doubled braces are fmt's escape for literal ones. `assigned` brings its own trailing comma
    // and `more` its leading one, so either can be empty without leaving a stray comma in the
    // object.
    return fmt::format(
        R"({{"id":{},"project":{{"id":{},"name":"P{}"}},"tracker":{{"id":1,"name":"Bug"}},)"
        R"("status":{{"id":{},"name":"S{}"}},"priority":{{"id":2,"name":"Normal"}},)"
        R"("author":{{"id":{},"name":"U{}"}},{}"subject":"Ticket {}","description":"d",)"
        R"("created_on":"2026-01-01T09:00:00Z","updated_on":"{}"{}}})",
        i.id, i.project, i.project, i.status, i.status, i.author, i.author, assigned, i.id,
        i.updated_on, more);
}

/// An in-process stand-in for a Redmine server: lists, details, projects, member lists, the
/// user and the lookups, each answer changeable per test. It counts requests by kind.
class FakeRedmine {
public:
    // Has no trailing slash: the code that cuts a URL down to its path removes this length plus
    // one character.
    static constexpr const char* base = "http://fake";
    // Has to stay declared above `client`, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    qo_core::qo_client::ClientPtr client =
        qo_core::qo_client::build_client_default(base, "key", transport);

    // Held by answer() while it reads the data below. A test that changes the data while requests
    // may be running on other threads has to hold it too.
    std::mutex mutex;
    std::map<std::uint64_t, FakeIssue> issues;
    /// filter → ticket ids the list returns ("assigned_to_id=me&status_id=open", …).
    std::map<std::string, std::vector<std::uint64_t>> lists;
    /// Status of a list or of a path prefix such as "issues/7.json".
    std::map<std::string, int> failing;
    std::map<std::uint64_t, std::uint8_t> project_status{{1, 1}};
    /// The `total_count` the project list claims; none: the true count.
    std::optional<std::uint64_t> projects_total;
    std::map<std::uint64_t, std::vector<std::uint64_t>> members{{1, {2, 3}}};
    /// Groups among a project's members.
    std::map<std::uint64_t, std::vector<std::uint64_t>> member_groups;
    std::string groups = "[]";
    /// The `total_count` the member lists claim, each page then full: the project's groups
    /// first, then as many made-up users as it takes.
    std::optional<std::uint64_t> members_claimed;
    std::uint64_t me_id = 3;
    /// The Easy8 holiday feed; none answers 404 as Redmine does.
    std::optional<std::string> feed;
    /// Delay of each detail reply, to see how many run at once.
    std::chrono::milliseconds detail_delay{0};
    /// Called with each request's path before it is answered, outside the server's lock.
    std::function<void(const std::string&)> on_request = [](const std::string&) {};

    // The handler keeps `this`, so the fake has to outlive every request sent through the shared
    // transport.
    FakeRedmine() {
        transport->handler([this](const FakeTransport::Request& r) { return answer(r); });
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& u : transport->urls())
            out.push_back(u.substr(std::string(base).size() + 1));
        return out;
    }
    // Matches only at the start of a path: "issues" counts lists and details alike, while
    // "issues/" leaves out "issues.json?…".
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& p : paths())
            if (p.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // A request for a single ticket counts only if it also asks for journals, so a plain
    // "issues/7.json" is not included.
    std::size_t detail_requests() const {
        std::size_t n = 0;
        for (const auto& p : paths())
            if (p.rfind("issues/", 0) == 0 && p.find("include=journals") != std::string::npos) ++n;
        return n;
    }

private:
    // The status has to fit 16 unsigned bits; answer() turns negative values into a transport
    // error before they get here.
    FakeTransport::Result reply(int status, std::string body) {
        return FakeTransport::Response{static_cast<std::uint16_t>(status), {}, std::move(body)};
    }

    // Routes one request by its path. Configured failures come first, then the known endpoints in
    // order, and whatever is left gets 404. It can run on several threads at once, which is why
    // the shared maps are read under the lock.
    FakeTransport::Result answer(const FakeTransport::Request& r) {
        const std::string path = r.url.substr(std::string(base).size() + 1);
        // Runs before the lock is taken, because the mutex is not recursive: the callback may lock
        // it and change the data, and this same request then sees the change.
        on_request(path);
        std::unique_lock lock(mutex);
        // The first matching key in map order wins, so "issues" hides a more specific
        // "issues/7.json". A key without its ending matches more than one ticket: "issues/7" also
        // catches "issues/70.json".
        for (const auto& [prefix, status] : failing) {
            if (path.rfind(prefix, 0) != 0) continue;
            // A negative status stands for a request that got no HTTP answer: the client sees a
            // timeout, not a status code.
            if (status < 0) {
                return qo_core::Err{qo_core::http_transport::TransportError{
                    qo_core::http_transport::FailureKind::Timeout, "timed out"}};
            }
            return reply(status, "{}");
        }
        if (path.rfind("issues.json?", 0) == 0) {
            // Takes what lies between the 12 characters of "issues.json?" and "&limit=". The path
            // "issues.json?status_id=open&limit=25&offset=50" gives the key "status_id=open". Keys
            // of `lists` have to match it exactly, parameter order included.
            const std::string filter = path.substr(12, path.find("&limit=") - 12);
            // One page of the list, as Redmine answers: `limit` tickets from `offset`.
            const auto number = [&](const char* key, std::size_t otherwise) {
                const auto at = path.find(key);
                // stoull stops at the first non-digit, so "&limit=25&offset=50" reads as 25.
                return at == std::string::npos
                           ? otherwise
                           : std::size_t(std::stoull(path.substr(at + std::strlen(key))));
            };
            // An unknown filter inserts an empty list, so it answers 200 with no tickets rather
            // than 404.
            const auto& ids = lists[filter];
            // Both ends are clamped to the list. With 5 ids, offset 3 and limit 100 give tickets 3
            // to 4; offset 9 gives from = to = 5, an empty page, and the subtraction cannot wrap.
            const std::size_t from = std::min(number("&offset=", 0), ids.size());
            const std::size_t to =
                from + std::min(number("&limit=", ids.size()), ids.size() - from);
            std::string items;
            for (std::size_t k = from; k < to; ++k) {
                if (k > from) items += ",";
                // at() throws for a listed id that has no entry in `issues`, so a test has to fill
                // both maps.
                items += fake_issue_json(issues.at(ids[k]), false);
            }
            // The total is that of the whole list, not of the page, so a client can tell that more
            // pages follow.
            return reply(200,
                         fmt::format(R"({{"issues":[{}],"total_count":{}}})", items, ids.size()));
        }
        if (path.rfind("issues/", 0) == 0) {
            const std::uint64_t id = std::stoull(path.substr(7));
            auto it = issues.find(id);
            if (it == issues.end()) return reply(404, "");
            std::string body = fmt::format(R"({{"issue":{}}})", fake_issue_json(it->second, true));
            // The body is complete by now and the map is no longer needed. Releasing the lock
            // before the delay lets detail replies overlap; otherwise they would run one after
            // another.
            lock.unlock();
            if (detail_delay.count()) std::this_thread::sleep_for(detail_delay);
            return reply(200, body);
        }
        if (path.rfind("projects.json", 0) == 0) {
            std::string items;
            std::size_t n = 0;
            // Offset and limit are ignored here: each request gets all projects. `n` serves both
            // as the comma test and as the true count.
            for (const auto& [id, status] : project_status) {
                if (n++) items += ",";
                items += fmt::format(R"({{"id":{},"name":"P{}","status":{}}})", id, id, status);
            }
            return reply(200, fmt::format(R"({{"projects":[{}],"total_count":{}}})", items,
                                          projects_total.value_or(n)));
        }
        if (path.rfind("projects/", 0) == 0 &&
            path.find("/memberships.json") != std::string::npos) {
            const std::uint64_t id = std::stoull(path.substr(9));
            std::string items;
            std::size_t n = 0;
            for (std::uint64_t u : members[id]) {
                if (n++) items += ",";
                items += fmt::format(R"({{"user":{{"id":{},"name":"U{}"}}}})", u, u);
            }
            for (std::uint64_t g : member_groups[id]) {
                if (n++) items += ",";
                items += fmt::format(R"({{"group":{{"id":{},"name":"G{}"}}}})", g, g);
            }
            if (members_claimed) {
                // Fills the page up to 100 entries after the listed users and groups. With 2 users
                // and 1 group, 97 made-up users with ids 1000 to 1096 follow. The claimed total
                // then replaces the count, and a request with another offset gets the same page.
                for (std::uint64_t u = 1000; n < 100; ++u) {
                    if (n++) items += ",";
                    items += fmt::format(R"({{"user":{{"id":{},"name":"U{}"}}}})", u, u);
                }
                n = *members_claimed;
            }
            return reply(200, fmt::format(R"({{"memberships":[{}],"total_count":{}}})", items, n));
        }
        // Has to come before the prefix test below, which would also match this path and answer
        // without groups.
        if (path == "users/current.json?include=groups") {
            return reply(200, fmt::format(R"({{"user":{{"id":{},"login":"me","groups":{}}}}})",
                                          me_id, groups));
        }
        if (path.rfind("users/current.json", 0) == 0) {
            return reply(200, fmt::format(R"({{"user":{{"id":{},"login":"me","firstname":"Me",)"
                                          R"("lastname":"Self"}}}})",
                                          me_id));
        }
        if (path.rfind("easy_calendar/feed.json", 0) == 0) {
            return feed ? reply(200, *feed) : reply(404, "");
        }
        // Compared as a whole path, so a request with a query string would fall through to 404.
        if (path == "issue_statuses.json") {
            return reply(200, R"({"issue_statuses":[{"id":1,"name":"New","is_closed":false},)"
                              R"({"id":3,"name":"RESOLVED","is_closed":false},)"
                              R"({"id":5,"name":"Closed","is_closed":true}]})");
        }
        if (path == "enumerations/issue_priorities.json") {
            return reply(200, R"({"issue_priorities":[{"id":1,"name":"Low","is_default":false},)"
                              R"({"id":2,"name":"Normal","is_default":true}]})");
        }
        // The second tracker has no default status, which covers replies where that member is
        // absent.
        if (path == "trackers.json") {
            return reply(200, R"({"trackers":[{"id":1,"name":"Bug","default_status":{"id":1,)"
                              R"("name":"New"}},{"id":2,"name":"Idea"}]})");
        }
        if (path == "enumerations/time_entry_activities.json") {
            return reply(200, R"({"time_entry_activities":[{"id":9,"name":"Dev",)"
                              R"("is_default":true,"active":true}]})");
        }
        if (path.rfind("time_entries.json", 0) == 0) {
            return reply(200, R"({"time_entries":[],"total_count":0})");
        }
        return reply(404, "");
    }
};

}  // namespace qo_test
