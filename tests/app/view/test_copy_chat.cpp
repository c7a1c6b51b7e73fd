// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "qo_tray_lib/view/copy_chat.h"

namespace qo_tray_lib::copy_chat {
namespace {

using qo_core::records::Detail;
using qo_core::records::Issue;
using qo_core::records::Journal;

// Compares the Markdown that copy_for_chat_text builds from a ticket, its history and the lookups
// with exact expected text. The arguments after the base address are the offset from UTC in
// seconds, whether people's names are hidden, and whether labels are Polish. Tests start from
// ticket42(), change the fields they are about and add journal() entries, while lookups() supplies
// the names for ids in recorded changes. The expected strings fix spacing and line ends too, so
// any change of layout shows up here.
Issue ticket42() {
    Issue i;
    i.id = 42;
    i.subject = "Login fails";
    i.project = {1, "Web"};
    i.tracker = {2, "Bug"};
    i.status = {3, "New"};
    i.priority = {4, "High"};
    i.author = {7, "Ann"};
    i.due_date = "2024-06-01";
    i.description_source = "Steps:\n1. open";
    return i;
}

// Every entry is by Bob, so tests with hidden names can search the result for him. The source text
// is left unset; tests that need it assign it afterwards.
Journal journal(std::uint64_t id, std::string at, std::vector<Detail> details = {},
                std::optional<std::string> notes = std::nullopt) {
    Journal j;
    j.id = id;
    j.user = {9, "Bob"};
    j.created_on = std::move(at);
    j.details = std::move(details);
    j.notes = std::move(notes);
    return j;
}

// Turns the id texts of a change into names: "3" to "5" on status_id reads New → Done.
state::Lookups lookups() {
    state::Lookups l;
    l.statuses = {{3, "New"}, {5, "Done"}};
    l.users = {{7, "Ann"}, {9, "Bob"}};
    return l;
}

TEST(CopyForChat, HeadFactsAndDescriptionWithNamesHidden) {
    // Both trailing slashes of the address are dropped before /issues/42 is added. Hiding names
    // removes the assignee and author parts, which leaves the due date alone on its line.
    EXPECT_EQ(copy_for_chat_text(ticket42(), lookups(), "https://qo.example//", 0, true, false),
              "# #42 Login fails\nhttps://qo.example/issues/42\n\n"
              "- Project: Web · Tracker: Bug · Status: New · Priority: High\n- Due: 2024-06-01\n\n"
              "## Description\nSteps:\n1. open\n");
}

TEST(CopyForChat, NamesShownAndPolishLabels) {
    auto i = ticket42();
    // A ticket without an assignee says so in words, while a missing due date, as in the second
    // half, drops its part of the line.
    EXPECT_EQ(copy_for_chat_text(i, lookups(), "https://qo.example", 0, false, false),
              "# #42 Login fails\nhttps://qo.example/issues/42\n\n"
              "- Project: Web · Tracker: Bug · Status: New · Priority: High\n"
              "- Assignee: nobody · Author: Ann · Due: 2024-06-01\n\n"
              "## Description\nSteps:\n1. open\n");
    i.due_date.reset();
    i.assigned_to = qo_core::records::Named{9, "Bob"};
    i.description_source = "";
    // Only the labels and fixed phrases are translated; the status, tracker and priority names
    // stay as the ticket has them.
    EXPECT_EQ(copy_for_chat_text(i, lookups(), "https://qo.example", 0, false, true),
              "# #42 Login fails\nhttps://qo.example/issues/42\n\n"
              "- Projekt: Web · Typ: Bug · Status: New · Priorytet: High\n"
              "- Przypisane do: Bob · Autor: Ann\n\n## Opis\n(brak opisu)\n");
}

TEST(CopyForChat, DescriptionFromHtmlWithAttachmentLinks) {
    auto i = ticket42();
    // With no source text the HTML description is converted instead, and attachment:"a.txt"
    // becomes a link by finding the attachment with that file name.
    i.description_source.reset();
    i.description = "<p>see attachment:\"a.txt\"</p>";
    qo_core::records::Attachment a;
    a.id = 1;
    a.filename = "a.txt";
    a.content_url = "https://qo.example/attachments/download/1/a.txt";
    i.attachments = std::vector{a};
    const auto text = copy_for_chat_text(i, lookups(), "https://qo.example", 0, true, false);
    EXPECT_NE(
        text.find("## Description\nsee [a.txt](https://qo.example/attachments/download/1/a.txt)\n"),
        std::string::npos)
        << text;

    // Markup that holds only white space counts as no description.
    i.description = "<p> </p>";
    EXPECT_NE(copy_for_chat_text(i, lookups(), "u", 0, true, false)
                  .find("## Description\n(no description)\n"),
              std::string::npos);
}

// Of thirteen entries the blank one is dropped first and takes none of the ten places, which
// leaves ids 3 to 12.
TEST(CopyForChat, HistoryKeepsTheLastTenOldestFirst) {
    auto i = ticket42();
    // Twelve entries with changes, listed newest first, and one with neither change nor text.
    for (std::uint64_t id = 12; id >= 1; --id) {
        // The minute equals the id, so the times in the result show which entries were kept: id 3
        // at 10:03 UTC becomes 12:03 with the offset of 7200 seconds.
        i.journals.push_back(journal(id, fmt::format("2024-05-01T10:{:02}:00Z", id),
                                     {{"attr", "status_id", "3", "5"}}));
    }
    i.journals.push_back(journal(13, "2024-05-01T10:30:00Z", {}, "<p> </p>"));
    const auto text = copy_for_chat_text(i, lookups(), "https://qo.example", 7200, true, false);
    // If the heading is missing, find gives npos and substr throws, so the test fails here.
    const auto history = text.substr(text.find("## History (oldest first, last 10)\n"));
    std::size_t lines = 0;
    for (char c : history) lines += c == '\n';
    // One heading line and ten entries of one line each.
    EXPECT_EQ(lines, 11u) << history;
    // Two hours ahead of UTC; ids 3 to 12 in ascending order.
    EXPECT_TRUE(history.starts_with("## History (oldest first, last 10)\n- 2024-05-01 12:03: "))
        << history;
    EXPECT_TRUE(history.ends_with("- 2024-05-01 12:12: Status New → Done\n")) << history;
}

TEST(CopyForChat, NotesQuotedAndAssigneeHidden) {
    auto i = ticket42();
    // A time that cannot be read is printed as it stands and does not drop the entry.
    i.journals.push_back(journal(2, "not a time", {}, "<p>x</p>"));
    // The source is quoted in preference to the HTML notes. The carriage return goes, the empty
    // line keeps its quote mark, and the final line break adds no extra quoted line.
    i.journals.back().source = "first\r\n\nlast\n";
    i.journals.push_back(
        journal(3, "2024-05-01T10:30:00Z",
                {{"attr", "assigned_to_id", "7", "9"}, {"attr", "status_id", "3", "5"}}));
    const auto hidden = copy_for_chat_text(i, lookups(), "u", 0, true, false);
    EXPECT_NE(hidden.find("- not a time: commented\n  > first\n  > \n  > last\n"),
              std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("- 2024-05-01 10:30: Assignee changed; "), std::string::npos) << hidden;
    // Bob wrote both entries and is also the new assignee, so this covers the entry's head and the
    // change text together.
    EXPECT_EQ(hidden.find("Bob"), std::string::npos) << hidden;

    const auto shown = copy_for_chat_text(i, lookups(), "u", 0, false, false);
    EXPECT_NE(shown.find("- not a time · Bob: commented\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Assignee changed"), std::string::npos) << shown;
}

TEST(CopyForChat, PolishHistoryWithNamesHidden) {
    auto i = ticket42();
    i.journals.push_back(journal(2, "2024-05-01T10:30:00Z", {}, "<p>x</p>"));
    i.journals.back().source = "Gotowe";
    i.journals.push_back(
        journal(3, "2024-05-01T11:00:00Z", {{"attr", "assigned_to_id", "7", "9"}}));
    // Compares the whole text, so it also fixes the blank line between description and history.
    // With offset 0 the times stay in UTC.
    EXPECT_EQ(copy_for_chat_text(i, lookups(), "https://qo.example", 0, true, true),
              "# #42 Login fails\nhttps://qo.example/issues/42\n\n"
              "- Projekt: Web · Typ: Bug · Status: New · Priorytet: High\n- Termin: 2024-06-01\n\n"
              "## Opis\nSteps:\n1. open\n"
              "\n## Historia (od najstarszych, ostatnie 10)\n"
              "- 2024-05-01 10:30: komentarz\n  > Gotowe\n"
              "- 2024-05-01 11:00: Zmiana przypisania\n");
}

}  // namespace
}  // namespace qo_tray_lib::copy_chat
