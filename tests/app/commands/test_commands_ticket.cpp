// SPDX-License-Identifier: MIT
// test-label: app
// The commands that read tickets and mark them: the detail, subtasks, own time, search,
// tickets up for grabs, project and status lists, noted, read and pinned marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/ticket_fixture.h"
#include "qo_core/store/secret.h"
#include "qo_tray_lib/commands/command_client.h"
#include "qo_tray_lib/view/reading_state.h"

namespace {

using qo_test::FakeServerFixture;
using qo_test::issue_json;
using qo_test::issue_record;
using qo_test::TicketFixture;
namespace app = qo_tray_lib::app;
namespace state = qo_tray_lib::state;

// Runs the ticket commands by name on a prepared tray state, with a scripted server behind those
// tests that need one. The helpers here build the JSON fragments, pages and request paths that are
// served, and a test then compares the answer with the requests made, the tickets held in memory,
// the number of saves and the number of snapshots pushed to the page. A ticket in the tray's
// issues counts as mirrored, which decides in many tests whether the server is asked. Serving a
// path again replaces its earlier answer, so one test can go from success to failure.
nlohmann::json parsed(const qo_test::Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return nlohmann::json::parse(a.json);
}

// Keeps the order of the rows, so comparing the result also checks sorting. A row without a
// numeric id makes at() or get() throw and fails the test.
std::vector<std::uint64_t> ids_of(const nlohmann::json& rows) {
    std::vector<std::uint64_t> out;
    for (const auto& r : rows) out.push_back(r.at("id").get<std::uint64_t>());
    return out;
}

// The notes go into the JSON as they are, without escaping, so they must contain no quotes or
// backslashes.
std::string journal(std::uint64_t id, std::uint64_t user, std::string_view notes) {
    return fmt::format(R"({{"id":{},"user":{{"id":{},"name":"U{}"}},"notes":"{}",)"
                       R"("created_on":"2026-01-02T09:00:00Z","details":[]}})",
                       id, user, user, notes);
}

// ---- the key guard ---------------------------------------------------------------------

TEST(TicketCommandGuard, WithoutASavedServerEveryServerCommandAsksToConnect) {
    TicketFixture f(std::nullopt);
    // Ticket 5 is mirrored, so marking or pinning it could succeed without a server. That makes
    // sure the refusals come from the guard and not from an unknown ticket.
    f.tray().issues[5] = {issue_record(5), 0, 0};
    const std::pair<const char*, const char*> calls[] = {
        {"open_issue", R"({"id":7})"},
        {"get_subtasks", R"({"id":5})"},
        {"last_own_entry", R"({"issueId":5})"},
        {"find_tickets", R"({"query":""})"},
        {"up_for_grabs", "{}"},
        {"list_statuses", "{}"},
        {"list_projects", "{}"},
        {"set_accepted", R"({"id":5,"on":true})"},
        {"mark_read", R"({"id":5})"},
        {"mark_all_read", "{}"},
        {"set_pinned", R"({"ids":[5]})"},
        {"open_attachment", R"({"id":1})"},
        {"attachment_image", R"({"id":1,"full":false})"},
        {"copy_link", R"({"id":5})"},
        {"copy_for_chat", R"({"id":5})"},
        {"open_in_qo", R"({"id":5})"},
    };
    app::set_language_flag(app::Lang::Pl);
    for (const auto& [name, args] : calls) {
        auto a = f.run(name, args);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.json, "\"Najpierw podłącz klucz API\"") << name;
    }
    // The mark of a mirrored ticket stays when the guard refuses.
    EXPECT_EQ(f.tray().issues[5].last_seen_journal_id, 0u);
    // A refused command must have no effect outside memory either: nothing saved, nothing opened,
    // nothing copied.
    EXPECT_TRUE(f.shell.saves.empty());
    EXPECT_TRUE(f.shell.opener.opened().empty());
    EXPECT_FALSE(f.shell.clipboard.text());
}

TEST(TicketCommandGuard, TheClientNeedsTheKeyOfTheSavedAddress) {
    TicketFixture f;
    // The fixture has a saved address but no key for it. The error is plain text without JSON
    // quotes, since this is a direct call and not a command's answer.
    auto none = qo_tray_lib::commands::command_client(f.shell.app);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Connect your API key first");

    qo_core::secret::ApiKeys keys(f.shell.credentials,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    ASSERT_TRUE(keys.replace_api_key(f.address, "k1").ok());
    auto client = qo_tray_lib::commands::command_client(f.shell.app);
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(client.value()->base_url(), f.address);
    // Unchanged credentials share one client.
    EXPECT_EQ(qo_tray_lib::commands::command_client(f.shell.app).value(), client.value());
    EXPECT_EQ(qo_tray_lib::commands::require_key(f.shell.app).value(), f.address);
}

// ---- the detail ------------------------------------------------------------------------

TEST(OpenIssue, AMirroredTicketIsAnsweredFromTheMirrorAndMarkedRead) {
    FakeServerFixture f;
    // The journals are given newest first, 12 before 9. The answer lists them by rising id, and
    // the seen mark must be the highest id, not that of the last element.
    f.tray().issues[5] = {
        issue_record(5, fmt::format(R"("journals":[{},{}])", journal(12, 2, "<p>later</p>"),
                                    journal(9, 3, "<p>mine</p>"))),
        0, 0};
    auto detail = parsed(f.run("open_issue", R"({"id":5})"));
    EXPECT_EQ(detail["item"]["id"], 5);
    EXPECT_EQ(detail["url"], "http://fake/issues/5");
    EXPECT_EQ(ids_of(detail["comments"]), (std::vector<std::uint64_t>{9, 12}));
    EXPECT_TRUE(f.asked().empty());
    // The opened set is for tickets fetched from outside the lists, so a mirrored one does not
    // join it.
    EXPECT_TRUE(f.state().opened.empty());
    EXPECT_EQ(f.tray().issues[5].last_seen_journal_id, 12u);
    ASSERT_EQ(f.shell.saves.size(), 1u);
    EXPECT_EQ(f.shell.saves[0].issues[5].last_seen_journal_id, 12u);
    EXPECT_EQ(f.snapshots(), 1u);
}

TEST(OpenIssue, AnOutsideTicketIsFetchedOnceAndJoinsTheOpenedSet) {
    FakeServerFixture f;
    const std::string path = "issues/8.json?include=journals,attachments,relations,children";
    f.serve(path, 200, fmt::format(R"({{"issue":{}}})", issue_json(8)));
    for (int i = 0; i < 2; ++i) {
        auto detail = parsed(f.run("open_issue", R"({"id":8})"));
        EXPECT_EQ(detail["item"]["subject"], "Ticket 8");
    }
    // The first call fetches the ticket and puts it among the mirrored ones, so the second is
    // answered without a request. Each of the two still pushes a snapshot.
    EXPECT_EQ(f.asked(), std::vector<std::string>{path});
    EXPECT_EQ(f.state().opened, std::set<std::uint64_t>{8});
    ASSERT_TRUE(f.tray().issues.contains(8));
    // Without comments the newest seen journal is 0.
    EXPECT_EQ(f.tray().issues[8].last_seen_journal_id, 0u);
    EXPECT_EQ(f.snapshots(), 2u);
}

TEST(OpenIssue, FailuresAndANobodySignedIn) {
    {
        // Nobody is signed in, so the fetched ticket is not kept and there is no detail to answer
        // with. Its id has joined the opened set all the same, but no snapshot is pushed.
        FakeServerFixture f(false);
        f.serve("issues/8.json?include=journals,attachments,relations,children", 200,
                fmt::format(R"({{"issue":{}}})", issue_json(8)));
        app::set_language_flag(app::Lang::Pl);
        auto a = f.run("open_issue", R"({"id":8})");
        EXPECT_EQ(a.json, "\"Tego zgłoszenia nie ma już na Twoich listach\"");
        EXPECT_TRUE(f.tray().issues.empty());
        EXPECT_EQ(f.state().opened, std::set<std::uint64_t>{8});
        EXPECT_EQ(f.snapshots(), 0u);
    }
    {
        FakeServerFixture f;
        f.serve("issues/7.json?include=journals,attachments,relations,children", 403, "");
        auto a = f.run("open_issue", R"({"id":7})");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json, "\"forbidden\"");
        // A failed fetch leaves no trace: the id does not join the opened set and nothing is
        // saved.
        EXPECT_TRUE(f.state().opened.empty());
        EXPECT_TRUE(f.shell.saves.empty());
    }
}

// ---- subtasks and own time -------------------------------------------------------------

std::string page(const std::vector<std::string>& issues, std::size_t total) {
    // The total is a separate argument, so a page can claim more rows than it carries. The paging
    // tests depend on that.
    std::string items;
    for (const auto& i : issues) items += (items.empty() ? "" : ",") + i;
    return fmt::format(R"({{"issues":[{}],"total_count":{},"offset":0,"limit":100}})", items,
                       total);
}

constexpr const char* children_page = "issues.json?parent_id=4&status_id=*&limit=100&offset=0";

TEST(Subtasks, RowsByIdWithMissingChildrenFetchedAndStrangersDropped) {
    FakeServerFixture f;
    // Whether a subtask is done comes from this set: ticket 9 has status 5 and is done, the others
    // are not.
    f.tray().lookups.closed_status_ids = qo_tray_lib::state::Ids{5};
    // Three sources of rows are mixed: 9 and 6 name ticket 4 as their parent and are kept, while 2
    // has no parent and is dropped. The parent's own list then adds 7, which the page lacked, so
    // it is fetched alone. With the page and the parent that makes three requests.
    f.serve(children_page, 200,
            page({issue_json(9, R"("parent":{"id":4},"status":{"id":5,"name":"Closed"})"),
                  issue_json(6, R"("parent":{"id":4},"assigned_to":{"id":3,"name":"Carol"})"),
                  issue_json(2)},
                 3));
    f.serve("issues/4.json?include=children", 200,
            fmt::format(
                R"({{"issue":{}}})",
                issue_json(4, R"("children":[{"id":9,"subject":"a"},{"id":7,"subject":"b"}])")));
    f.serve("issues/7.json", 200,
            fmt::format(R"({{"issue":{}}})", issue_json(7, R"("parent":{"id":4})")));
    auto rows = parsed(f.run("get_subtasks", R"({"id":4})"));
    EXPECT_EQ(ids_of(rows), (std::vector<std::uint64_t>{6, 7, 9}));
    EXPECT_EQ(rows[0]["assignee"]["name"], "Carol");
    EXPECT_EQ(rows[1]["assignee"], nullptr);
    EXPECT_FALSE(rows[0]["done"]);
    EXPECT_TRUE(rows[2]["done"]);
    EXPECT_EQ(rows[2]["status"], "Closed");
    EXPECT_EQ(f.asked().size(), 3u);
}

TEST(Subtasks, AFullPageOfChildrenIsReadWholeAndAnIgnoredFilterIsNot) {
    std::vector<std::string> children, strangers;
    for (std::uint64_t i = 0; i < 100; ++i) {
        children.push_back(issue_json(100 + i, R"("parent":{"id":4})"));
        strangers.push_back(issue_json(300 + i));
    }
    const std::string parent =
        fmt::format(R"({{"issue":{}}})", issue_json(4, R"("children":[{"id":100,"subject":"a"}])"));
    {
        FakeServerFixture f;
        // The page is full with 100 rows and the total says 101, so a second page is read from
        // offset 100 and brings ticket 250.
        f.serve(children_page, 200, page(children, 101));
        f.serve("issues.json?parent_id=4&status_id=*&limit=100&offset=100", 200,
                page({issue_json(250, R"("parent":{"id":4})")}, 101));
        f.serve("issues/4.json?include=children", 200, parent);
        auto rows = parsed(f.run("get_subtasks", R"({"id":4})"));
        EXPECT_EQ(rows.size(), 101u);
        EXPECT_EQ(rows.back()["id"], 250);
    }
    {
        FakeServerFixture f;
        // Not one of the 100 rows belongs to ticket 4, which means the server paid no attention to
        // the filter. Reading on would take 50 pages for the claimed 5000 rows, so the command
        // stops after the first and relies on the children listed by the parent.
        f.serve(children_page, 200, page(strangers, 5000));
        f.serve("issues/4.json?include=children", 200, parent);
        f.serve("issues/100.json", 200,
                fmt::format(R"({{"issue":{}}})", issue_json(100, R"("parent":{"id":4})")));
        auto rows = parsed(f.run("get_subtasks", R"({"id":4})"));
        EXPECT_EQ(ids_of(rows), std::vector<std::uint64_t>{100});
        EXPECT_EQ(f.asked(),
                  (std::vector<std::string>{children_page, "issues/4.json?include=children",
                                            "issues/100.json"}));
    }
    {
        FakeServerFixture f;
        // An empty page is not taken as proof that there are no subtasks. The parent is still
        // asked, and its failure becomes the command's error.
        f.serve(children_page, 200, page({}, 0));
        f.serve("issues/4.json?include=children", 500, "");
        EXPECT_EQ(f.run("get_subtasks", R"({"id":4})").json, "\"server error 500\"");
    }
}

TEST(LastOwnEntry, TheNewestEntryOfTheTicketOrNull) {
    FakeServerFixture f;
    const std::string path = "time_entries.json?user_id=me&issue_id=5&limit=100&offset=0";
    const auto entry = [](std::uint64_t id, std::uint64_t issue, std::string_view rest) {
        return fmt::format(R"({{"id":{},"project":{{"id":1,"name":"Web"}},"issue":{{"id":{}}},)"
                           R"("activity":{{"id":9,"name":"Dev"}},{}}})",
                           id, issue, rest);
    };
    // Entries 4 and 9 share the latest day of ticket 5, and the higher id wins. Entry 30 is newer
    // still but belongs to ticket 6, so it is ignored although the server returned it. The
    // winner's comment is two spaces, which is answered as null.
    f.serve(
        path, 200,
        fmt::format(R"({{"time_entries":[{},{},{},{}],"total_count":4,"offset":0,"limit":100}})",
                    entry(4, 5, R"("hours":1.5,"spent_on":"2026-03-02","comments":"x")"),
                    entry(9, 5, R"("hours":0.25,"spent_on":"2026-03-02","comments":"  ")"),
                    entry(30, 6, R"("hours":8,"spent_on":"2026-03-09")"),
                    entry(2, 5, R"("hours":3,"spent_on":"2026-03-01","comments":"y")")));
    EXPECT_EQ(f.run("last_own_entry", R"({"issueId":5})").json,
              R"({"hours":0.25,"spentOn":"2026-03-02","comments":null})");
    f.serve(path, 200, R"({"time_entries":[],"total_count":0})");
    EXPECT_EQ(f.run("last_own_entry", R"({"issueId":5})").json, "null");
    f.serve(path, 401, "");
    EXPECT_EQ(f.run("last_own_entry", R"({"issueId":5})").json, "\"api key rejected\"");
}

// ---- search ----------------------------------------------------------------------------

TEST(FindTickets, NumbersAreLookedUpAndOtherTextsSearchTitles) {
    struct Case {
        const char* query;
        std::vector<std::string> asked;
    };
    const std::string search = "search.json?q={}&issues=1&titles_only=1&all_words=1&limit=10";
    // Surrounding spaces, one leading "#", a plus sign and leading zeros are dropped before the
    // text is read as a number. A second "#" or a minus sign makes it a title search, and so does
    // the 20-digit number, which is too large for 64 bits. With nothing left after trimming, no
    // request is made.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"#", {}},
        {"42", {"issues/42.json"}},
        {" # 42 ", {"issues/42.json"}},
        {"+42", {"issues/42.json"}},
        {"#0042", {"issues/42.json"}},
        {"##42", {fmt::format(fmt::runtime(search), "%23%2342")}},
        {"-5", {fmt::format(fmt::runtime(search), "-5")}},
        {"4 2", {fmt::format(fmt::runtime(search), "4+2")}},
        {"99999999999999999999", {fmt::format(fmt::runtime(search), "99999999999999999999")}},
        {"fix login", {fmt::format(fmt::runtime(search), "fix+login")}},
    };
    for (const auto& c : cases) {
        // A new fixture for each query, so that asked() holds the requests of this case alone.
        FakeServerFixture f;
        f.serve("issues/42.json", 200, fmt::format(R"({{"issue":{}}})", issue_json(42)));
        if (!c.asked.empty() && c.asked[0].starts_with("search"))
            f.serve(c.asked[0], 200, R"({"results":[],"total_count":0,"offset":0,"limit":10})");
        // Building the argument through the JSON library escapes the query correctly, whatever
        // characters it contains.
        auto a = f.run("find_tickets", nlohmann::json{{"query", c.query}}.dump());
        EXPECT_TRUE(a.ok) << c.query << ": " << a.json;
        EXPECT_EQ(f.asked(), c.asked) << c.query;
        if (c.asked.empty()) {
            EXPECT_EQ(a.json, "[]") << c.query;
        } else if (c.asked[0] == "issues/42.json") {
            EXPECT_EQ(ids_of(parsed(a)), std::vector<std::uint64_t>{42}) << c.query;
        }
    }
}

TEST(FindTickets, MirroredMissingAndForbiddenHits) {
    FakeServerFixture f;
    f.tray().issues[42] = {issue_record(42), 0, 0};
    f.serve("issues/42.json", 200, fmt::format(R"({{"issue":{}}})", issue_json(42)));
    // The served ticket is left out because it is already in the user's own lists.
    EXPECT_EQ(f.run("find_tickets", R"({"query":"42"})").json, "[]");
    EXPECT_EQ(f.run("find_tickets", R"({"query":"43"})").json, "[]");  // 404: no such ticket

    const std::string search = "search.json?q=printer&issues=1&titles_only=1&all_words=1&limit=10";
    // Of the five hits the wiki page is not a ticket, 42 is mirrored, and 6 is not served and so
    // is not found. What remains keeps the order of the search, 8 before 7.
    f.serve(
        search, 200,
        R"({"results":[{"id":8,"type":"issue"},{"id":3,"type":"wiki-page"},{"id":42,"type":"issue"},)"
        R"({"id":6,"type":"issue"},{"id":7,"type":"issue"}]})");
    f.serve("issues/8.json", 200, fmt::format(R"({{"issue":{}}})", issue_json(8)));
    f.serve("issues/7.json", 200, fmt::format(R"({{"issue":{}}})", issue_json(7)));
    // 6 was deleted after the search; 42 is in the user's own lists and is not fetched.
    const std::size_t before = f.asked().size();
    EXPECT_EQ(ids_of(parsed(f.run("find_tickets", R"({"query":"printer"})"))),
              (std::vector<std::uint64_t>{8, 7}));
    auto asked = f.asked();
    // Cuts off the requests of the two number lookups above, leaving those of the title search.
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(before));
    std::sort(asked.begin(), asked.end());  // the details are fetched at once
    EXPECT_EQ(asked, (std::vector<std::string>{"issues/6.json", "issues/7.json", "issues/8.json",
                                               search}));
    // A ticket that is not found is passed over, but one that is forbidden fails the whole search,
    // even though the other hits could be read.
    f.serve("issues/6.json", 403, "");
    EXPECT_EQ(f.run("find_tickets", R"({"query":"printer"})").json, "\"forbidden\"");

    FakeServerFixture nobody(false);
    nobody.serve("issues/42.json", 200, fmt::format(R"({{"issue":{}}})", issue_json(42)));
    EXPECT_EQ(nobody.run("find_tickets", R"({"query":"42"})").json, "[]");
    EXPECT_EQ(nobody.asked().size(), 1u);
}

// ---- up for grabs ----------------------------------------------------------------------

std::string grab_path(std::uint64_t project) {
    // In Redmine's query language "!*" means that the field is empty, so this asks for open
    // tickets with no assignee, highest priority first.
    return fmt::format(
        "issues.json?project_id={}&assigned_to_id=!*&status_id=open&sort=priority:desc,updated_on:"
        "desc"
        "&limit=100&offset=0",
        project);
}

std::string in_sprint(std::uint64_t project, std::uint64_t sprint,
                      std::string_view due = "2099-01-01") {
    // The default due date lies far in the future, so a sprint counts as current unless a test
    // passes a past date.
    return fmt::format(
        R"("project":{{"id":{},"name":"P"}},"easy_sprint":{{"id":{},"name":"S","due_date":"{}"}})",
        project, sprint, due);
}

TEST(UpForGrabs, UnassignedTicketsOfTheUsersCurrentSprints) {
    FakeServerFixture f;
    // Ends with a comma so that another fragment can follow it directly.
    const std::string mine = R"("assigned_to":{"id":3,"name":"Carol"},)";
    // Own open tickets in sprints of five projects; one sprint is over, one ticket is closed.
    for (std::uint64_t p : {10u, 20u, 30u, 40u, 50u})
        f.tray().issues[p] = {issue_record(p, mine + in_sprint(p, p * 10)), 0, 0};
    // Makes sprint 999 one of the user's, but its due date has passed, so ticket 72 below must not
    // be offered.
    f.tray().issues[11] = {issue_record(11, mine + in_sprint(10, 999, "2000-01-01")), 0, 0};
    f.tray().lookups.closed_status_ids = qo_tray_lib::state::Ids{5};
    // Sprint 998 is known through a closed ticket alone, which does not make it one of the user's
    // current sprints; ticket 73 below is dropped for that.
    f.tray().issues[12] = {
        issue_record(12, mine + in_sprint(10, 998) + R"(,"status":{"id":5,"name":"Closed"})"), 0,
        0};
    f.tray().issues[77] = {issue_record(77, in_sprint(10, 100)), 0, 0};  // watched, mirrored

    // Of these seven just 71 and 76 qualify. 72 and 73 are in the wrong sprints, 74 has none, 77
    // is already mirrored, and 75 has an assignee in spite of the filter in the request.
    f.serve(grab_path(10), 200,
            page({issue_json(71, in_sprint(10, 100)), issue_json(72, in_sprint(10, 999)),
                  issue_json(73, in_sprint(10, 998)), issue_json(74),
                  issue_json(77, in_sprint(10, 100)),
                  issue_json(75, in_sprint(10, 100) + R"(,"assigned_to":{"id":2,"name":"A"})"),
                  issue_json(76, in_sprint(10, 100))},
                 7));
    f.serve(grab_path(20), 200,
            page({issue_json(81, in_sprint(20, 200)), issue_json(82, in_sprint(20, 200)),
                  issue_json(83, in_sprint(20, 200)), issue_json(84, in_sprint(20, 200))},
                 4));
    f.serve(grab_path(30), 200, page({}, 0));
    auto rows = parsed(f.run("up_for_grabs"));
    // Ticket 84 would qualify like its three neighbours, but the list ends at five rows here.
    EXPECT_EQ(ids_of(rows), (std::vector<std::uint64_t>{71, 76, 81, 82, 83}));
    // The user has sprints in five projects, yet projects 40 and 50 are not asked.
    EXPECT_EQ(f.asked(), (std::vector<std::string>{grab_path(10), grab_path(20), grab_path(30)}));

    // One project that fails makes the whole answer an error; the rows from the other projects are
    // not returned on their own.
    f.serve(grab_path(20), 502, "");
    EXPECT_EQ(f.run("up_for_grabs").json, "\"server error 502\"");
}

TEST(UpForGrabs, NobodySignedInIsAnEmptyListEvenWithoutAKey) {
    // Neither an address nor a user. With a user signed in, the same command without an address
    // asks to connect, so the check for the user comes first.
    TicketFixture f(std::nullopt, false);
    EXPECT_EQ(f.run("up_for_grabs").json, "[]");
    FakeServerFixture outside;  // no own ticket in a sprint: no project is asked
    EXPECT_EQ(outside.run("up_for_grabs").json, "[]");
    EXPECT_TRUE(outside.asked().empty());
}

// ---- project and status lists ----------------------------------------------------------

TEST(PickerLists, OpenStatusesAndTheUsersProjects) {
    FakeServerFixture f;
    // Status 5 is closed and left out, while 7 does not say whether it is closed and counts as
    // open.
    f.serve("issue_statuses.json", 200,
            R"({"issue_statuses":[{"id":1,"name":"New","is_closed":false},)"
            R"({"id":5,"name":"Closed","is_closed":true},{"id":7,"name":"Waiting"}]})");
    EXPECT_EQ(f.run("list_statuses").json, R"([{"id":1,"name":"New"},{"id":7,"name":"Waiting"}])");
    f.serve("users/current.json?include=memberships", 200,
            R"({"user":{"id":3,"login":"carol","memberships":[)"
            R"({"project":{"id":4,"name":"beta"}},{"project":{"id":1,"name":"Alpha"}},)"
            R"({"project":{"id":2,"name":"alpha"}},{"project":{"id":3,"name":"Beta"}},)"
            R"({"project":{"id":1,"name":"Alpha"}}]}})");
    // Names are sorted without regard to case, and equal names keep the server's order, so "beta"
    // with id 4 stays before "Beta" with id 3. Project 1 appears in two memberships and is listed
    // once.
    EXPECT_EQ(ids_of(parsed(f.run("list_projects"))), (std::vector<std::uint64_t>{1, 2, 4, 3}));
    f.serve("issue_statuses.json", 200, "<html>");
    // rfind with position 0 matches at the start alone, so this tests the beginning of the message
    // and leaves the parser's words open. It also shows that the statuses are asked for again
    // after an earlier success.
    EXPECT_EQ(f.run("list_statuses").json.rfind("\"unexpected response: ", 0), 0u);
}

// ---- marks -----------------------------------------------------------------------------

const std::string assigned_with_comment =
    R"("assigned_to":{"id":3,"name":"Carol"},"journals":[)" + journal(11, 2, "please check") + "]";

// Reads the file at each call, so it shows what is on disk at that moment and not what the tray
// holds in memory.
std::string shared_accepts(const qo_test::TicketFixture& f) {
    return qo_test::read_file(f.dir / "shared" / "accepted.json");
}

TEST(SetAccepted, NotingACommentAndTakingItBack) {
    FakeServerFixture f;
    f.tray().issues[1] = {issue_record(1, assigned_with_comment), 11, 0};
    f.tray().issues[2] = {issue_record(2, R"("assigned_to":{"id":3,"name":"Carol"})"), 0, 0};

    auto detail = parsed(f.run("set_accepted", R"({"id":1,"on":true})"));
    EXPECT_EQ(detail["item"]["id"], 1);
    // The mark stores the id of the comment that was noted, 11, and the same number goes to the
    // shared file.
    EXPECT_EQ(f.tray().issues[1].accepted_journal_id, 11u);
    EXPECT_NE(shared_accepts(f).find(R"("journalId": 11)"), std::string::npos) << shared_accepts(f);
    EXPECT_EQ(f.snapshots(), 1u);

    ASSERT_TRUE(f.run("set_accepted", R"({"id":1,"on":false})").ok);
    EXPECT_EQ(f.tray().issues[1].accepted_journal_id, 0u);
    // Taking the mark back has to remove the ticket from the shared file as well as reset the
    // number in memory.
    EXPECT_EQ(shared_accepts(f).find(R"("issueId": 1)"), std::string::npos) << shared_accepts(f);

    // An assignment is no comment to note; a ticket outside the lists is refused as such.
    const auto saves = f.shell.saves.size();
    // Ticket 2 is assigned to the user but has no journal, so there is nothing to note.
    EXPECT_EQ(f.run("set_accepted", R"({"id":2,"on":true})").json,
              "\"Only a comment or mention can be marked noted\"");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(f.run("set_accepted", R"({"id":2,"on":true})").json,
              "\"Tylko komentarz lub wzmiankę można oznaczyć jako przyjęte\"");
    EXPECT_EQ(f.run("set_accepted", R"({"id":9,"on":true})").json,
              "\"Tego zgłoszenia nie ma już na Twoich listach\"");
    EXPECT_EQ(f.shell.saves.size(), saves);
    // One push for setting the mark and one for taking it back; the three refusals add neither a
    // push nor a save.
    EXPECT_EQ(f.snapshots(), 2u);
}

TEST(SetAccepted, AnUnwritableSharedStoreFailsOnlyTakingTheMarkBack) {
    FakeServerFixture f;
    f.tray().issues[1] = {issue_record(1, assigned_with_comment), 11, 0};
    // A folder in place of the store's file makes every write of it fail.
    std::filesystem::create_directories(f.dir / "shared" / "accepted.json" / "x");
    // Setting the mark succeeds in memory although the shared file can't be written.
    ASSERT_TRUE(f.run("set_accepted", R"({"id":1,"on":true})").ok);
    EXPECT_EQ(f.tray().issues[1].accepted_journal_id, 11u);
    auto back = f.run("set_accepted", R"({"id":1,"on":false})");
    EXPECT_FALSE(back.ok);
    // The failed take-back leaves the mark at 11, so an error here means that nothing was changed
    // in memory.
    EXPECT_EQ(f.tray().issues[1].accepted_journal_id, 11u);
}

TEST(MarkRead, OneTicketOrAllAreSeenSavedAndPushed) {
    FakeServerFixture f;
    f.tray().issues[1] = {issue_record(1, assigned_with_comment), 0, 0};
    f.tray().issues[2] = {issue_record(2, fmt::format(R"("journals":[{}])", journal(30, 2, "x"))),
                          0, 0};
    f.tray().issues[3] = {issue_record(3), 0, 0};

    ASSERT_TRUE(f.run("mark_read", R"({"id":77})").ok);  // unknown: saved and pushed all the same
    EXPECT_EQ(f.shell.saves.size(), 1u);
    EXPECT_EQ(f.snapshots(), 1u);
    ASSERT_TRUE(f.run("mark_read", R"({"id":1})").ok);
    // Marking one ticket moves its seen mark to its newest journal and leaves the others alone.
    EXPECT_EQ(f.tray().issues[1].last_seen_journal_id, 11u);
    EXPECT_EQ(f.tray().issues[2].last_seen_journal_id, 0u);
    ASSERT_TRUE(f.run("mark_all_read").ok);
    EXPECT_EQ(f.tray().issues[2].last_seen_journal_id, 30u);
    // A ticket without journals has nothing to see, so its mark stays at 0.
    EXPECT_EQ(f.tray().issues[3].last_seen_journal_id, 0u);
    // Three commands make three saves: mark_all_read writes once for the whole set and not once
    // for each ticket.
    EXPECT_EQ(f.shell.saves.size(), 3u);
    EXPECT_EQ(f.snapshots(), 3u);
}

TEST(MarkRead, AMarkThatIsNotSavedIsNotAnsweredAsSaved) {
    FakeServerFixture f;
    f.tray().issues[1] = {issue_record(1, assigned_with_comment), 0, 0};
    // Stands in for the real save and fails as a folder without write permission would. The error
    // carries the path of the temporary file, but the user has to be told store.json, the name
    // without the .tmp ending.
    f.shell.app.save_store = [](const std::filesystem::path& path, const state::StoreData&) {
        return qo_core::store::FsStatus{qo_core::Err{qo_core::store::fs_error_from_errno(
            EACCES, path.parent_path() / "store.json.tmp", "writing")}};
    };
    for (auto [name, args] : {std::pair{"mark_read", R"({"id":1})"},
                              {"mark_all_read", "{}"},
                              {"open_issue", R"({"id":1})"},
                              {"set_accepted", R"({"id":1,"on":true})"}}) {
        SCOPED_TRACE(name);
        auto r = f.run(name, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.json, R"("Couldn't save store.json: permission denied")");
    }
    // Memory keeps what the user did.
    EXPECT_EQ(f.tray().issues[1].last_seen_journal_id, 11u);
}

TEST(SetPinned, ReplacesTheSetAndWakesThePollOnlyForUnmirroredTickets) {
    FakeServerFixture f;
    f.tray().issues[1] = {issue_record(1), 0, 0};
    f.tray().issues[2] = {issue_record(2), 0, 0};
    ASSERT_TRUE(f.run("set_pinned", R"({"ids":[2,1,2]})").ok);
    // The ids become a set: the order and the repeated 2 are lost. Both tickets are mirrored, so
    // there is nothing for the poll loop to fetch.
    EXPECT_EQ(f.state().pinned, (std::set<std::uint64_t>{1, 2}));
    EXPECT_FALSE(f.state().poll_wake->pending());
    ASSERT_TRUE(f.run("set_pinned", R"({"ids":[1,9]})").ok);
    // The new list replaces the old one, so 2 is no longer pinned. Ticket 9 is not mirrored, and
    // that alone causes the wake-up.
    EXPECT_EQ(f.state().pinned, (std::set<std::uint64_t>{1, 9}));
    // try_take uses up the request, so the check after the empty list shows that clearing the pins
    // makes no new one.
    EXPECT_TRUE(f.state().poll_wake->try_take());
    ASSERT_TRUE(f.run("set_pinned", R"({"ids":[]})").ok);
    EXPECT_TRUE(f.state().pinned.empty());
    EXPECT_FALSE(f.state().poll_wake->pending());
}

}  // namespace
