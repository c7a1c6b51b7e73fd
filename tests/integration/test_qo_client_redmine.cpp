// SPDX-License-Identifier: MIT
// test-label: redmine
// The server client against the seeded Redmine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qo_core/redmine/logins.h"
#include "qo_core/redmine/qo_client.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace qo_core::qo_client {
namespace {

using qo_test::redmine_server;

// Runs the client functions against the server that redmine_server() describes and compares the
// answers with its seeded tickets, projects and users. client_for sets the kind to Redmine by
// hand, so a test need not probe the server first. An expected failure goes through failure_of,
// which hands back the error for comparison. The tests share one set of seeded data, so a ticket
// made here is given to a MadeTicket, which deletes it when the test's scope ends. The last test
// also switches the server kind used for error texts and switches it back.
ClientPtr client_for(const qo_test::RedmineUser& user) {
    auto client = build_client_default(redmine_server().url, user.api_key);
    client->set_kind(ServerKind::Redmine);
    return client;
}

// The failure of a request, checked to name no key of any seeded user.
template <class T>
ClientError failure_of(const ClientResult<T>& r) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // one. On an unexpected success the caller gets a default error, so r.error() is not read from
    // a result that has none.
    EXPECT_FALSE(r.ok());
    if (r.ok()) return {};
    const auto& s = redmine_server();
    std::string text = client_error_text(r.error());
    // The keys of all five users are looked for, not just the one the request used.
    for (const auto* u : {&s.admin, &s.carol, &s.alice, &s.bob, &s.dave}) {
        EXPECT_EQ(text.find(u->api_key), std::string::npos) << text;
    }
    return r.error();
}

// Removes a ticket the test made, as the admin, once the test ends however it ends. Redmine
// can answer a destroy that it rolled back as a success, so the ticket is looked for afterwards
// and deleted once more while it is still there; a ticket left behind fails the test.
struct MadeTicket {
    // Empty until the creation has succeeded, so a test that stops earlier deletes nothing.
    std::optional<std::uint64_t> id;

    MadeTicket() = default;
    // A copy would hold the same id, and both destructors would try to delete the ticket.
    MadeTicket(const MadeTicket&) = delete;
    MadeTicket& operator=(const MadeTicket&) = delete;
    ~MadeTicket() {
        // The destructor also runs when a failed ASSERT leaves the test early. EXPECT records the
        // failure there and lets the destructor finish.
        if (id) EXPECT_TRUE(remove()) << "ticket " << *id << " is still there";
    }

private:
    // Returns true as soon as the ticket is seen to be gone. A ticket that stays costs two rounds
    // of about five seconds each, plus the time of the requests, before this returns false.
    bool remove() const {
        auto admin = client_for(redmine_server().admin);
        const std::string path = "issues/" + std::to_string(*id) + ".json";
        // Only "not found" counts as gone. A network failure or a refusal says nothing about the
        // ticket, so the polling goes on.
        auto gone = [&] {
            auto r = get_issue_json(*admin, path);
            return !r.ok() && r.error() == ClientError::not_found();
        };
        // The answer to the DELETE is dropped on purpose: the lookup alone decides whether a
        // second attempt is needed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            (void)send_checked(*admin, admin->request("DELETE", path));
            // The steady clock is used because a change of the system time can't stretch or cut
            // the wait.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!gone()) {
                if (std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // The loop ends either because the ticket is gone or because time ran out, so one more
            // lookup tells the two apart.
            if (gone()) return true;
        }
        return false;
    }
};

// Keeps the order of the items, so comparing the result with a vector checks order and count as
// well as the ids.
template <class T>
std::vector<std::uint64_t> ids(const std::vector<T>& items) {
    std::vector<std::uint64_t> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

TEST(RedmineClient, SignInProbeAndCurrentUser) {
    const auto& s = redmine_server();
    auto client = client_for(s.carol);
    EXPECT_EQ(probe_server_kind(*client), ServerKind::Redmine);
    auto me = current_me(*client);
    ASSERT_TRUE(me.ok()) << client_error_text(me.error());
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, and EXPECT_EQ would get four arguments instead of two.
    EXPECT_EQ(*me, (records::Me{s.carol.id, "carol", "Carol Clark"}));
    EXPECT_TRUE(client->server_date().has_value());
}

TEST(RedmineClient, TicketDetailWithHistory) {
    const auto& s = redmine_server();
    auto client = client_for(s.carol);
    auto rich = get_issue_detail(*client, s.issue_id("RICH"));
    ASSERT_TRUE(rich.ok()) << client_error_text(rich.error());
    EXPECT_EQ(rich->subject, "Login form rejects valid passwords");
    // A lower bound, so further history entries on this ticket don't break the test.
    EXPECT_GE(rich->journals.size(), 6u);
    ASSERT_TRUE(rich->attachments);
    // Collected in a set because the order of the attachments doesn't matter here.
    std::set<std::string> files;
    for (const auto& a : *rich->attachments) files.insert(a.filename);
    EXPECT_EQ(files, (std::set<std::string>{"screenshot.png", "server.log"}));
    ASSERT_TRUE(rich->relations);
    // Must stop the test when the count is wrong, since front() on an empty list is undefined.
    ASSERT_EQ(rich->relations->size(), 1u);
    EXPECT_EQ(rich->relations->front().relation_type, "blocks");
    EXPECT_TRUE(rich->description_source.has_value());
    // One change of the status_id attribute anywhere in the history is enough; the flag stays true
    // once it is set.
    bool status_change = false;
    for (const auto& j : rich->journals) {
        for (const auto& d : j.details)
            status_change |= d.property == "attr" && d.name == "status_id";
    }
    EXPECT_TRUE(status_change);

    // The link is checked from both ends: the parent lists exactly this child, and the child, read
    // through the plain JSON call, names the parent.
    auto parent = get_issue_detail(*client, s.issue_id("PARENT")).value();
    EXPECT_EQ(ids(*parent.children), (std::vector<std::uint64_t>{s.issue_id("CHILD")}));
    auto child =
        get_issue_json(*client, "issues/" + std::to_string(s.issue_id("CHILD")) + ".json").value();
    ASSERT_TRUE(child.parent);
    EXPECT_EQ(child.parent->id, s.issue_id("PARENT"));

    auto picture =
        download(*client, download_path(s.number("REDMINE_ATTACHMENT_IMAGE_ID")), picture_limit);
    ASSERT_TRUE(picture.ok()) << client_error_text(picture.error());
    // A PNG file starts with a byte that is not a letter, followed by "PNG", so the comparison
    // skips index 0 and takes three characters.
    EXPECT_EQ(picture->substr(1, 3), "PNG");
    // With a limit of 2 the download must fail as too large, not return the first part of the log.
    EXPECT_EQ(
        failure_of(download(*client, download_path(s.number("REDMINE_ATTACHMENT_LOG_ID")), 2)),
        ClientError::file_too_large());
}

TEST(RedmineClient, ListsPagedAndLookups) {
    const auto& s = redmine_server();
    auto client = client_for(s.carol);
    auto assigned = issue_pages(*client, "assigned_to_id=me&status_id=open", no_page_limit);
    ASSERT_TRUE(assigned.ok()) << client_error_text(assigned.error());
    auto assigned_ids = ids(*assigned);
    // The filter is checked in both directions: an open ticket of carol's must be listed, and the
    // closed one must not.
    EXPECT_NE(std::find(assigned_ids.begin(), assigned_ids.end(), s.issue_id("RICH")),
              assigned_ids.end());
    EXPECT_EQ(std::find(assigned_ids.begin(), assigned_ids.end(), s.issue_id("CLOSED")),
              assigned_ids.end());

    auto statuses = get_statuses(*client).value();
    std::set<std::string> closed;
    for (const auto& st : statuses) {
        if (st.is_closed) closed.insert(st.name);
    }
    EXPECT_EQ(closed, (std::set<std::string>{"Closed", "Rejected"}));
    auto priorities = get_priorities(*client).value();
    auto normal =
        std::find_if(priorities.begin(), priorities.end(), [](auto& p) { return p.is_default; });
    // Stops the test before normal is dereferenced, which would be undefined at end().
    ASSERT_NE(normal, priorities.end());
    EXPECT_EQ(normal->name, "Normal");
    EXPECT_EQ(get_trackers(*client).value().size(), 3u);
    EXPECT_EQ(time_activity_id(*client).value(), s.number("REDMINE_ACTIVITY_DEFAULT_ID"));

    // Beta must be among the projects carol is given and gamma must not, so both a missing project
    // and one too many are caught.
    auto projects = project_pages(*client).value();
    auto project_ids = ids(projects);
    EXPECT_NE(
        std::find(project_ids.begin(), project_ids.end(), s.number("REDMINE_PROJECT_BETA_ID")),
        project_ids.end());
    EXPECT_EQ(
        std::find(project_ids.begin(), project_ids.end(), s.number("REDMINE_PROJECT_GAMMA_ID")),
        project_ids.end());
    auto members = project_members(*client, s.number("REDMINE_PROJECT_ALPHA_ID")).value();
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.name);
    // Compared as a vector, so the order by name is part of the check, as is the absence of any
    // further member.
    EXPECT_EQ(names, (std::vector<std::string>{"Alice Anders", "Bob Brown", "Carol Clark"}));
    EXPECT_FALSE(get_my_memberships(*client).value().memberships.empty());
    auto meta = get_project_meta(*client, s.number("REDMINE_PROJECT_ALPHA_ID")).value();
    EXPECT_EQ(meta.identifier, s.value("REDMINE_PROJECT_ALPHA_IDENTIFIER"));
    EXPECT_EQ(meta.issue_categories.size(), 2u);
    EXPECT_FALSE(
        get_allowed_statuses(*client, s.issue_id("RICH")).value().allowed_statuses.empty());

    auto entries = time_entry_pages(*client, "user_id=me", no_page_limit);
    ASSERT_TRUE(entries.ok());
    ASSERT_FALSE(entries->empty());
    // 1.5 has an exact binary form, so plain equality is enough. The check reads the first entry,
    // so it also depends on the order the server returns.
    EXPECT_EQ(entries->front().hours, 1.5);

    auto hits = search(*client, "Login form rejects");
    ASSERT_TRUE(hits.ok()) << client_error_text(hits.error());
    // The search hits are first turned into issue paths, and those are then fetched as tickets.
    // The fetched elements are results of their own, so the first is checked before its id is
    // read.
    auto paths = hit_issue_paths(*hits, {});
    ASSERT_FALSE(paths.empty());
    auto found = get_issues_plain(*client, paths);
    ASSERT_TRUE(found.front().ok());
    EXPECT_EQ(found.front()->id, s.issue_id("RICH"));
}

TEST(RedmineClient, UploadCreateUpdateAndRefusal) {
    const auto& s = redmine_server();
    auto client = client_for(s.alice);
    // The space, the ampersand and the "ü" need escaping in a URL. The same name is expected back
    // from the ticket further down, so a name damaged on the way shows up there.
    auto token = upload_file(*client, "notes & results ü.txt", "first line\n");
    ASSERT_TRUE(token.ok()) << client_error_text(token.error());

    records::NewIssue fresh;
    fresh.project_id = s.number("REDMINE_PROJECT_BETA_ID");
    fresh.tracker_id = get_trackers(*client).value().front().id;
    fresh.subject = "Client test: created ticket";
    fresh.description = "Made by the **client** test";
    fresh.assigned_to_id = s.alice.id;
    // The token from the upload ties the file to the ticket being created.
    fresh.uploads = {{*token, "notes & results ü.txt", "text/plain"}};
    // Alice's own ticket in beta: none of carol's lists, which other tests count, holds it.
    MadeTicket made;
    auto id = create_issue(*client, fresh);
    ASSERT_TRUE(id.ok()) << client_error_text(id.error());
    // Set as soon as the id is known, so that any ASSERT failing below still leads to the ticket's
    // removal.
    made.id = *id;

    records::IssueChange change;
    change.notes = "A note from the client test";
    // Sent tells a value to store from a request to empty the field; the second change below uses
    // clear() for the same two fields. This date is read back as the text "2030-01-31".
    change.due_date = records::Sent<records::Date>::set(date::year{2030} / 1 / 31);
    change.estimated_hours = records::Sent<double>::set(2.5);
    ASSERT_TRUE(update_issue(*client, *id, change).ok());
    auto after = get_issue_detail(*client, *id).value();
    EXPECT_EQ(after.due_date, "2030-01-31");
    EXPECT_EQ(after.estimated_hours, 2.5);
    ASSERT_TRUE(after.attachments);
    ASSERT_EQ(after.attachments->size(), 1u);
    EXPECT_EQ(after.attachments->front().filename, "notes & results ü.txt");
    // The note was the last change so far, so it must be in the last journal.
    EXPECT_EQ(after.journals.back().source, "A note from the client test");

    // Both fields hold values at this point, as the checks above show. Without that, finding them
    // empty afterwards would not prove that clearing works.
    records::IssueChange clear;
    clear.due_date = records::Sent<records::Date>::clear();
    clear.estimated_hours = records::Sent<double>::clear();
    ASSERT_TRUE(update_issue(*client, *id, clear).ok());
    after = get_issue_detail(*client, *id).value();
    EXPECT_FALSE(after.due_date);
    EXPECT_FALSE(after.estimated_hours);

    auto activity = time_activity_id(*client).value();
    ASSERT_TRUE(activity);
    auto entry = create_time_entry(*client, *id, 0.5, *activity);
    ASSERT_TRUE(entry.ok()) << client_error_text(entry.error());

    // A copy of the accepted ticket with only the subject blanked, so the refusal can be put down
    // to the subject. The uploads are dropped because their token already went with the first
    // ticket.
    records::NewIssue blank = fresh;
    blank.subject = "";
    blank.uploads.clear();
    ClientError refused = failure_of(create_issue(*client, blank));
    EXPECT_EQ(refused.kind, ClientError::Kind::Refused);
    // Searched for as a part of the text, so other wording around the server's sentence is
    // allowed.
    EXPECT_NE(refused.text.find("Subject cannot be blank"), std::string::npos) << refused.text;
    // The ticket was only just created, so an id 100000 above it is not expected to exist.
    EXPECT_EQ(failure_of(get_issue_detail(*client, *id + 100000)), ClientError::not_found());

    // Leave the seeded data as it was for the other tests: the time entry goes with the ticket.
}

// Redmine hides a new user's mail by default, and still gives the login: that is the one a
// mention names. carol hides her mail from everyone but herself and the admin.
TEST(RedmineClient, PeopleWhoHideTheirMailAreMentionedByTheirLogin) {
    const auto& s = redmine_server();
    auto client = client_for(s.alice);
    auto carol = get_user_mail(*client, s.carol.id);
    ASSERT_TRUE(carol.ok()) << client_error_text(carol.error());
    // Hidden mail must arrive as no value, which differs from an empty string.
    EXPECT_EQ(carol->mail, std::nullopt);
    EXPECT_EQ(carol->login, "carol");

    qo_test::TempDir shared;
    const store_catalogue::StoreAccess access{shared.path()};
    // One state serves both lookups, so the last check covers carol and bob together.
    logins::LoginState state;
    for (const auto* user : {&s.carol, &s.bob}) {
        SCOPED_TRACE(user->login);
        auto [id, login] = logins::resolve_login(*client, access, user->id, state);
        EXPECT_EQ(id, user->id);
        ASSERT_TRUE(login.ok()) << client_error_text(login.error());
        EXPECT_EQ(*login, user->login);
    }
    // Both logins must have been saved under the directory given by access, and nothing besides
    // them.
    EXPECT_EQ(logins::load_logins(access),
              (logins::LoginsFile{{s.carol.id, "carol"}, {s.bob.id, "bob"}}));
    EXPECT_TRUE(state.no_login_copy().empty());
}

TEST(RedmineClient, FailureTextsNameRedmine) {
    const auto& s = redmine_server();
    // Selects Redmine for the wording of the error texts, apart from the kind set on a client.
    // Only EXPECT checks follow directly in this test, so a failed one still reaches the reset at
    // the end; an ASSERT here would return before it.
    server_kind::set_server_kind(true);
    EXPECT_EQ(client_error_text(failure_of(current_me(*client_for(s.dave)))), "api key rejected");
    auto carol = client_for(s.carol);
    // A ticket that exists but is closed to carol gives "forbidden", while the unknown id below
    // gives "not found".
    EXPECT_EQ(client_error_text(failure_of(get_issue_detail(*carol, s.issue_id("PRIVATE")))),
              "forbidden");
    EXPECT_EQ(client_error_text(failure_of(get_issue_detail(*carol, 987654))), "not found");
    auto wrong =
        build_client_default(redmine_server().url, "0000000000000000000000000000000000000000");
    EXPECT_EQ(failure_of(current_me(*wrong)), ClientError::key_rejected());

    // Nothing is expected to listen on this loopback port, so the requests fail before any server
    // answers. The update of ticket 1 below therefore changes no seeded data.
    auto nowhere = build_client_default("http://127.0.0.1:9", s.carol.api_key);
    EXPECT_EQ(failure_of(current_me(*nowhere)).kind, ClientError::Kind::Network);
    ClientError put = failure_of(update_issue(*nowhere, 1, {}));
    // rfind with position 0 matches only at the start, so this is a prefix test. The reason after
    // the colon may differ between systems.
    EXPECT_EQ(client_error_text(put).rfind("can't reach Redmine: ", 0), 0u)
        << client_error_text(put);
    server_kind::set_server_kind(false);
}

}  // namespace
}  // namespace qo_core::qo_client
