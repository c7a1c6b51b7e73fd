// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "qo_core/redmine/logins.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_core::logins {
namespace {

using qo_test::FakeTransport;
using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The second half of the result says whether the login was stored. "abc" belongs to user 9, so
// user 7 does not get it, yet the file is written, as the new indentation shows. Ids are in number
// order, 9 before 10, which text order would turn round.
TEST(LoginsStore, UpdateRefusesAnotherUsersLoginAndAlwaysWrites) {
    TempDir dir;
    store_catalogue::StoreAccess access{dir.path()};
    write_file(dir / "logins.json", R"({"9":"abc","10":"x"})");
    auto r = logins_update(access, 7, "abc");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->second);
    EXPECT_EQ(read_file(dir / "logins.json"), "{\n  \"9\": \"abc\",\n  \"10\": \"x\"\n}");
    // "Abc" and "abc" count as different logins. Saving twice succeeds, since a user's own login
    // is no conflict.
    EXPECT_TRUE(save_login(access, 7, "Abc").value());
    EXPECT_TRUE(save_login(access, 7, "Abc").value());
    EXPECT_EQ(load_logins(access), (LoginsFile{{7, "Abc"}, {9, "abc"}, {10, "x"}}));
    // One bad key makes the whole file load as empty; good entries are not picked out of it.
    write_file(dir / "logins.json", R"({"x":"a"})");
    EXPECT_TRUE(load_logins(access).empty());
}

TEST(LoginsStore, KeysAreDecimalIdsAndNothingElse) {
    // A key given twice is allowed here and the last one wins, and 0 is a valid id.
    EXPECT_EQ(logins_from_json(R"({"12":"a","0":"z","12":"b"})").value(),
              (LoginsFile{{0, "z"}, {12, "b"}}));
    // One spelling per id is accepted, so signs, leading zeros, spaces, fractions and exponents
    // are refused. The last key is one more than the largest u64.
    for (const char* key : {"012", "00", "-12", "+12", "12.0", "1e1", "12 ", " 12", "", "x",
                            "18446744073709551616"}) {
        const std::string text = std::string(R"({")") + key + R"(":"a"})";
        auto r = logins_from_json(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_NE(r.error().message.find("expected u64"), std::string::npos) << r.error().message;
    }
}

TEST(LoginsStore, PeopleWinOverStoredLogins) {
    TempDir dir;
    store_catalogue::StoreAccess access{dir.path()};
    write_file(dir / "logins.json", R"({"1":"old","2":"b"})");
    write_file(dir / "people.json",
               R"([{"id":1,"login":"new","name":"N"},{"id":3,"login":"c","name":"C"}])");
    // User 1 is in both files and gets the login from `people.json`; users 2 and 3 come from one
    // file each.
    EXPECT_EQ(load_logins_and_people(access), (LoginsFile{{1, "new"}, {2, "b"}, {3, "c"}}));
}

// A fresh store, a scripted server and the login state, for one test. Members are built in the
// order they are declared, so `dir` must stay before `access` and `transport` before `client`.
struct Resolver {
    TempDir dir;
    store_catalogue::StoreAccess access{dir.path()};
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    qo_client::ClientPtr client = qo_client::build_client_default("http://srv", "k", transport);
    LoginState state;

    // A failed request fails the test here and then looks like "no login". A test that expects a
    // failure has to call resolve_login itself, as FailuresOfTheTwoRequests does.
    std::optional<std::string> resolve(std::uint64_t id) {
        auto [uid, r] = resolve_login(*client, access, id, state);
        EXPECT_EQ(uid, id);
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    // Sets the answer about the signed-in user. Its login and mail together decide whether logins
    // on this server follow the mail address.
    void me(const std::string& login, const std::string& mail) {
        transport->reply(
            "http://srv/users/current.json", 200,
            R"({"user":{"id":1,"login":")" + login + R"(","mail":")" + mail + R"("}})");
    }
    /// The user's answer: `members` inside the user object, after the id.
    void user(std::uint64_t id, const std::string& members) {
        transport->reply("http://srv/users/" + std::to_string(id) + ".json", 200,
                         R"({"user":{"id":)" + std::to_string(id) + members + "}}");
    }
    /// An answer that shows the mail and leaves the login out.
    void mail_of(std::uint64_t id, const std::string& mail) {
        user(id, R"(,"mail":")" + mail + R"(")");
    }
};

TEST(ResolveLogin, FromTheStoreWithoutRequests) {
    Resolver r;
    // User 6 has "dup" in one file and user 8 has it in the other, so it is not given to 6.
    write_file(r.dir / "logins.json", R"({"5":"eve","6":"dup"})");
    write_file(r.dir / "people.json", R"([{"id":8,"login":"dup","name":"D"}])");
    // User 5 is marked as having no login, but a stored login comes before the mark, and the mark
    // itself stays.
    r.state.add_no_login(5);
    EXPECT_EQ(r.resolve(5), "eve");
    EXPECT_EQ(r.resolve(6), std::nullopt);
    EXPECT_TRUE(r.transport->requests().empty());
    EXPECT_EQ(r.state.no_login_copy(), (std::set<std::uint64_t>{5}));
}

TEST(ResolveLogin, FromTheMailWhenLoginsAreMailLocalParts) {
    Resolver r;
    // The login equals the part before the "@" apart from case, and that turns the mail rule on.
    r.me("Carol", "carol@example.net");
    r.mail_of(2, "  Bob.B@Example.net");
    r.mail_of(3, "@nobody");
    r.mail_of(4, "a+b@x");
    r.mail_of(5, "");
    // The mail is trimmed, cut at the "@" and lower-cased, and the login found is stored at once.
    EXPECT_EQ(r.resolve(2), "bob.b");
    EXPECT_EQ(r.state.mail_logins(), true);
    EXPECT_EQ(load_logins(r.access), (LoginsFile{{2, "bob.b"}}));
    // An empty local part, one with a plus sign and an empty mail give no login. The ids are
    // remembered, so asking again costs no request.
    for (std::uint64_t id : {3, 4, 5}) EXPECT_EQ(r.resolve(id), std::nullopt) << id;
    EXPECT_EQ(r.state.no_login_copy(), (std::set<std::uint64_t>{3, 4, 5}));
    auto before = r.transport->requests().size();
    EXPECT_EQ(r.resolve(3), std::nullopt);
    EXPECT_EQ(r.transport->requests().size(), before);
    clear_logins_cache(r.state);
    EXPECT_EQ(r.resolve(3), std::nullopt);
    // Clearing the cache forgets the refused ids, so the user is asked for once more. What is
    // known about the mail rule is kept, so the signed-in user is not.
    EXPECT_EQ(r.transport->requests().size(), before + 1);
    EXPECT_EQ(r.state.mail_logins(), true);
}

TEST(ResolveLogin, TheServersLoginComesFirstAndIsCheckedAsAMailsWouldBe) {
    struct Row {
        const char* members;  // of the user's answer
        std::optional<std::string> login;
    };
    // A login that is null or empty counts as not given and leads to the mail rule. One that is
    // given but cannot be used, like "a b", does not, even though the mail would yield "ab". The
    // case of a given login is kept, while one made from a mail is lower-cased.
    const Row rows[] = {
        // A hidden mail: the login alone.
        {R"(,"login":"carol")", "carol"},
        // Kept as the server writes it, whatever the mail says.
        {R"(,"login":"Bob.B","mail":"robert@example.net")", "Bob.B"},
        // No login given: the mail rule.
        {R"(,"login":null,"mail":"dan@example.net")", "dan"},
        {R"(,"login":"","mail":"Eve@example.net")", "eve"},
        {R"(,"login":"a b","mail":"ab@example.net")", std::nullopt},
        // Another person of the team has it.
        {R"(,"login":"taken")", std::nullopt},
    };
    Resolver r;
    write_file(r.dir / "people.json", R"([{"id":99,"login":"taken","name":"T"}])");
    r.me("me", "me@example.net");
    std::set<std::uint64_t> refused;
    LoginsFile stored;
    std::uint64_t id = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.members);
        // The id is raised before use, so the rows are users 11 to 16.
        r.user(++id, row.members);
        EXPECT_EQ(r.resolve(id), row.login);
        if (row.login) {
            stored[id] = *row.login;
        } else {
            refused.insert(id);
        }
    }
    // Refused logins must not reach the file; those users are found in the state alone.
    EXPECT_EQ(load_logins(r.access), stored);
    EXPECT_EQ(r.state.no_login_copy(), refused);
    // The signed-in user was read once, for the first answer without a login.
    auto urls = r.transport->urls();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://srv/users/current.json"), 1);
    // Users 11 and 12 come with a login. User 13 is the first without one, so its request is
    // followed by the one for the signed-in user.
    EXPECT_EQ(urls.at(2), "http://srv/users/13.json");
    EXPECT_EQ(urls.at(3), "http://srv/users/current.json");
}

TEST(ResolveLogin, WhereLoginsAreNotMailLocalPartsOnlyTheServersLoginCounts) {
    Resolver r;
    // A blank mail cannot match the login, so the mail rule is off and user 2 gets nothing despite
    // having a mail.
    r.me("carol", "  ");
    r.mail_of(2, "bob@example.net");
    r.user(3, R"(,"login":"ann","mail":"x@example.net")");
    EXPECT_EQ(r.resolve(2), std::nullopt);
    EXPECT_EQ(r.state.mail_logins(), false);
    EXPECT_EQ(r.transport->urls(), (std::vector<std::string>{"http://srv/users/2.json",
                                                             "http://srv/users/current.json"}));
    EXPECT_EQ(r.resolve(3), "ann");
    // The one without a login is not asked for again.
    EXPECT_EQ(r.resolve(2), std::nullopt);
    // Users 2 and 3 and the signed-in user make three requests; the second question about user 2
    // adds none.
    EXPECT_EQ(r.transport->requests().size(), 3u);
}

TEST(ResolveLogin, FailuresOfTheTwoRequests) {
    Resolver r;
    // When the signed-in user cannot be read, the result is "no login" without an error. The mail
    // rule stays undecided, and user 2 must not be marked, since nothing is known yet.
    r.transport->reply("http://srv/users/current.json", 500, "");
    r.mail_of(2, "bob@x");
    EXPECT_EQ(r.resolve(2), std::nullopt);
    EXPECT_EQ(r.state.mail_logins(), std::nullopt);
    r.me("carol", "carol@x");
    // No answer was set up for user 3, so this request fails, and unlike the failure above that
    // reaches the caller.
    auto [id, res] = resolve_login(*r.client, r.access, 3, r.state);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), qo_client::ClientError::not_found());
    EXPECT_TRUE(r.state.no_login_copy().empty());
    // With the signed-in user readable, the same id now resolves, which shows that the earlier
    // failure was not remembered.
    EXPECT_EQ(r.resolve(2), "bob");
}

TEST(NoteIssuePeople, NamesAndSprint) {
    // A stand-alone type with just these three members is enough for note_issue_people.
    struct Lookups {
        std::map<std::uint64_t, std::string> users;
        std::set<std::uint64_t> issue_people;
        std::map<std::uint64_t, std::string> sprints;
    } lookups;
    records::Issue issue;
    issue.author = {1, "Ann"};
    // User 1 is named twice, as author and in the second journal. The journal's name replaces the
    // author's.
    issue.journals = {records::Journal{}, records::Journal{}};
    issue.journals[0].user = {2, "Bob"};
    issue.journals[1].user = {1, "Ann B."};
    // A sprint without a name is not noted, so no empty name gets into the lookup.
    issue.easy_sprint = records::Sprint{4, "", std::nullopt};
    note_issue_people(lookups, issue);
    EXPECT_EQ(lookups.users, (std::map<std::uint64_t, std::string>{{1, "Ann B."}, {2, "Bob"}}));
    EXPECT_TRUE(lookups.issue_people.empty());
    EXPECT_TRUE(lookups.sprints.empty());
    issue.assigned_to = records::Named{3, "Cy"};
    issue.easy_sprint->name = "S4";
    // The second call adds to the same lookups. The assignee now goes into `issue_people`, which
    // author and journal users did not, and the sprint is noted once it has a name.
    note_issue_people(lookups, issue);
    EXPECT_EQ(lookups.issue_people, (std::set<std::uint64_t>{3}));
    EXPECT_EQ(lookups.sprints.at(4), "S4");
}

}  // namespace
}  // namespace qo_core::logins
