// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_tray_lib/view/ticket_lookup.h"

namespace qo_tray_lib::ticket_lookup {
namespace {

// Checks how typed search text is sorted into empty, number or title search, and how the project
// and status lists are built. A row of the table goes through read_search_query, and only text
// rows go on to title_search_path, so number and path count only for their own kind.
TEST(SearchQuery, NumbersAndTitleSearches) {
    using K = SearchQuery::Kind;
    // One leading # or + may precede a number, so "#0042" gives 42 but "##42" is searched as text.
    // The largest 64-bit value is still a number, while 99999999999999999999 overflows and falls
    // back to a title search.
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
        if (r.kind == K::Text) {
            // The row holds just the q parameter with its ampersand, and the fixed parts are
            // joined on here.
            EXPECT_EQ(title_search_path(q.text),
                      "search.json?" + r.path + "issues=1&titles_only=1&all_words=1&limit=10")
                << r.query;
        }
    }
}

TEST(ProjectAndStatusLists, OrderAndDuplicates) {
    EXPECT_EQ(open_statuses({{1, "New", false}, {2, "Closed", true}, {3, "Waiting", false}}),
              (std::vector<Named>{{1, "New"}, {3, "Waiting"}}));

    std::vector<qo_core::records::ProjectMembership> m{
        {{1, "beta"}}, {{2, "Alpha"}}, {{3, "alpha"}}, {{4, "Beta"}}, {{2, "Alpha"}}};
    const auto rows = membership_projects(m);
    // Project 2 came twice and is listed once. Case is ignored in sorting: by bytes, "Beta" would
    // come before "alpha".
    EXPECT_EQ(rows, (std::vector<Named>{{2, "Alpha"}, {3, "alpha"}, {1, "beta"}, {4, "Beta"}}));
    EXPECT_EQ(named_list_json({{2, "Alpha"}}), R"([{"id":2,"name":"Alpha"}])");
}

}  // namespace
}  // namespace qo_tray_lib::ticket_lookup
