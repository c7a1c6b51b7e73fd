// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qo_core/text/change_summary.h"

namespace qo_core::change_summary {
namespace {

using records::Detail;
using records::Issue;
using records::Journal;

// The user has id 1, and the cases below rely on it: a journal, author or assignee with id 1 is
// the user's own.
const records::Me me{1, "me", "Me"};

// The names the summaries are built from. User 57 is left out on purpose of the map, so the
// hand-off case that uses it shows the "#57" fallback.
struct Fixture {
    journal_text::NameMap statuses{{1, "New"}, {2, "Done"}};
    journal_text::NameMap priorities{{3, "Normal"}, {4, "Low"}, {5, "High"}};
    journal_text::NameMap users{{1, "Me"}, {7, "Ann"}, {8, "Cid"}};
    journal_text::NameMap sprints;
    // Priority ids from lowest to highest. The rank comes from this list and not from the name: 4
    // stands after 3, so a change from Normal to Low counts as raised in NotableChanges.
    std::vector<std::uint64_t> order{3, 4, 5};
    TextLookups lookups() const { return {statuses, priorities, users, sprints, order}; }
};

// The day of created_on is the last digit of the id, so journal 5 is dated 2025-03-05. Keep ids
// between 1 and 9 wherever a test checks the time; id 10 would give day 00. User ids other than 1
// and 7 are named Cid.
Journal journal(std::uint64_t id, std::uint64_t user, std::optional<std::string> notes,
                std::vector<Detail> details = {}) {
    Journal j;
    j.id = id;
    j.user = {user, user == 1 ? "Me" : user == 7 ? "Ann" : "Cid"};
    j.notes = std::move(notes);
    j.created_on = "2025-03-0" + std::to_string(id % 10) + "T10:00:00Z";
    j.details = std::move(details);
    return j;
}

// An absent value (nullopt) and an empty string are different inputs here, and the cases use both
// to say that a field was cleared.
Detail attr(std::string name, std::optional<std::string> from, std::optional<std::string> to) {
    return Detail{"attr", std::move(name), std::move(from), std::move(to)};
}

// The author is named "A" and the assignee "X" whatever their ids. Neither name turns up in an
// expected text, which shows that names are taken from the lookups and not from the ticket.
Issue ticket(std::uint64_t author, std::optional<std::uint64_t> assignee, std::vector<Journal> js) {
    Issue i;
    i.id = 42;
    i.author = {author, "A"};
    if (assignee) i.assigned_to = records::Named{*assignee, "X"};
    i.journals = std::move(js);
    return i;
}

// Callers mostly pass a temporary ticket and read the result after it is gone, so Unread has to
// own its text. The fixture is static and shared by the calls, and const keeps one case from
// changing the names for the next.
std::optional<Unread> summary(const Issue& issue, std::uint64_t seen = 0,
                              Language lang = Language::English) {
    static const Fixture fx;
    return change_summary(issue, me, seen, fx.lookups(), lang);
}

TEST(ChangeSummary, NothingUnseenByOthers) {
    EXPECT_FALSE(summary(ticket(1, 1, {journal(3, 1, "mine")})));
    // An id equal to the seen mark is already seen; only higher ids count.
    EXPECT_FALSE(summary(ticket(1, 1, {journal(3, 7, "old")}), 3));
    // Notes that hold markup but no visible text are no comment.
    EXPECT_FALSE(summary(ticket(1, 1, {journal(4, 7, "<p></p>")})));
    // The result points into the journals, which must outlive it.
    const std::vector<Journal> journals{journal(2, 7, ""), journal(3, 1, ""), journal(5, 8, "")};
    // With 2 as the seen mark, journal 2 is dropped as seen and 3 as the user's own, which leaves
    // 5. Its notes are empty, so this step does not look at the text.
    auto unseen = collect_unseen_journals_of_others(journals, 2, me);
    ASSERT_EQ(unseen.size(), 1u);
    EXPECT_EQ(unseen[0]->id, 5u);
}

TEST(ChangeSummary, CommentsOnly) {
    auto u = summary(ticket(1, 1, {journal(3, 7, "a"), journal(4, 8, "b"), journal(5, 7, "c")}));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->lines.size(), 1u);
    EXPECT_EQ(u->lines[0].text, "3 new comments");
    EXPECT_EQ(u->summary, "3 comments");
    EXPECT_FALSE(u->high);
    EXPECT_FALSE(u->tip);
    // Actor and time come from the last journal, id 5 by user 7, though Cid wrote in between.
    EXPECT_EQ(u->actor, "Ann");
    EXPECT_EQ(u->at, "2025-03-05T10:00:00Z");

    // Polish has three forms: 1 takes the singular, 2 and 22 the second form, 5 and 12 the third.
    // 12 ends in 2 but belongs to the teens, which is why it is listed beside 22.
    const std::tuple<int, const char*, const char*> polish[] = {
        {1, "1 nowy komentarz", "1 komentarz"},      {2, "2 nowe komentarze", "2 komentarze"},
        {5, "5 nowych komentarzy", "5 komentarzy"},  {12, "12 nowych komentarzy", "12 komentarzy"},
        {22, "22 nowe komentarze", "22 komentarze"},
    };
    for (auto [n, line, short_text] : polish) {
        std::vector<Journal> js;
        // Ids start at 1 because the seen mark is 0, and a journal with id 0 would count as seen.
        for (int i = 1; i <= n; ++i) js.push_back(journal(static_cast<std::uint64_t>(i), 7, "x"));
        auto p = summary(ticket(1, 1, js), 0, Language::Polish);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->lines.back().text, line);
        EXPECT_EQ(p->summary, short_text);
    }
    EXPECT_EQ(summary(ticket(1, 1, {journal(3, 7, "a")}))->summary, "1 comment");
}

TEST(ChangeSummary, DetailLinesAndTheirOrder) {
    // The journals are passed newest first, yet the lines come out by age: journal 3's subject
    // change, then journal 5's status change. The comment count is added after the detail lines.
    auto u = summary(ticket(9, 9,
                            {journal(5, 7, "done", {attr("status_id", "1", "2")}),
                             journal(3, 8, std::nullopt, {attr("subject", "a", "b")})}));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->lines.size(), 3u);
    EXPECT_EQ(u->lines[0].text, "Subject changed");
    EXPECT_EQ(u->lines[0].actor, "Cid");
    EXPECT_EQ(u->lines[1], (UnreadLine{"Status New → Done", "Ann", "2025-03-05T10:00:00Z", "Status",
                                       "New", "Done"}));
    EXPECT_EQ(u->lines[2].text, "1 new comment");
    // The summary takes the latest change here and not the comment count, although the count is
    // the last line.
    EXPECT_EQ(u->summary, "Status New → Done");
    EXPECT_FALSE(u->high);

    // Every line of a journal with several changes carries the journal's time.
    u = summary(ticket(9, 9,
                       {journal(4, 7, std::nullopt,
                                {attr("status_id", "1", "2"), attr("priority_id", "3", "5"),
                                 attr("subject", "a", "b")})}));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->lines.size(), 3u);
    for (const auto& line : u->lines) EXPECT_EQ(line.at, "2025-03-04T10:00:00Z") << line.text;
    EXPECT_EQ(u->lines[1].text, "Priority Normal → High");

    // Another person handing the ticket to a third one is no notable change.
    u = summary(ticket(9, 8, {journal(3, 7, std::nullopt, {attr("assigned_to_id", "7", "8")})}));
    EXPECT_EQ(u->summary, "Assignee Ann → Cid");
    EXPECT_FALSE(u->high);
}

TEST(ChangeSummary, NotableChanges) {
    struct Row {
        Issue issue;
        Language lang;
        std::string summary;
        // The tip stands for two expectations: it is present exactly when the change is to be
        // marked high.
        std::optional<std::string> tip;
    };
    // Whether a change is notable depends on the user's part in the ticket as well as on the
    // change. Priority 3 to 5 is high on a ticket the user wrote (1, 7), but an ordinary line on
    // ticket (9, 9). A hand-off counts when the old assignee reads as 1, and "+1" does. A due date
    // counts for the assignee when it moves earlier, as from 10 to 5 March; a later or cleared
    // date does not.
    const Row rows[] = {
        {ticket(9, 7, {journal(3, 7, std::nullopt, {attr("assigned_to_id", "1", "7")})}),
         Language::English, "handed off: Ann", "handed off: you → Ann"},
        {ticket(9, std::nullopt, {journal(3, 7, std::nullopt, {attr("assigned_to_id", "1", "")})}),
         Language::Polish, "przekazane: bez przypisania", "przekazane: Ty → bez przypisania"},
        {ticket(9, 57, {journal(3, 7, std::nullopt, {attr("assigned_to_id", "+1", "57")})}),
         Language::Polish, "przekazane: użytkownik #57", "przekazane: Ty → użytkownik #57"},
        {ticket(1, 7, {journal(3, 7, std::nullopt, {attr("priority_id", "3", "5")})}),
         Language::English, "higher priority: High", "priority raised from Normal to High"},
        {ticket(9, 9, {journal(3, 7, std::nullopt, {attr("priority_id", "3", "5")})}),
         Language::English, "Priority Normal → High", std::nullopt},
        {ticket(1, 7, {journal(3, 7, std::nullopt, {attr("priority_id", "5", "3")})}),
         Language::English, "Priority High → Normal", std::nullopt},
        {ticket(9, 1,
                {journal(3, 7, std::nullopt, {attr("due_date", "2025-03-10", "2025-03-05")})}),
         Language::English, "due earlier: 5 Mar", "due moved up from 10 Mar to 5 Mar"},
        {ticket(9, 1,
                {journal(3, 7, std::nullopt, {attr("due_date", "2025-03-10", "2025-03-05")})}),
         Language::Polish, "termin wcześniej: 5.3", "termin przyspieszony z 10.3 na 5.3"},
        {ticket(9, 1,
                {journal(3, 7, std::nullopt, {attr("due_date", "2025-03-05", "2025-03-10")})}),
         Language::English, "Due 5 Mar → 10 Mar", std::nullopt},
        {ticket(9, 1,
                {journal(3, 7, std::nullopt, {attr("due_date", "2025-03-05", std::nullopt)})}),
         Language::English, "Due 5 Mar → none", std::nullopt},
        // The later journal wins; within one journal the later detail.
        {ticket(1, 7,
                {journal(3, 7, std::nullopt, {attr("assigned_to_id", "1", "7")}),
                 journal(4, 7, std::nullopt, {attr("priority_id", "3", "4")})}),
         Language::English, "higher priority: Low", "priority raised from Normal to Low"},
        {ticket(1, 7,
                {journal(3, 7, std::nullopt,
                         {attr("assigned_to_id", "1", "7"), attr("priority_id", "3", "5"),
                          attr("subject", "a", "b")})}),
         Language::English, "higher priority: High", "priority raised from Normal to High"},
    };
    for (const auto& row : rows) {
        auto u = summary(row.issue, 0, row.lang);
        ASSERT_TRUE(u) << row.summary;
        EXPECT_EQ(u->summary, row.summary);
        EXPECT_EQ(u->tip, row.tip) << row.summary;
        EXPECT_EQ(u->high, row.tip.has_value()) << row.summary;
    }
}

TEST(ChangeSummary, WrittenForTheCard) {
    auto u = summary(ticket(9, 9, {journal(5, 7, "hi", {attr("status_id", "1", "2")})}));
    json::Writer w;
    write_unread(w, *u);
    // A line without a labelled change leaves out field, from and to, whereas a missing tip is
    // still written, as null.
    EXPECT_EQ(w.str(),
              R"({"lines":[{"text":"Status New → Done","actor":"Ann","at":"2025-03-05T10:00:00Z",)"
              R"("field":"Status","from":"New","to":"Done"},{"text":"1 new comment","actor":"Ann",)"
              R"("at":"2025-03-05T10:00:00Z"}],"summary":"Status New → Done","actor":"Ann",)"
              R"("at":"2025-03-05T10:00:00Z","high":false,"tip":null})");
    // The month "+03" reads as 3 and the part after the day is ignored, which gives 5.3. Without a
    // day the text comes back unchanged.
    EXPECT_EQ(due_date_label("2025-+03-05-x", Language::Polish), "5.3");
    EXPECT_EQ(due_date_label("2025-3", Language::Polish), "2025-3");
}

}  // namespace
}  // namespace qo_core::change_summary
