// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/editing_fixture.h"
#include "app/shell_fixture.h"
#include "qo_tray_lib/editing/create.h"
#include "qo_tray_lib/editing/update_options.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::options {

using qo_test::FakeTransport;

namespace {

// The name is made from the id, "U5" for 5, so an expected text shows which journal a person came
// from.
records::Journal journal(std::uint64_t id, std::uint64_t user, std::optional<std::string> notes,
                         std::vector<records::Detail> details = {}) {
    records::Journal j;
    j.id = id;
    j.user = {user, fmt::format("U{}", user)};
    j.notes = std::move(notes);
    j.details = std::move(details);
    return j;
}

// The new value is a fixed 9 that none of the expected lists contains, so a suggestion taken from
// the new side instead of the old one would show at once.
records::Detail was_assigned(std::string old_value) {
    return {"attr", "assigned_to_id", std::move(old_value), std::string("9")};
}

std::vector<std::uint64_t> ids_of(const std::vector<Suggestion>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& s : list) out.push_back(s.first);
    return out;
}

}  // namespace

TEST(SuggestedAssignees, AuthorFormerAssigneesCommentersThenTheUser) {
    constexpr std::uint64_t me = 3;
    records::Issue own;
    // The user is also the author, yet is listed once, and as "you": the user's own entry replaces
    // the author's.
    own.author = {me, "Me"};
    EXPECT_EQ(suggested_assignee_reasons(own, me), (std::vector<Suggestion>{{me, "you"}}));

    // Seven commenters: the author and the four newest remain.
    records::Issue busy;
    busy.author = {10, "A"};
    // The commenters are 21 to 27, oldest first. The newest four are taken from the end, 27 down
    // to 24, so with the author in front and the user at the end the list has six people.
    for (std::uint64_t j = 1; j <= 7; ++j) busy.journals.push_back(journal(j, 20 + j, "hi"));
    EXPECT_EQ(ids_of(suggested_assignee_reasons(busy, me)),
              (std::vector<std::uint64_t>{10, 27, 26, 25, 24, me}));

    // A former assignee who also commented is listed once, as former assignee; the user and
    // blank notes never count.
    records::Issue moved;
    moved.author = {10, "A"};
    // Person 11 comments first and appears as the old assignee in the second journal, and the
    // latter reason wins. 12 wrote only white space and drops out. The old assignee in the third
    // journal is the user, who is not listed as a former assignee, while its writer 13 counts as a
    // commenter.
    moved.journals = {journal(1, 11, "first"), journal(2, 12, " \n ", {was_assigned("11")}),
                      journal(3, 13, "x", {was_assigned(std::to_string(me))})};
    EXPECT_EQ(suggested_assignee_reasons(moved, me),
              (std::vector<Suggestion>{
                  {10, "author"}, {11, "was assignee"}, {13, "commented"}, {me, "you"}}));
}

TEST(SuggestedAssignees, OldValueIsAPlainDecimalNumber) {
    // A leading plus is accepted, a minus is not, and a sign without digits is no number. The last
    // text is 2 to the power of 64, one more than an unsigned 64-bit id can hold, and must be
    // refused instead of wrapping round to 0.
    const std::pair<const char*, bool> cases[] = {
        {"+42", true}, {"42", true}, {"4x2", false}, {"", false},
        {"-", false},  {"+", false}, {"-42", false}, {"18446744073709551616", false}};
    for (const auto& [text, counts] : cases) {
        std::vector<Suggestion> list;
        suggest_previous_assignee(3, list, was_assigned(text));
        EXPECT_EQ(list.size(), counts ? 1u : 0u) << text;
        if (counts) {
            EXPECT_EQ(list[0], (Suggestion{42, "was assignee"})) << text;
        }
    }
    std::vector<Suggestion> list;
    // Another attribute's old value may look just like a person's id. Only changes of
    // assigned_to_id may yield a suggestion, so this 42 is ignored.
    suggest_previous_assignee(3, list, {"attr", "status_id", std::string("42"), std::nullopt});
    EXPECT_TRUE(list.empty());
}

namespace {

// Three different numbers, so the keys checked below show which ids they are built from:
// "next:12:3" uses the first two, "owner:12:4" the first and the last.
constexpr std::uint64_t P = 12, S = 3, T = 4;

records::Issue ticket_in(std::uint64_t status = S, bool assigned = false) {
    records::Issue i;
    i.id = 7;
    i.project = {P, "P"};
    i.tracker = {T, "Bug"};
    i.status = {status, "S"};
    if (assigned) i.assigned_to = records::Named{8, "Ann"};
    return i;
}

// Builds an index with statistics for one project and status only, the pair that ticket_in() uses
// by default. The counts are keyed by the next status, and the handoffs by that status and then by
// the person.
state::IssueIndex moves(state::Counts next, std::map<std::uint64_t, state::Counts> handoffs = {}) {
    state::IssueIndex index;
    state::StayStats stay;
    stay.next_statuses = std::move(next);
    stay.handoffs = std::move(handoffs);
    index.stays[{P, S}] = stay;
    return index;
}

using Tallies = std::vector<qo_core::signals::SignalTally>;

}  // namespace

TEST(LearnedPicks, UsualNextStatusNeedsAClearWinner) {
    struct Case {
        state::Counts next;
        std::optional<UsualPick> want;
    } cases[] = {
        {{{5, 7}}, std::nullopt},          // fewer than 8 moves
        {{{5, 4}, {6, 4}}, std::nullopt},  // a tie
        {{{5, 4}, {6, 3}, {7, 1}}, UsualPick{5, 4, 8, "next:12:3"}},
        {{{5, 4}, {6, 2}, {7, 2}, {8, 1}}, std::nullopt},  // 4 of 9 is less than half
    };
    for (const auto& c : cases) {
        // The pick holds the status, its count, the total and the key: 4 of 8 moves went to status
        // 5, exactly half, which is enough. The same 4 out of 9 is not.
        EXPECT_EQ(learned_lookup(moves(c.next), ticket_in(), {}, {}).next, c.want)
            << c.next[0].second;
    }
}

TEST(LearnedPicks, MutesAndTheUsersReactionsHoldPicksBack) {
    // Six of eight moves go to status 5, a clear winner by the counts. What changes in the next
    // three checks therefore comes from the tallies.
    const auto index = moves({{5, 6}, {6, 2}});
    // A tally of 0 and 3 under the pick's own key holds it back. A 1 in the first place is enough
    // to keep it, and a tally under a different key has no effect, however high.
    EXPECT_FALSE(learned_lookup(index, ticket_in(), {}, Tallies{{"next:12:3", 0, 3}}).next);
    EXPECT_TRUE(learned_lookup(index, ticket_in(), {}, Tallies{{"next:12:3", 1, 3}}).next);
    EXPECT_TRUE(learned_lookup(index, ticket_in(), {}, Tallies{{"other", 0, 9}}).next);

    // Muting the owner leaves the next status and the receivers alone.
    auto full = moves({{5, 8}}, {{5, {{21, 5}}}});
    full.first_assignees[{P, T}] = {{30, 8}};
    const auto picks = learned_lookup(full, ticket_in(), {"owner:12:4"}, {});
    EXPECT_FALSE(picks.owner);
    EXPECT_TRUE(picks.next);
    EXPECT_EQ(picks.receivers.size(), 1u);
    EXPECT_EQ(learned_lookup(full, ticket_in(), {}, {}).owner, (UsualPick{30, 8, 8, "owner:12:4"}));
    // A ticket with an assignee gets no usual owner.
    EXPECT_FALSE(learned_lookup(full, ticket_in(S, true), {}, {}).owner);
}

// "moved" is how often tickets went to status 5 and "handed" how often each person then got them.
// The top person needs at least half of the moves: 4 of 8 passes, 4 of 10 doesn't. A runner-up is
// named from 2 handovers on, so a single one is left out.
TEST(LearnedPicks, ReceiversOfAMove) {
    struct Case {
        std::uint64_t moved;
        state::Counts handed;
        std::optional<UsualReceiver> want;
    } cases[] = {
        {9, {{1, 5}, {2, 2}}, UsualReceiver{{1, 5, 9}, "receiver:12:3:5", PickCount{2, 2, 9}}},
        {9, {{1, 5}, {2, 1}}, UsualReceiver{{1, 5, 9}, "receiver:12:3:5", std::nullopt}},
        {10, {{1, 4}}, std::nullopt},  // handed over 4 times out of 10
        {8, {{1, 4}}, UsualReceiver{{1, 4, 8}, "receiver:12:3:5", std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto index = moves({{5, c.moved}}, {{5, c.handed}});
        // The first argument lists the statuses to look up, and the result is a map by status. A
        // status without a usual receiver has no entry at all, which is why the refused case
        // expects an empty map.
        const auto got = build_receivers({5}, P, S, index, {}, {});
        if (!c.want) {
            EXPECT_TRUE(got.empty()) << c.moved;
        } else {
            ASSERT_EQ(got.size(), 1u) << c.moved;
            EXPECT_EQ(got.at(5), *c.want) << c.moved;
        }
    }
    // The counts 5 of 9 would qualify, as in the first case above. Only the muted key, made of the
    // project, the old status and the new one, removes the entry.
    EXPECT_TRUE(
        build_receivers({5}, P, S, moves({{5, 9}}, {{5, {{1, 5}}}}), {"receiver:12:3:5"}, {})
            .empty());
}

TEST(LearnedPicks, UsualOwnerComesFirstWhenAMember) {
    UpdateOptions o;
    o.members = {{10, "Author"}, {11, "Bea"}};
    // Person 10 is in the list twice. Making 10 the usual owner removes both entries and puts one
    // in front, which leaves two people in all.
    o.suggested = {{10, "Author", "author", std::nullopt},
                   {11, "Bea", "commented", std::nullopt},
                   {10, "Author", "commented", std::nullopt}};
    LearnedPicks picks;
    picks.owner = UsualPick{10, 8, 9, "owner:1:1"};
    picks.next = UsualPick{5, 4, 8, "next:1:1"};
    add_usual_owner(o, picks);
    ASSERT_EQ(o.suggested.size(), 2u);
    EXPECT_EQ(o.suggested[0], (SuggestedPerson{10, "Author", "usual owner", picks.owner}));
    EXPECT_EQ(o.suggested[1].id, 11u);
    EXPECT_EQ(o.usual_next, picks.next);

    // This one has no members, so the owner 99 can't be offered and the suggestions stay as they
    // were. The usual next status doesn't depend on membership and is still taken over.
    UpdateOptions stranger;
    stranger.suggested = {{11, "Bea", "commented", std::nullopt}};
    picks.owner->id = 99;
    add_usual_owner(stranger, picks);
    EXPECT_EQ(stranger.suggested.size(), 1u);
    EXPECT_EQ(stranger.usual_next, picks.next);
}

namespace {

state::IssueRecord mirrored(std::uint64_t id, std::uint64_t project,
                            std::optional<records::Sprint> sprint,
                            std::optional<double> points = std::nullopt) {
    state::IssueRecord r;
    r.issue.id = id;
    r.issue.project = {project, "P"};
    r.issue.easy_sprint = std::move(sprint);
    r.issue.easy_story_points = points;
    return r;
}

// Reads through the optional, so it may be called only when the sprints are set. The last part of
// the next test, where they are unset, checks the optional itself instead.
std::vector<std::uint64_t> sprint_ids(const UpdateOptions& o) {
    std::vector<std::uint64_t> out;
    for (const auto& s : *o.sprints) out.push_back(s.id);
    return out;
}

}  // namespace

TEST(SprintPointChoices, UpcomingSprintsFirstEndedLast) {
    // A fixed day, so that 2026-03-09 has ended while 2026-03-10, the day itself, still counts as
    // upcoming.
    const records::Date today = date::year{2026} / 3 / 10;
    // Tickets 1 and 2 name the same sprint differently. The map runs by ascending ticket id, so
    // the name "Seven" of ticket 1 stays. Ticket 7 belongs to project 2, and neither its sprint
    // nor its 40 points may appear among project 1's choices.
    std::map<std::uint64_t, state::IssueRecord> issues;
    issues[1] = mirrored(1, 1, records::Sprint{7, "Seven", std::string("2026-03-09")});
    issues[2] = mirrored(2, 1, records::Sprint{7, "Other name", std::string("2026-03-09")});
    issues[3] = mirrored(3, 1, records::Sprint{8, "Today", std::string("2026-03-10")});
    issues[4] = mirrored(4, 1, records::Sprint{9, "Tomorrow", std::string("2026-03-11")});
    issues[5] = mirrored(5, 1, records::Sprint{4, "Undated", std::nullopt}, 4.5);
    issues[6] = mirrored(6, 1, records::Sprint{3, "Bad date", std::string("soon")}, 5);
    issues[7] = mirrored(7, 2, records::Sprint{1, "Elsewhere", std::nullopt}, 40);
    UpdateOptions o;
    sprint_point_choices(o, issues, 1, today);
    // First the sprints from today on by date, 8 and 9, then those without a readable date, 3 and
    // 4, and the ended 7 last. The date "soon" is treated like none instead of dropping the
    // sprint.
    EXPECT_EQ(sprint_ids(o), (std::vector<std::uint64_t>{8, 9, 3, 4, 7}));
    EXPECT_EQ(o.sprints->back().name, "Seven");  // from the lower ticket id
    // The seven standard values plus those in use in the project: 4.5 is sorted in, while the 5 of
    // ticket 6 is there already and isn't repeated.
    EXPECT_EQ(*o.story_points, (std::vector<double>{1, 2, 3, 4.5, 5, 8, 13, 21}));

    UpdateOptions other;
    // Project 3 has no tickets, but others show that the server knows sprints and points. The
    // choices are therefore offered, with an empty sprint list and just the seven standard values.
    sprint_point_choices(other, issues, 3, today);
    EXPECT_TRUE(other.sprints->empty());
    EXPECT_EQ(other.story_points->size(), 7u);

    // With no sprint or points on any ticket, both choices stay unset, and the JSON leaves the key
    // out. An empty list, as in the case before, would mean that the field exists.
    std::map<std::uint64_t, state::IssueRecord> plain;
    plain[1] = mirrored(1, 1, std::nullopt);
    UpdateOptions none;
    sprint_point_choices(none, plain, 1, today);
    EXPECT_FALSE(none.sprints);
    EXPECT_FALSE(none.story_points);
    EXPECT_EQ(update_options_json(none).find("sprints"), std::string::npos);
}

TEST(UpdateOptionsJson, PrioritiesFollowTheServersOrder) {
    const std::map<std::uint64_t, std::string> names{{1, "Low"}, {2, "Normal"}, {3, "High"}};
    auto names_of = [](const std::vector<records::Named>& list) {
        std::vector<std::string> out;
        for (const auto& n : list) out.push_back(n.name);
        return out;
    };
    // The ids the server listed come first in its order, 3 then 1. Normal, which it did not list,
    // is added at the end and not lost. Without a server order the ids decide.
    EXPECT_EQ(names_of(ordered_priorities(names, {3, 1})),
              (std::vector<std::string>{"High", "Low", "Normal"}));
    EXPECT_EQ(names_of(ordered_priorities(names, {})),
              (std::vector<std::string>{"Low", "Normal", "High"}));
}

// ---- the commands against a fake server --------------------------------------------------

namespace {

/// Ticket #7 of project 1 by U2, with a commenter U5 who is no member.
struct Server {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    qo_core::qo_client::ClientPtr client =
        qo_core::qo_client::build_client_default("http://fake", "key", transport);
    // Checked before the normal routes, so a test can break one request and leave the others
    // working. The first prefix in the map's order that fits decides.
    std::map<std::string, int> failing;  ///< path prefix → status
    // "beta" comes first and twice, so the expected project list proves that the command both
    // sorts by name and drops repeats.
    std::string memberships =
        R"([{"project":{"id":2,"name":"beta"}},{"project":{"id":1,"name":"Alpha"}},)"
        R"({"project":{"id":2,"name":"beta"}}])";

    Server() {
        transport->handler([this](const FakeTransport::Request& r) { return answer(r); });
    }
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& u : transport->urls()) n += u.substr(12).rfind(prefix, 0) == 0;
        return n;
    }

private:
    FakeTransport::Result ok(int status, std::string body) {
        return FakeTransport::Response{static_cast<std::uint16_t>(status), {}, std::move(body)};
    }
    FakeTransport::Result answer(const FakeTransport::Request& r) {
        const std::string path = r.url.substr(12);
        for (const auto& [prefix, status] : failing)
            if (path.rfind(prefix, 0) == 0) return ok(status, "{}");
        if (path == "issues/7.json?include=allowed_statuses") {
            return ok(
                200,
                R"({"issue":{"id":7,"allowed_statuses":[{"id":1,"name":"New"},{"id":2,"name":"Doing"}]}})");
        }
        if (path.rfind("projects/1/memberships.json", 0) == 0) {
            // The members come out of order and include a group. The expected lists hold Bob
            // before zoe and no entry 9, because only users can be offered as members.
            return ok(
                200,
                R"({"memberships":[{"user":{"id":4,"name":"zoe"}},{"user":{"id":2,"name":"Bob"}},)"
                R"({"group":{"id":9,"name":"G"}}],"total_count":3})");
        }
        if (path == "users/current.json?include=memberships") {
            return ok(200, R"({"user":{"id":3,"login":"me","memberships":)" + memberships + "}}");
        }
        if (path == "trackers.json") {
            // Only tracker 1 is described here, while the project below also has tracker 6. That
            // one is expected with an empty list of fields.
            return ok(
                200,
                R"({"trackers":[{"id":1,"name":"Bug","enabled_standard_fields":["assigned_to_id","description"]}]})");
        }
        if (path == "projects/1.json?include=trackers,issue_categories") {
            return ok(200, R"({"project":{"id":1,"name":"Alpha","identifier":"alpha",)"
                           R"("trackers":[{"id":1,"name":"Bug"},{"id":6,"name":"Task"}]}})");
        }
        return ok(404, "");
    }
};

struct OptionsTest : ::testing::Test {
    qo_test::TempDir dir;
    qo_test::ShellFixture f;
    Server server;
    OptionsEnv env;
    create::CreateEnv create_env;

    void SetUp() override {
        state::StoreData data = state::store_data_default();
        data.me = records::Me{3, "me", "Me Self"};
        data.lookups.priorities = {{1, "Low"}, {2, "Normal"}};
        records::Issue i;
        i.id = 7;
        i.project = {1, "Alpha"};
        i.tracker = {1, "Bug"};
        i.status = {1, "New"};
        i.priority = {2, "Normal"};
        i.author = {2, "Bob"};
        // Person 5 has commented but is missing from the memberships, which sets those who can be
        // mentioned apart from those who can be assigned.
        i.journals = {journal(1, 5, "hello")};
        data.issues[7] = state::IssueRecord{i, 0, 0};
        f.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir / "shared", data));
        auto client = [this]() -> qo_core::Result<qo_core::qo_client::ClientPtr, std::string> {
            return server.client;
        };
        env.client = client;
        // A fixed day, so that results depending on the date don't change with the day of the test
        // run.
        env.today = [] { return records::Date(date::year{2026} / 3 / 10); };
        create_env.client = client;
    }
    std::string options(std::uint64_t id) {
        auto r = update_options_run(f.app, id, env);
        return r.ok() ? update_options_json(r.value()) : r.error().json;
    }
    // The moment is passed in and decides the age of the caches, so a test can step past their
    // lifetime without waiting. Calls that leave it out all happen at the same instant.
    std::string new_ticket(std::optional<std::uint64_t> project,
                           form_caches::Moment now = form_caches::Moment{}) {
        auto r = create::new_ticket_options_run(f.app, project, create_env, now);
        return r.ok() ? create::new_ticket_options_json(r.value()) : r.error().json;
    }
};

}  // namespace

TEST_F(OptionsTest, UpdateOptionsOfAMirroredTicket) {
    // U5 commented without being a member and so is found under the mentions but not the
    // suggestions. The user 3 isn't a member either, yet is still suggested as "you".
    EXPECT_EQ(
        options(7),
        R"({"statuses":[{"id":1,"name":"New"},{"id":2,"name":"Doing"}],"statusId":1,)"
        R"("assigneeId":null,"members":[{"id":2,"name":"Bob"},{"id":4,"name":"zoe"}],)"
        R"("suggested":[{"id":2,"name":"Bob","why":"author"},{"id":3,"name":"Me Self","why":"you"}],)"
        R"("priorities":[{"id":1,"name":"Low"},{"id":2,"name":"Normal"}],"priorityId":2,)"
        R"("authorId":2,"mentions":[{"id":2,"login":"","name":"Bob"},{"id":5,"login":"","name":"U5"},)"
        R"({"id":4,"login":"","name":"zoe"}],"tracker":"Bug","usualNext":null,"receivers":{}})");
    // The members come from their cache the second time.
    options(7);
    EXPECT_EQ(server.count("projects/1/memberships.json"), 1u);
}

TEST_F(OptionsTest, UpdateOptionsFailures) {
    // Ticket 8 is not in the mirror. The following two failures, a 404 for the ticket and a client
    // that can't be built, each pass on their own message.
    EXPECT_EQ(options(8), R"("That ticket is no longer in your lists")");
    server.failing["issues/7.json"] = 404;
    EXPECT_EQ(options(7), R"("not found")");
    env.client = []() -> qo_core::Result<qo_core::qo_client::ClientPtr, std::string> {
        return qo_core::Err{std::string("Connect your API key first")};
    };
    EXPECT_EQ(options(7), R"("Connect your API key first")");
}

TEST_F(OptionsTest, NewTicketOptionsWithTheFirstProjectAndItsTrackers) {
    // No project was asked for, so the first of the sorted list is taken: Alpha, although the
    // server names beta first.
    EXPECT_EQ(new_ticket(std::nullopt),
              R"({"projects":[{"id":1,"name":"Alpha"},{"id":2,"name":"beta"}],)"
              R"("project":{"id":1,"name":"Alpha","identifier":"alpha","trackers":[)"
              R"({"id":1,"name":"Bug","fields":["assigned_to_id","description"]},)"
              R"({"id":6,"name":"Task","fields":[]}],)"
              R"("members":[{"id":2,"name":"Bob"},{"id":4,"name":"zoe"}]},"failedProject":null})");
    // Within 600 seconds nothing is read again; the tracker list stays until the server changes.
    const form_caches::Moment later = form_caches::Moment{} + std::chrono::seconds(599);
    new_ticket(1, later);
    EXPECT_EQ(server.count("users/current.json"), 1u);
    EXPECT_EQ(server.count("projects/1.json"), 1u);
    // The limit itself counts as expired: after 599 seconds both lists still come from the cache,
    // after 600 both are read again. The trackers are left out of this and stay at one request.
    new_ticket(1, later + std::chrono::seconds(1));
    EXPECT_EQ(server.count("users/current.json"), 2u);
    EXPECT_EQ(server.count("projects/1.json"), 2u);
    EXPECT_EQ(server.count("trackers.json"), 1u);
    // Clearing the caches is what makes the command ask for the trackers again, even at a moment
    // where their age would not.
    form_caches::create_caches_clear(f.state().create_caches);
    new_ticket(1, later);
    EXPECT_EQ(server.count("trackers.json"), 2u);
}

TEST_F(OptionsTest, NewTicketOptionsOfAProjectTheServerRefuses) {
    server.memberships = "[]";
    EXPECT_EQ(new_ticket(std::nullopt), R"({"projects":[],"project":null,"failedProject":null})");
    // Without projects there is nothing to load details for, so the command stops after the one
    // request for the memberships.
    EXPECT_EQ(server.transport->requests().size(), 1u);
    for (const char* failing : {"projects/5.json", "trackers.json"}) {
        form_caches::create_caches_clear(f.state().create_caches);
        // The first letter picks the status, 403 for the project and 404 for the trackers. Both
        // are refusals that concern project 5 only, so the form still opens and names the project
        // that failed. The caches are cleared each round so that the server is asked again.
        server.failing = {{failing, failing[0] == 'p' ? 403 : 404}};
        EXPECT_EQ(new_ticket(5), R"({"projects":[],"project":null,"failedProject":5})") << failing;
    }
    form_caches::create_caches_clear(f.state().create_caches);
    server.failing = {{"trackers.json", 500}};
    // A server error is no verdict on the project. The whole command fails and passes the status
    // on, and failedProject isn't used.
    EXPECT_NE(new_ticket(1).find("500"), std::string::npos);
    // A failed project list fails the command even with the project's details cached.
    server.failing = {{"users/current.json", 500}};
    EXPECT_NE(new_ticket(1, form_caches::Moment{} + std::chrono::hours(1)).find("500"),
              std::string::npos);
}

TEST_F(OptionsTest, RemoveFileDropsOnlyThatFile) {
    {
        std::lock_guard lock(f.state().staged_mutex);
        ASSERT_TRUE(staged::stage_pasted_file(f.state().staged, "a.txt", "a").ok());
        ASSERT_TRUE(staged::stage_pasted_file(f.state().staged, "b.txt", "b").ok());
    }
    // Removing gives null whether or not the id exists, so a repeated removal is no error. An id
    // of -1 fails earlier, when the argument is read, because ids can't be negative.
    EXPECT_EQ(qo_test::run_editing(f.app, "remove_file", R"({"id":1})").json, "null");
    EXPECT_EQ(qo_test::run_editing(f.app, "remove_file", R"({"id":99})").json, "null");
    EXPECT_EQ(f.state().staged.entries.size(), 1u);
    // The first file got id 1 and the second id 2, so this is b.txt, untouched by both removals.
    EXPECT_TRUE(f.state().staged.entries.contains(2));
    EXPECT_FALSE(qo_test::run_editing(f.app, "remove_file", R"({"id":-1})").ok);
}

}  // namespace qo_tray_lib::options
