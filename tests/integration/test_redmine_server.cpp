// SPDX-License-Identifier: MIT
// test-label: redmine
// The seeded test server answers as the other `redmine` tests expect.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/redmine_server.h"

namespace {

using nlohmann::json;
using qo_test::redmine_server;

// The status stays 0 when no handle could be made or the transfer failed, which matches no HTTP
// code, so a test that compares it fails with a plain mismatch.
struct Reply {
    long status = 0;
    std::string body;
};

// libcurl may call this several times for one response, so each piece is appended. The data has no
// terminating zero, hence the explicit length, and returning any number other than the bytes
// received would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Sends one GET as the owner of `key` and hands back whatever came, error statuses included;
// judging the status is left to the caller.
Reply get(const std::string& path, const std::string& key) {
    Reply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return reply;
    const std::string url = redmine_server().url + path;
    const std::string key_header = "X-Redmine-API-Key: " + key;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    headers = curl_slist_append(headers, key_header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // A refusal such as 403 is still CURLE_OK here, because CURLOPT_FAILONERROR is not set. That
    // is how the refusal test gets to see the real status.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    // libcurl keeps only a pointer to the header list, so it may be freed only once the transfer
    // is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// For requests that must succeed. A wrong status is recorded with its path but does not stop the
// test, and a body that is not JSON gives a discarded value instead of a parse exception.
json get_json(const std::string& path, const std::string& key) {
    const Reply reply = get(path, key);
    EXPECT_EQ(reply.status, 200) << path;
    return json::parse(reply.body, nullptr, false);
}

// Keeps the list's order. An item without an id counts as 0, and a null list gives no ids.
std::vector<std::uint64_t> ids_of(const json& list) {
    std::vector<std::uint64_t> ids;
    for (const auto& item : list) ids.push_back(item.value("id", std::uint64_t{0}));
    return ids;
}

// A time as Redmine writes it: "2026-12-12T05:00:00Z".
std::string utc_text(std::time_t at) {
    std::tm parts{};
    gmtime_r(&at, &parts);
    // The text takes 20 characters and a terminating zero. Its fixed width, with the largest unit
    // first, lets two such times be compared as plain strings.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The result points into `list`, so the list must be a named value that outlives it, not a
// temporary. The member is looked up only after `contains`, since a const json must not be indexed
// with a missing key.
const json* find_by(const json& list, const char* member, const json& value) {
    for (const auto& item : list) {
        if (item.contains(member) && item[member] == value) return &item;
    }
    return nullptr;
}

// The key alone decides who "current" is: the same path asked with the admin's key must give a
// user whose admin flag is set.
TEST(RedmineServer, CurrentUserIsTheKeysOwner) {
    const auto& server = redmine_server();
    const json me = get_json("/users/current.json", server.carol.api_key)["user"];
    EXPECT_EQ(me["login"], "carol");
    EXPECT_EQ(me["id"], server.carol.id);
    EXPECT_EQ(me["api_key"], server.carol.api_key);
    EXPECT_EQ(me["admin"], false);
    EXPECT_EQ(get_json("/users/current.json", server.admin.api_key)["user"]["admin"], true);
}

// Two kinds of refusal are kept apart: 401 when the key logs nobody in, 403 when carol is known
// but may not see the thing.
TEST(RedmineServer, RefusesWhatTheSeedForbids) {
    const auto& server = redmine_server();
    struct Case {
        const char* what;
        std::string path;
        std::string key;
        long status;
    };
    const Case cases[] = {
        {"locked user", "/users/current.json", server.dave.api_key, 401},
        {"unknown key", "/users/current.json", std::string(40, '0'), 401},
        {"private ticket of others",
         "/issues/" + std::to_string(server.issue_id("PRIVATE")) + ".json", server.carol.api_key,
         403},
        {"project without membership", "/projects/gamma.json", server.carol.api_key, 403},
        {"ticket in that project", "/issues/" + std::to_string(server.issue_id("HIDDEN")) + ".json",
         server.carol.api_key, 403},
    };
    // Uses `get`, as `get_json` would itself report every status other than 200 as a failure.
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.path, c.key).status, c.status) << c.what;
    }
}

// Checks three ways a ticket can belong to carol, as assignee, author and watcher, each with its
// own filter.
TEST(RedmineServer, ListsTheMainUsersTickets) {
    const auto& server = redmine_server();
    const auto& key = server.carol.api_key;
    // Oldest first: the named tickets come before the bulk ones.
    const json page =
        get_json("/issues.json?assigned_to_id=me&status_id=open&sort=id&limit=100", key);
    // Other tests may add tickets while this one runs.
    EXPECT_GE(page["total_count"].get<std::uint64_t>(), 6 + server.number("REDMINE_SEED_BULK"));
    // Holds at most the 100 tickets of this page, while total_count covers all matches. With 200
    // bulk tickets, say, the total must be at least 206, the 6 being the names looked up below.
    const auto assigned = ids_of(page["issues"]);
    for (const char* name : {"RICH", "PARENT", "CHILD", "BETA", "UNICODE", "GROUP_ASSIGNED"}) {
        EXPECT_TRUE(contains(assigned, server.issue_id(name))) << name;
    }
    // Left out by status_id=open. The ticket is read by its id further down, which shows that it
    // exists and is closed.
    EXPECT_FALSE(contains(assigned, server.issue_id("CLOSED")));

    // Redmine lists only open tickets unless told otherwise; status_id=* lifts that filter.
    const auto written =
        ids_of(get_json("/issues.json?author_id=me&status_id=*&sort=id&limit=100", key)["issues"]);
    for (const char* name : {"UNASSIGNED", "CHILD", "RESOLVED", "REJECTED"}) {
        EXPECT_TRUE(contains(written, server.issue_id(name))) << name;
    }

    const auto watched = ids_of(
        get_json("/issues.json?watcher_id=me&status_id=open&sort=id&limit=100", key)["issues"]);
    EXPECT_TRUE(contains(watched, server.issue_id("BLOCKED")));
    EXPECT_TRUE(contains(watched, server.issue_id("WATCHED_BETA")));

    const auto closed =
        get_json("/issues/" + std::to_string(server.issue_id("CLOSED")) + ".json", key)["issue"];
    EXPECT_EQ(closed["status"]["is_closed"], true);
    EXPECT_TRUE(closed["closed_on"].is_string());
}

TEST(RedmineServer, RichTicketHasHistoryAttachmentAndRelation) {
    const auto& server = redmine_server();
    const auto rich = server.issue_id("RICH");
    const json issue =
        get_json("/issues/" + std::to_string(rich) + ".json?include=journals,attachments,relations",
                 server.carol.api_key)["issue"];
    // Stops here if the ticket did not arrive, as the lookups below need an object.
    ASSERT_TRUE(issue.is_object());

    const json& journals = issue["journals"];
    ASSERT_TRUE(journals.is_array());
    bool status_change = false;
    bool assignee_change = false;
    // The seeded history lies days back with one distinct time per change; journals that other
    // tests add now may share a second.
    const std::string seeded_before = utc_text(std::time(nullptr) - 24 * 60 * 60);
    // The empty text sorts before any time, so the first journal passes either comparison.
    std::string previous;
    for (const auto& journal : journals) {
        const std::string created = journal["created_on"];
        if (created < seeded_before) {
            EXPECT_LT(previous, created) << "seeded journal times are distinct and ordered";
        } else {
            EXPECT_LE(previous, created) << "journals come oldest first";
        }
        previous = created;
        for (const auto& detail : journal["details"]) {
            // Only changes to the ticket's own attributes matter here; details of other kinds,
            // such as added attachments, are passed over.
            if (detail["property"] != "attr") continue;
            if (detail["name"] == "status_id" && journal["user"]["id"] == server.carol.id) {
                // Journal details carry ids as strings, hence "1" and "2" and the to_string below.
                // Each flag stays set once a match is found, so later changes of the same
                // attribute cannot undo it.
                status_change =
                    status_change || (detail["old_value"] == "1" && detail["new_value"] == "2");
            }
            if (detail["name"] == "assigned_to_id") {
                assignee_change =
                    assignee_change || detail["new_value"] == std::to_string(server.carol.id);
            }
        }
    }
    EXPECT_TRUE(status_change);
    EXPECT_TRUE(assignee_change);

    const json* log =
        find_by(issue["attachments"], "id", server.number("REDMINE_ATTACHMENT_LOG_ID"));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ((*log)["filename"], "server.log");
    // Fetched with `get`, as the body is the file itself and not JSON.
    const Reply download = get("/attachments/download/" + std::to_string((*log)["id"].get<int>()),
                               server.carol.api_key);
    EXPECT_EQ(download.status, 200);
    EXPECT_NE(download.body.find("login failed"), std::string::npos);

    // Redmine gives a relation a direction: issue_id is the ticket that blocks and issue_to_id the
    // one being blocked.
    const json* relation = find_by(issue["relations"], "relation_type", "blocks");
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ((*relation)["issue_id"], rich);
    EXPECT_EQ((*relation)["issue_to_id"], server.issue_id("BLOCKED"));

    const json times = get_json("/time_entries.json?user_id=me&issue_id=" + std::to_string(rich),
                                server.carol.api_key)["time_entries"];
    const json* logged = find_by(times, "comments", "Reproduced the failure");
    ASSERT_NE(logged, nullptr);
    // 1.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ((*logged)["hours"], 1.5);
    EXPECT_EQ((*logged)["activity"]["id"], server.number("REDMINE_ACTIVITY_DEFAULT_ID"));
}

TEST(RedmineServer, ParentListsItsChild) {
    const auto& server = redmine_server();
    const json parent =
        get_json("/issues/" + std::to_string(server.issue_id("PARENT")) + ".json?include=children",
                 server.carol.api_key)["issue"];
    // Comparing whole lists also rules out a second child. The link is then checked from the
    // child's side too.
    EXPECT_EQ(ids_of(parent["children"]), std::vector<std::uint64_t>{server.issue_id("CHILD")});
    const json child = get_json("/issues/" + std::to_string(server.issue_id("CHILD")) + ".json",
                                server.carol.api_key)["issue"];
    EXPECT_EQ(child["parent"]["id"], server.issue_id("PARENT"));
}

// Pins a trap for code that picks a default activity: the first entry marked as default is
// inactive, so looking at is_default alone would choose one that is no longer active. The usable
// default needs both flags.
TEST(RedmineServer, FirstActiveDefaultActivityIsNotTheFirstDefault) {
    const auto& server = redmine_server();
    const json activities = get_json("/enumerations/time_entry_activities.json",
                                     server.carol.api_key)["time_entry_activities"];
    ASSERT_FALSE(activities.empty());
    EXPECT_EQ(activities[0]["id"], server.number("REDMINE_ACTIVITY_INACTIVE_DEFAULT_ID"));
    EXPECT_EQ(activities[0]["is_default"], true);
    EXPECT_EQ(activities[0]["active"], false);
    const json* development =
        find_by(activities, "id", server.number("REDMINE_ACTIVITY_DEFAULT_ID"));
    ASSERT_NE(development, nullptr);
    EXPECT_EQ((*development)["is_default"], true);
    EXPECT_EQ((*development)["active"], true);
}

}  // namespace
