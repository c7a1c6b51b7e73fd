// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_tray_lib/ticket_lookup.h"

namespace qo_tray_lib::ticket_lookup {
namespace {

using qo_core::records::TimeEntry;

// Blanks and one leading # are dropped before the number is read, so "  #  42 " is 42, and a plus
// sign or leading zeros do no harm. The largest 64-bit value still counts as a number; twenty
// nines overflow and become a title search instead of an error. A second #, a minus sign, an inner
// blank or a letter also makes it text.
TEST(SearchQuery, NumbersAndTitleSearches) {
    using K = SearchQuery::Kind;
    struct Row {
        std::string query;
        K kind;
        std::uint64_t number;
        std::string path;  // the title search for text queries
    } rows[] = {
        {"", K::Empty, 0, ""},
        {"   ", K::Empty, 0, ""},
        {" # ", K::Empty, 0, ""},
        {"42", K::Number, 42, ""},
        {"#42", K::Number, 42, ""},
        {"  #  42 ", K::Number, 42, ""},
        {"+42", K::Number, 42, ""},
        {"#0042", K::Number, 42, ""},
        {"18446744073709551615", K::Number, UINT64_MAX, ""},
        {"##42", K::Text, 0, "q=%23%2342&"},
        {"-5", K::Text, 0, "q=-5&"},
        {"4 2", K::Text, 0, "q=4+2&"},
        {"42a", K::Text, 0, "q=42a&"},
        {"+", K::Text, 0, "q=%2B&"},
        {"99999999999999999999", K::Text, 0, "q=99999999999999999999&"},
        {" fix login ", K::Text, 0, "q=fix+login&"},
        {"za\u017c\u00f3\u0142\u0107 *a_b.c~", K::Text, 0,
         "q=za%C5%BC%C3%B3%C5%82%C4%87+*a_b.c%7E&"},
    };
    for (const auto& r : rows) {
        const auto q = read_search_query(r.query);
        EXPECT_EQ(q.kind, r.kind) << r.query;
        if (r.kind == K::Number) EXPECT_EQ(q.number, r.number) << r.query;
        // The text keeps what was typed apart from the outer blanks, so "##42" searches for both
        // signs. A blank is sent as +, a real plus as %2B, and other letters as their UTF-8 bytes;
        // the star, dot, underscore and minus stay as they are.
        if (r.kind == K::Text) {
            EXPECT_EQ(title_search_path(q.text),
                      "search.json?" + r.path + "issues=1&titles_only=1&all_words=1&limit=10")
                << r.query;
        }
    }
}

// Without an issue the entry belongs to no ticket, as time booked on a project alone would.
TimeEntry entry(std::uint64_t id, std::optional<std::uint64_t> issue, std::string day,
                std::optional<std::string> comments = std::nullopt, double hours = 1) {
    TimeEntry e;
    e.id = id;
    if (issue) e.issue = qo_core::records::Named{*issue, ""};
    e.spent_on = std::move(day);
    e.comments = std::move(comments);
    e.hours = hours;
    return e;
}

TEST(LatestOwnEntry, NewestDayThenGreaterId) {
    EXPECT_EQ(latest_own_entry({}, 5), std::nullopt);
    // Entries of another ticket and entries without one both count as no match for 5.
    EXPECT_EQ(latest_own_entry({entry(1, 6, "2024-05-01"), entry(2, std::nullopt, "2024-06-01")}, 5),
              std::nullopt);

    // The day decides first: 9 is the greatest id for ticket 5 but lies a day earlier. Entries 3
    // and 2 share the newest day, so the greater id, 3, wins. Entry 8 is newer still but belongs
    // to ticket 6.
    const auto got = latest_own_entry({entry(3, 5, "2024-05-02", " note ", 1.5),
                                       entry(9, 5, "2024-05-01"), entry(2, 5, "2024-05-02"),
                                       entry(8, 6, "2024-09-01")},
                                      5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (LastOwnEntry{1.5, "2024-05-02", " note "}));
    EXPECT_EQ(last_own_entry_reply_json(got),
              R"({"hours":1.5,"spentOn":"2024-05-02","comments":" note "})");

    // A comment of blanks alone is null in the reply, while " note " above keeps its outer blanks.
    // Whole hours are written with a decimal, 1.0.
    const auto blank = latest_own_entry({entry(4, 5, "2024-05-03", "  \t")}, 5);
    EXPECT_EQ(last_own_entry_reply_json(blank),
              R"({"hours":1.0,"spentOn":"2024-05-03","comments":null})");
    EXPECT_EQ(last_own_entry_reply_json(std::nullopt), "null");
}

TEST(ProjectAndStatusLists, OrderAndDuplicates) {
    // Closed statuses drop out and the rest keep their order.
    EXPECT_EQ(open_statuses({{1, "New", false}, {2, "Closed", true}, {3, "Waiting", false}}),
              (std::vector<Named>{{1, "New"}, {3, "Waiting"}}));

    // Sorted by name without regard to case, with the repeated project 2 listed once. Names equal
    // but for case are different projects and both stay, here with the smaller id first.
    std::vector<qo_core::records::ProjectMembership> m{
        {{1, "beta"}}, {{2, "Alpha"}}, {{3, "alpha"}}, {{4, "Beta"}}, {{2, "Alpha"}}};
    const auto rows = membership_projects(m);
    EXPECT_EQ(rows, (std::vector<Named>{{2, "Alpha"}, {3, "alpha"}, {1, "beta"}, {4, "Beta"}}));
    EXPECT_EQ(named_list_json({{2, "Alpha"}}), R"([{"id":2,"name":"Alpha"}])");
}

TEST(Subtasks, RowsAsJson) {
    // A subtask without an assignee keeps the key with null, so each row has the same shape.
    EXPECT_EQ(subtasks_json({{7, "Child", "New", false, Named{3, "Ann"}},
                             {8, "Other", "Closed", true, std::nullopt}}),
              R"([{"id":7,"subject":"Child","status":"New","done":false,)"
              R"("assignee":{"id":3,"name":"Ann"}},)"
              R"({"id":8,"subject":"Other","status":"Closed","done":true,"assignee":null}])");
}

}  // namespace
}  // namespace qo_tray_lib::ticket_lookup
