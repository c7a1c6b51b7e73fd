// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/text/mention.h"

namespace qo_core::mention {
namespace {

using records::Detail;
using records::Issue;
using records::Journal;
using records::Me;
using Ids = std::vector<std::uint64_t>;

// Names carry their source, such as "User 4", so a result shows whether its name came from a
// journal, the author or the assignee.
Journal journal(std::uint64_t id, std::uint64_t user, std::optional<std::string> notes,
                std::vector<Detail> details = {}) {
    Journal j;
    j.id = id;
    j.user = {user, "User " + std::to_string(user)};
    j.notes = std::move(notes);
    j.details = std::move(details);
    return j;
}

Detail assignee(std::optional<std::string> from, std::optional<std::string> to) {
    return Detail{"attr", "assigned_to_id", std::move(from), std::move(to)};
}

Issue ticket(std::uint64_t author, std::optional<std::uint64_t> assigned, std::vector<Journal> js) {
    Issue i;
    i.author = {author, "Author " + std::to_string(author)};
    if (assigned)
        i.assigned_to = records::Named{*assigned, "Assignee " + std::to_string(*assigned)};
    i.journals = std::move(js);
    return i;
}

TEST(TicketPeople, IdsInTheirOrder) {
    // The order is author, assignee, earlier assignee, then writer.
    EXPECT_EQ(people_ids_of_ticket(ticket(3, 9, {journal(1, 5, " ", {assignee("7", "9")})})),
              (Ids{3, 9, 7, 5}));
    EXPECT_EQ(people_ids_of_ticket(ticket(3, std::nullopt, {})), Ids{3});
    // Journals by descending id; earlier assignees, then commenters, then every writer.
    Issue t = ticket(3, 3,
                     {journal(2, 11, "hi", {assignee("+12", "3")}), journal(8, 13, std::nullopt),
                      journal(5, 14, "x",
                              {assignee("12a", "3"), assignee("-4", "3"), assignee("", "3"),
                               assignee("15", "3")})});
    // Journal 5 is read before journal 2, so earlier assignee 15 precedes 12. "12a", "-4" and the
    // empty text are no ids. Commenters 14 and 11 follow, and 13, who wrote no text, comes last.
    // Person 3 is listed once.
    EXPECT_EQ(people_ids_of_ticket(t), (Ids{3, 15, 12, 14, 11, 13}));

    Ids ids{1};
    push_unique_id(ids, 1);
    push_unique_id(ids, 2);
    // The name fits, but the kind is "cf" and not "attr", so nothing is added.
    note_previous_assignees(ids, Detail{"cf", "assigned_to_id", "8", "9"});
    EXPECT_EQ(ids, (Ids{1, 2}));
}

TEST(TicketPeople, OptionsNeedingALogin) {
    Issue t = ticket(1, 2,
                     {journal(1, 3, "a"), journal(2, 4, "b"), journal(3, 5, "c"),
                      journal(4, 6, "d"), journal(5, 7, "e"), journal(6, 8, "f")});
    // Eight people are on the ticket, but the list stops at five.
    EXPECT_EQ(ticket_people_options(t, 99, {}, {}, {}), (Ids{1, 2, 8, 7, 6}));
    std::vector<Me> people{{8, "", "Eight"}};
    PersonMap logins{{7, "seven"}};
    // The user (1) and those already covered (8, 7 and 6) are left out before the limit applies.
    // Cutting to five first would leave only 2 and 5.
    EXPECT_EQ(ticket_people_options(t, 1, people, logins, {6}), (Ids{2, 5, 4, 3}));
}

TEST(TicketPeople, NamedWithLogins) {
    Issue t =
        ticket(1, 2, {journal(1, 3, std::nullopt, {assignee("40", "2")}), journal(2, 4, "x")});
    std::vector<Me> people{{5, "", "Five"}, {4, "dora", "Dora P"}, {6, "bad login", "Six"}};
    std::vector<records::Named> members{{7, "Seven M"}, {2, "Two M"}};
    // The login in the last entry is split into two literals because "d" is a hex digit and would
    // otherwise be read as part of the escape before it.
    PersonMap logins{{2, "two"},
                     {3, "dora"},
                     {7,
                      "s\xC3\xB3"
                      "dmy"}};
    // Person 3 is dropped since the login dora is already held by person 4 of the people list.
    auto named = ticket_people_named(t, 1, people, members, logins);
    std::vector<Me> expected{
        {2, "two", "Two M"},    // member name wins over the assignee's
        {4, "dora", "Dora P"},  // people list login
        {5, "", "Five"},        // empty login kept
        {7,
         "s\xC3\xB3"
         "dmy",
         "Seven M"},
    };
    // 1 is the user; 40 has no name anywhere; 3's stored login belongs to Dora; 6's login is no
    // login text.
    EXPECT_EQ(named, expected);
}

}  // namespace
}  // namespace qo_core::mention
