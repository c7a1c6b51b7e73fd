// SPDX-License-Identifier: MIT
// test-label: unit
#include <date/tz.h>
#include <gtest/gtest.h>

#include "qo_tray_lib/view/ticket_views.h"

namespace qo_tray_lib::ticket_views {
namespace {

namespace records = qo_core::records;
using date::literals::operator""_d;
using date::literals::operator""_y;

// Checks the views made from the tray store: one ticket and its JSON, rows for fetched tickets,
// the map of own sprints and the link to the time page. The helpers build small records which the
// tests alter and file in the store's issues under their id. User 3 is the one signed in, and the
// ticket and row views yield nothing without a user. The present is passed in as k_now or a fixed
// date, so results do not depend on the clock.
records::Issue issue(std::uint64_t id) {
    records::Issue i;
    i.id = id;
    i.subject = "T";
    i.project = {1, "Web"};
    i.status = {1, "New"};
    i.author = {2, "Ann"};
    i.created_on = i.updated_on = "2026-01-01T09:00:00Z";
    return i;
}

// Entry 5 is written by user 3, the one signed_in sets, and other ids by user 2, so the id alone
// decides whether a comment counts as the viewer's own.
records::Journal journal(std::uint64_t id, std::optional<std::string> notes) {
    records::Journal j;
    j.id = id;
    j.user = {id == 5 ? 3u : 2u, "X"};
    j.notes = std::move(notes);
    j.created_on = "2026-01-01T09:00:00Z";
    return j;
}

state::StoreData signed_in() {
    auto data = state::store_data_default();
    data.me = records::Me{3, "me", "Me"};
    return data;
}

// A fixed instant in UTC keeps the results free of the machine's own time and zone.
const LocalNow k_now{std::chrono::system_clock::time_point{std::chrono::seconds(1'700'000'000)},
                     date::locate_zone("UTC")};

TEST(TicketView, CommentsInIdOrderAndTheTicketAddress) {
    auto data = signed_in();
    auto t = issue(42);
    // The entries are out of order on purpose. Entry 6 holds only blanks and entry 8 has no notes,
    // so both are left out and 3, 5, 7 remain.
    t.journals = {journal(7, "<p>seven</p>"), journal(3, "<p>three</p>"), journal(5, "<p>x</p>"),
                  journal(6, "   "), journal(8, std::nullopt)};
    data.issues[42] = {t, 0, 0};
    // Both trailing slashes of the address must go before /issues/42 is added.
    auto view = ticket_view(data, 42, "https://qo.example//", false, k_now);
    ASSERT_TRUE(view);
    std::vector<std::uint64_t> ids;
    for (const auto& c : view->comments) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 5, 7}));
    // Index 1 is entry 5 after sorting, not the second entry given.
    EXPECT_TRUE(view->comments[1].mine);
    EXPECT_FALSE(view->comments[0].mine);
    EXPECT_EQ(view->url, "https://qo.example/issues/42");
    EXPECT_EQ(view->description_html, "");
    EXPECT_EQ(view->item.id, 42u);

    EXPECT_FALSE(ticket_view(data, 43, "u", false, k_now));
    // The ticket is still stored, so the missing view comes from the missing user alone.
    data.me.reset();
    EXPECT_FALSE(ticket_view(data, 42, "u", false, k_now));
}

TEST(TicketView, DetailReplyForm) {
    auto data = signed_in();
    auto t = issue(42);
    records::Attachment shot{31,
                             "shot.png",
                             2048,
                             "image/png",
                             "https://qo.example/a/31",
                             "https://qo.example/t/31",
                             records::Named{2, "Ann"},
                             "2026-01-02T10:00:00Z"};
    // Leaves out the optional fields: the JSON then has null for the content type, an empty author
    // and image false. The quotes in the name check escaping.
    records::Attachment bare{32,           "notes \"x\".bin",     0,
                             std::nullopt, std::nullopt,          std::nullopt,
                             std::nullopt, "2026-01-03T10:00:00Z"};
    t.attachments = {{shot, bare}};
    // Child 50 stands before 44 to show that sub-tickets keep the order given, unlike comments,
    // which are sorted.
    t.children = {{{50, "Child B"}, {44, "Child A"}}};
    data.issues[42] = {t, 0, 0};
    auto view = ticket_view(data, 42, "https://qo.example", false, k_now);
    ASSERT_TRUE(view);
    const std::string text = issue_detail_json(*view);
    ASSERT_TRUE(text.starts_with(R"({"item":{"id":42,)")) << text;
    // The item's own fields are not compared here. The match begins at the brace that closes the
    // item, and adding 2 skips that brace and the comma.
    const auto rest = text.find(R"(},"descriptionHtml")");
    ASSERT_NE(rest, std::string::npos) << text;
    EXPECT_EQ(text.substr(rest + 2),
              R"("descriptionHtml":"","comments":[],"url":"https://qo.example/issues/42",)"
              R"("attachments":[{"id":31,"filename":"shot.png","size":2048,)"
              R"("contentType":"image/png","author":"Ann","createdOn":"2026-01-02T10:00:00Z",)"
              R"("image":true},{"id":32,"filename":"notes \"x\".bin","size":0,"contentType":null,)"
              R"("author":"","createdOn":"2026-01-03T10:00:00Z","image":false}],)"
              R"("children":[{"id":50,"subject":"Child B"},{"id":44,"subject":"Child A"}]})");

    // Without attachments or sub-tickets both lists are empty, never left out.
    data.issues[42] = {issue(42), 0, 0};
    const std::string empty =
        issue_detail_json(*ticket_view(data, 42, "https://qo.example", false, k_now));
    EXPECT_TRUE(
        empty.ends_with(R"("descriptionHtml":"","comments":[],)"
                        R"("url":"https://qo.example/issues/42","attachments":[],"children":[]})"))
        << empty;
}

TEST(IssueListRows, LeavesOutMirroredTicketsAndCountsTheRestRead) {
    auto data = signed_in();
    // Tickets 2 and 4 are in the store as well as in the fetched list, so only 1, 3 and 5 become
    // rows.
    data.issues[2] = {issue(2), 0, 0};
    data.issues[4] = {issue(4), 0, 0};
    auto changed = issue(5);
    // The entry is by user 2, not the viewer, yet the row must still count as read.
    changed.journals = {journal(9, "<p>new</p>")};
    const std::vector<records::Issue> fetched{issue(1), issue(2), issue(3), issue(4), changed};
    const auto rows = issue_list_rows(data, fetched, false, k_now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 1u);
    EXPECT_EQ(rows[1].id, 3u);
    EXPECT_EQ(rows[2].id, 5u);
    EXPECT_FALSE(rows[2].unread);

    data.me.reset();
    EXPECT_TRUE(issue_list_rows(data, fetched, false, k_now).empty());
}

TEST(OwnSprintMap, OpenOwnTicketsInSprintsNotEnded) {
    auto data = signed_in();
    // A ticket counts as closed when its status id is in this set, here 5.
    data.lookups.closed_status_ids = state::Ids{5};
    // The sprint id is ten times the ticket id, so each id in the expected map points back to its
    // ticket. The defaults give an open ticket assigned to the signed-in user.
    auto add = [&](std::uint64_t id, std::uint64_t project, std::optional<std::string> due,
                   std::uint64_t status = 1, std::uint64_t assignee = 3) {
        auto t = issue(id);
        t.project = {project, "P"};
        t.status = {status, "S"};
        t.assigned_to = records::Named{assignee, "A"};
        t.easy_sprint = records::Sprint{id * 10, "S", std::move(due)};
        data.issues[id] = {t, 0, 0};
    };
    const auto today = 2026_y / date::March / 11_d;
    add(1, 7, "2026-03-11");        // due today
    add(2, 7, "2026-03-10");        // ended yesterday
    add(3, 8, std::nullopt);        // no due date
    add(4, 8, "soon");              // not a date
    add(5, 9, "2026-04-01", 5);     // closed
    add(6, 9, "2026-04-01", 1, 4);  // someone else's
    // This ticket is open and the user's own but has no sprint, so it adds nothing to project 7.
    auto plain = issue(7);
    plain.assigned_to = records::Named{3, "Me"};
    data.issues[7] = {plain, 0, 0};
    // A sprint due today still counts, and one with a missing or unreadable date is taken as not
    // ended. Project 9 has no entry at all, since both its tickets were left out.
    EXPECT_EQ(own_sprint_map(data, today),
              (qo_core::ticket_lists::CurrentSprints{{7, {10}}, {8, {30, 40}}}));
}

TEST(MyTimeLink, WeeksBeginOnMonday) {
    const auto wednesday = 2026_y / date::March / 11_d;
    auto link = [&](std::vector<records::Date> days) {
        std::vector<records::ShortDay> list;
        for (auto d : days) list.push_back({d, 0, 8});
        return my_time_link(list, wednesday);
    };
    // 8 March 2026 is a Sunday, so its week began on Monday 2 March, before the current week, and
    // the link names it.
    EXPECT_EQ(link({2026_y / date::March / 8_d}), "qoteam://mytime?week=2026-03-02");
    EXPECT_EQ(link({2026_y / date::March / 9_d}), "qoteam://mytime");
    // With a day in the current week at hand, the older 1 March does not pull the link back.
    EXPECT_EQ(link({2026_y / date::March / 10_d, 2026_y / date::March / 1_d}), "qoteam://mytime");
    EXPECT_EQ(link({}), "qoteam://mytime");
}

}  // namespace
}  // namespace qo_tray_lib::ticket_views
