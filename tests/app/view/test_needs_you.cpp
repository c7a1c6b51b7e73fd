// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::needs_you {
namespace {

namespace records = qo_core::records;

// Checks when a ticket needs the user's attention and which reason is given. Fixture holds a store
// with the user, statuses and logins; ticket() builds a record from journals, and reason()
// evaluates it against the store as it is at that moment, so a test changes the store first. The
// last tests put records into the store and call the functions that go over all of them, including
// the one that picks out what is new since the last sync. Most cases come in pairs: a journal that
// raises a reason and a later event that ends it.
constexpr std::uint64_t me_id = 5, x_id = 7, y_id = 8, z_id = 9;

records::Detail attr(std::string name, std::optional<std::string> from,
                     std::optional<std::string> to) {
    return {"attr", std::move(name), std::move(from), std::move(to)};
}

// Notes default to an empty string, not to an absent value, so an entry made only of changes still
// has notes without text.
records::Journal journal(std::uint64_t id, std::uint64_t user, std::string notes = "",
                         std::vector<records::Detail> details = {}) {
    records::Journal j;
    j.id = id;
    j.user = {user, user == me_id ? "Me" : fmt::format("User {}", user)};
    j.notes = std::move(notes);
    // The day follows from the id: 0 gives the 1st, 1 the 2nd, 2 the 3rd. Times rise with ids from
    // 0 to 8 only; id 9 wraps back to the 1st.
    j.created_on = fmt::format("2026-12-0{}T10:00:00Z", id % 9 + 1);
    j.details = std::move(details);
    return j;
}

struct Fixture {
    state::StoreData data = state::store_data_default();
    qo_core::mention::PersonMap logins = {{me_id, "me"}, {x_id, "x"}, {y_id, "y"}, {z_id, "z"}};
    records::Me me{me_id, "me", "Me"};

    Fixture() {
        // The user is kept twice: reason() passes `me` itself, while the functions over the whole
        // store get only `data`.
        data.me = me;
        data.lookups.statuses = {{1, "New"}, {2, "In progress"}, {3, "Resolved"}, {4, "Review"}};
        data.lookups.resolved_status_id = 3;
    }

    // Every ticket has id 100 and is created at 09:00 on the 1st, before any time journal() can
    // give. `assignee` is the current one; earlier assignees show only through the journals'
    // changes.
    state::IssueRecord ticket(std::uint64_t author, std::optional<std::uint64_t> assignee,
                              std::uint64_t status, std::vector<records::Journal> journals) {
        state::IssueRecord r;
        r.issue.id = 100;
        r.issue.project = {1, "Web"};
        // A status missing from the lookups gets an empty name, which the watched status test uses
        // with 77.
        auto name = data.lookups.statuses.find(status);
        r.issue.status = {status, name == data.lookups.statuses.end() ? "" : name->second};
        r.issue.author = {author, author == me_id ? "Me" : fmt::format("User {}", author)};
        if (assignee) r.issue.assigned_to = records::Named{*assignee, "Someone"};
        r.issue.created_on = "2026-12-01T09:00:00Z";
        r.issue.journals = std::move(journals);
        return r;
    }

    std::optional<NeedsYou> reason(const state::IssueRecord& r) {
        return needs_you_reasons(r, Context{me, data.settings.roles, data, logins});
    }
};

TEST(NeedsYou, AssignedFromTheStartUntilTheUserWritesOrItMoves) {
    Fixture f;
    // Without journals the assignment counts as made at creation by the author, hence the actor
    // and the time below.
    auto r = f.reason(f.ticket(x_id, me_id, 1, {}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Assigned);
    EXPECT_EQ(r->actor_id, x_id);
    EXPECT_EQ(r->at, "2026-12-01T09:00:00Z");
    EXPECT_EQ(r->text, "User 7 assigned it to you");
    EXPECT_FALSE(f.reason(f.ticket(x_id, me_id, 1, {journal(1, me_id, "ok")})));
    // The change from 5 to 8 takes the ticket from the user to another person, which ends the
    // reason although the user wrote nothing.
    EXPECT_FALSE(f.reason(
        f.ticket(x_id, y_id, 1, {journal(1, x_id, "", {attr("assigned_to_id", "5", "8")})})));
}

TEST(NeedsYou, TheLaterReasonWins) {
    Fixture f;
    // Both journals give a reason by themselves: the first hands the ticket to the user, the
    // second is a comment to its assignee. The later one is reported.
    auto r = f.reason(f.ticket(z_id, me_id, 1,
                               {journal(1, x_id, "", {attr("assigned_to_id", "9", "5")}),
                                journal(2, y_id, "<p>done?</p>")}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Commented);
    EXPECT_EQ(r->actor_id, y_id);
    EXPECT_EQ(r->journal_id, 2u);
}

TEST(NeedsYou, MentionsEndWhenTheOtherMentionedPersonRepliesOrTheUserReacts) {
    Fixture f;
    auto mention = journal(1, x_id, "<p>@me and @z please</p>");
    // Another person is both author and assignee, so the mention is the only possible reason.
    auto r = f.reason(f.ticket(y_id, y_id, 1, {mention}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Mentioned);
    // The comment names two people, and a reply from either one settles it for both.
    EXPECT_FALSE(f.reason(f.ticket(y_id, y_id, 1, {mention, journal(2, z_id, "on it")})));
    auto reacted = mention;
    // A reaction by the user counts as an answer, even without a journal.
    reacted.reacted_by = std::vector<std::uint64_t>{me_id};
    EXPECT_FALSE(f.reason(f.ticket(y_id, y_id, 1, {reacted})));
}

TEST(NeedsYou, ResolvedForTheAuthorUntilReopened) {
    Fixture f;
    // Status 3 is the one the fixture marks as resolved, so 2 to 3 resolves the ticket and 3 to 2
    // reopens it.
    auto resolve = journal(1, x_id, "", {attr("status_id", "2", "3")});
    auto r = f.reason(f.ticket(me_id, x_id, 3, {resolve}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::Resolved);
    EXPECT_EQ(r->text, "User 7 resolved it, confirm or reopen");
    EXPECT_FALSE(f.reason(
        f.ticket(me_id, x_id, 2, {resolve, journal(2, y_id, "", {attr("status_id", "3", "2")})})));
}

TEST(NeedsYou, HelpdeskReactionEndsWithALaterZero) {
    Fixture f;
    auto one = journal(1, x_id, "", {attr("easy_helpdesk_need_reaction", "0", "1")});
    // The user's own first journal ends the reason from the initial assignment, so what remains
    // comes from the helpdesk field.
    auto r = f.reason(f.ticket(x_id, me_id, 2, {journal(0, me_id, "hi"), one}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::NeedsReaction);
    EXPECT_EQ(needs_you_text(r->kind, r->actor, "", true), "Czeka na Twoją reakcję");
    EXPECT_FALSE(f.reason(
        f.ticket(x_id, me_id, 2,
                 {journal(0, me_id, "hi"), one,
                  journal(2, y_id, "", {attr("easy_helpdesk_need_reaction", "1", "0")})})));
}

TEST(NeedsYou, StrangersAndCommentsThatNameOthers) {
    Fixture f;
    // Once the project lists its members, a comment by somebody outside the list gives no reason.
    // Being in issue_people, as set further down, is enough to make the same comment count.
    f.data.lookups.members = {{1, {x_id, me_id}}};
    // Somebody in no member list and never an assignee comments on a ticket assigned to the user.
    EXPECT_FALSE(
        f.reason(f.ticket(x_id, me_id, 2, {journal(0, me_id, "hi"), journal(1, 42, "spam")})));
    f.data.lookups.issue_people = {42};
    EXPECT_TRUE(
        f.reason(f.ticket(x_id, me_id, 2, {journal(0, me_id, "hi"), journal(1, 42, "spam")})));

    // As author but not assignee: a comment that names another known login is not for the user.
    EXPECT_FALSE(f.reason(f.ticket(me_id, y_id, 2, {journal(1, x_id, "<p>@z can you?</p>")})));
    auto plain = f.reason(f.ticket(me_id, y_id, 2, {journal(1, x_id, "<p>looks fine</p>")}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, Kind::Commented);
    // Blank notes, or markup that cleans to nothing, are no text.
    EXPECT_FALSE(f.reason(f.ticket(me_id, y_id, 2, {journal(1, x_id, " \n ")})));
    EXPECT_FALSE(f.reason(f.ticket(me_id, y_id, 2, {journal(1, x_id, "<script>x()</script>")})));
}

TEST(NeedsYou, WatchedStatusNamesAndTexts) {
    Fixture f;
    // Statuses 4 and 77 are watched. Only 4 has a name in the lookups, so the two cases cover the
    // named text and the general one.
    f.data.settings.roles = {{1, 4}, {1, 77}};
    auto r =
        f.reason(f.ticket(x_id, y_id, 4, {journal(1, x_id, "", {attr("status_id", "2", "4")})}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::EnteredStatus);
    EXPECT_EQ(r->text, "Entered Review");
    // The new value carries a plus sign and still matches status 77, as id texts may start with
    // one.
    auto unknown =
        f.reason(f.ticket(x_id, y_id, 77, {journal(1, x_id, "", {attr("status_id", "2", "+77")})}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->text, "Entered a watched status");
    EXPECT_EQ(needs_you_text(Kind::EnteredStatus, "", "Nowy", true), "Nowy status: Nowy");
}

TEST(NeedsYou, IdTextsAndInitialAssignee) {
    EXPECT_EQ(parse_id_text("+12"), 12u);
    EXPECT_EQ(parse_id_text("12"), 12u);
    // The last text is 2 to the power of 64, one more than the type can hold; it has to be
    // refused, not wrapped round to 0. A sign without digits, a minus and surrounding blanks are
    // refused too.
    for (const char* bad : {"", "+", "-", "-1", "1a", " 1", "18446744073709551616"}) {
        EXPECT_FALSE(parse_id_text(std::string_view(bad))) << bad;
    }
    records::Issue t;
    t.assigned_to = records::Named{3, "c"};
    // With no assignee change recorded, the current assignee is taken as the first one.
    EXPECT_EQ(initial_assignee(t), 3u);
    // Listed with the higher id first on purpose: taking the first in the list would give 4, while
    // the lowest id holds the true starting value.
    t.journals = {journal(2, 1, "", {attr("assigned_to_id", "4", "3")}),
                  journal(1, 1, "", {attr("assigned_to_id", "", "4")})};
    EXPECT_EQ(initial_assignee(t), std::nullopt);  // the first journal by id cleared nobody
}

TEST(NeedsYou, AcceptedTicketsNeedNothingUntilANewJournal) {
    Fixture f;
    auto r = f.ticket(x_id, me_id, 2, {journal(1, y_id, "question")});
    // Accepting covers journals up to and including this id, so journal 1 is settled and journal 2
    // raises the need again.
    r.accepted_journal_id = 1;
    f.data.issues[100] = r;
    EXPECT_TRUE(needs_you_ids(f.data, f.logins).empty());
    f.data.issues[100].issue.journals.push_back(journal(2, y_id, "another"));
    EXPECT_EQ(needs_you_ids(f.data, f.logins), std::set<std::uint64_t>{100});
}

TEST(NewNeeds, DigestItemsOnlyForNewsSinceTheLastSync) {
    Fixture f;
    f.data.lookups.priority_order = {1, 2, 3};
    // Each ticket is assigned to the user from the start and has no journals, so its creation time
    // is the time of its reason.
    auto add = [&](std::uint64_t id, std::string at, std::uint64_t priority) {
        auto r = f.ticket(x_id, me_id, 2, {});
        r.issue.id = id;
        r.issue.created_on = at;
        r.issue.priority = {priority, "P"};
        f.data.issues[id] = r;
    };
    add(1, "2026-12-10T10:00:00Z", 1);  // old reason, new to the mirror
    add(2, "2026-12-14T10:00:00Z", 1);  // after the last sync
    add(3, "2026-12-14T10:00:00Z", 3);  // same time, later priority: first
    add(4, "garbled", 2);               // unreadable time: last
    add(5, "2026-12-14T09:00:00Z", 9);  // priority not listed, but earlier
    add(6, "2026-12-14T10:00:00Z", 9);  // not listed: after the listed ones of its time
    add(7, "2026-12-14T11:00:00Z", 1);  // already needed before
    const std::optional<std::string> last_sync = "2026-12-13T00:00:00Z";

    // The arguments after the logins are the tickets already in the mirror, whether this is the
    // first sync, the tickets that needed the user before, and the time of the last sync. The
    // returned set holds all seven, while the items leave out 7, needed before, and 1, whose
    // reason is older than the last sync.
    auto news = collect_new_needs(f.data, f.logins, {}, false, {7}, last_sync);
    EXPECT_EQ(news.needs_you, (std::set<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::uint64_t> order;
    for (const auto& i : news.items) order.push_back(i.issue_id);
    // Earlier reasons come first, so 5 at 09:00 leads. At 10:00 the priority later in the order
    // wins, 3 before 2, then the unlisted one of 6. Ticket 4 still counts as news although its
    // time cannot be read.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 3, 2, 6, 4}));
    EXPECT_EQ(news.items[0].kind, Kind::Assigned);

    // A ticket already in the mirror counts whatever the reason's age.
    EXPECT_EQ(
        collect_new_needs(f.data, f.logins, {1}, false, {2, 3, 4, 5, 6, 7}, last_sync).items.size(),
        1u);
    // The first sync fills the set but makes no item; without a last sync everything is news.
    EXPECT_TRUE(collect_new_needs(f.data, f.logins, {}, true, {}, last_sync).items.empty());
    EXPECT_EQ(collect_new_needs(f.data, f.logins, {}, false, {}, std::nullopt).items.size(), 7u);
}

}  // namespace
}  // namespace qo_tray_lib::needs_you
