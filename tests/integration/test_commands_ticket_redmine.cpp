// SPDX-License-Identifier: MIT
// test-label: redmine
// The ticket commands against the seeded Redmine, as its main user.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "app/ticket_fixture.h"
#include "qo_core/text/ticket_lists.h"
#include "support/redmine_server.h"

namespace {

using qo_test::redmine_server;

// Runs the ticket commands as carol and checks the JSON they answer with. Each test builds its own
// fixture, whose constructor puts the user into the tray mirror and installs a client carrying her
// API key, so no sign-in command is needed. Commands expected to succeed go through call(), which
// parses the answer, while one that should be refused goes through run() and is checked as raw
// text. The mirror is the shared state: open_issue stores the ticket there, which changes what a
// later find_tickets returns.
struct RedmineTickets : qo_test::TicketFixture {
    RedmineTickets() : TicketFixture(redmine_server().url) {
        const auto& s = redmine_server();
        tray().me = qo_core::records::Me{s.carol.id, s.carol.login, "Carol Clark"};
        auto client = qo_core::qo_client::build_client_default(address, s.carol.api_key);
        client->set_kind(qo_core::server_kind::ServerKind::Redmine);
        use_client(client);
    }
    // A failed command is recorded without ending the test, and the caller goes on with a JSON
    // null.
    nlohmann::json call(std::string_view name, const nlohmann::json& args) {
        auto a = run(name, args.dump());
        EXPECT_TRUE(a.ok) << name << ": " << a.json;
        return a.ok ? nlohmann::json::parse(a.json) : nlohmann::json();
    }
};

// Keeps the order of the rows, so comparing the result with a vector checks order and count too.
std::vector<std::uint64_t> ids_of(const nlohmann::json& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.at("id").get<std::uint64_t>());
    return out;
}

TEST(RedmineTicketCommands, OpeningATicketFetchesItsHistoryAndFiles) {
    RedmineTickets f;
    const auto& s = redmine_server();
    const std::uint64_t rich = s.issue_id("RICH");
    auto detail = f.call("open_issue", {{"id", rich}});
    EXPECT_EQ(detail["item"]["subject"], "Login form rejects valid passwords");
    EXPECT_EQ(detail["url"], fmt::format("{}/issues/{}", f.address, rich));
    // With no comments the loop below would check nothing, so the test stops here.
    ASSERT_FALSE(detail["comments"].empty());
    // Comments are sanitised HTML: no script survives, mentions stay readable.
    bool mention = false;
    for (const auto& c : detail["comments"]) {
        EXPECT_EQ(c["html"].get<std::string>().find("<script"), std::string::npos);
        mention = mention || c["html"].get<std::string>().find("@bob") != std::string::npos;
    }
    EXPECT_TRUE(mention);
    std::map<std::string, bool> files;
    // The map sorts by file name, so the order in which attachments are listed doesn't matter.
    for (const auto& a : detail["attachments"]) files[a["filename"]] = a["image"];
    EXPECT_EQ(files,
              (std::map<std::string, bool>{{"screenshot.png", true}, {"server.log", false}}));
    EXPECT_TRUE(f.state().opened.contains(rich));
    // Opening a ticket marks it as read up to the last journal of the stored copy.
    EXPECT_EQ(f.tray().issues.at(rich).last_seen_journal_id,
              qo_core::ticket_lists::last_journal_id(f.tray().issues.at(rich).issue));

    // The picture comes as a data address and is kept; the log is saved and shown.
    auto preview = f.call("attachment_image",
                          {{"id", s.number("REDMINE_ATTACHMENT_IMAGE_ID")}, {"full", false}});
    // rfind from position 0 can match only at the start, so 0 means the text begins with this
    // prefix.
    EXPECT_EQ(preview.get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    const std::uint64_t log_id = s.number("REDMINE_ATTACHMENT_LOG_ID");
    EXPECT_TRUE(f.call("open_attachment", {{"id", log_id}}).is_null());
    // The attachment's id is a folder of its own in the path, which keeps equal file names apart.
    const auto saved = f.dir / "cache" / f.shell.app.definition.identifier / "attachments" /
                       std::to_string(log_id) / "server.log";
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(f.shell.zone_marker.marks[saved],
              fmt::format("{}/attachments/download/{}", f.address, log_id));
    // One opened file for both attachment commands together.
    ASSERT_EQ(f.shell.opener.opened().size(), 1u);
}

TEST(RedmineTicketCommands, FindingByNumberAndByTitle) {
    RedmineTickets f;
    const auto& s = redmine_server();
    const std::uint64_t child = s.issue_id("CHILD");
    // Spaces and the hash sign around the number are accepted: " #42 " looks up ticket 42.
    auto by_number = f.call("find_tickets", {{"query", fmt::format(" #{} ", child)}});
    EXPECT_EQ(ids_of(by_number), std::vector<std::uint64_t>{child});
    EXPECT_EQ(by_number[0]["subject"], "Write release notes");
    auto by_title = ids_of(f.call("find_tickets", {{"query", "release notes"}}));
    // Other titles may match these words as well, so only the ticket's presence is checked.
    EXPECT_NE(std::find(by_title.begin(), by_title.end(), child), by_title.end());
    // A number that matches no ticket is a successful, empty answer, unlike the refused one below.
    EXPECT_TRUE(f.call("find_tickets", {{"query", "99999999"}}).empty());
    // A ticket of the user's own lists is left to the page.
    f.call("open_issue", {{"id", child}});
    // The same number gave one row above; the open_issue in between makes the difference.
    EXPECT_TRUE(f.call("find_tickets", {{"query", std::to_string(child)}}).empty());
    // A ticket the user may not see fails the lookup.
    auto hidden = f.run("find_tickets",
                        nlohmann::json{{"query", std::to_string(s.issue_id("PRIVATE"))}}.dump());
    // The error is JSON text as well, so the quotes belong to it.
    EXPECT_EQ(hidden.json, "\"forbidden\"");
}

TEST(RedmineTicketCommands, OwnTimeAndSubtasks) {
    RedmineTickets f;
    const auto& s = redmine_server();
    auto entry = f.call("last_own_entry", {{"issueId", s.issue_id("RICH")}});
    EXPECT_EQ(entry["hours"], 1.5);
    EXPECT_TRUE(entry["spentOn"].is_string());
    // Having no entry of one's own is answered with null, not with an error.
    EXPECT_TRUE(f.call("last_own_entry", {{"issueId", s.issue_id("BLOCKED")}}).is_null());
    auto rows = f.call("get_subtasks", {{"id", s.issue_id("PARENT")}});
    EXPECT_EQ(ids_of(rows), std::vector<std::uint64_t>{s.issue_id("CHILD")});
    EXPECT_EQ(rows[0]["assignee"]["name"], "Carol Clark");
}

}  // namespace
