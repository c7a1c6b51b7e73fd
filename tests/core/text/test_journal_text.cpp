// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>

#include "qo_core/text/journal_text.h"

namespace qo_core::journal_text {
namespace {

using records::Detail;

// Some ids used below are missing here so that the fallbacks show: status 99, user 57 and sprint
// 12.
struct Fixture {
    NameMap statuses{{1, "New"}, {5, "Closed"}};
    NameMap priorities{{3, "Normal"}, {4, "High"}};
    NameMap users{{7, "Ann"}, {9, "Bob"}};
    NameMap sprints{{20, "March"}};
    std::vector<std::uint64_t> order{2, 3, 4};
    TextLookups lookups() const { return {statuses, priorities, users, sprints, order}; }
};

Detail attr(std::string name, std::optional<std::string> from, std::optional<std::string> to) {
    return Detail{"attr", std::move(name), std::move(from), std::move(to)};
}

TEST(JournalDetailText, LinesInBothLanguages) {
    Fixture fx;
    // The user is person 9, so an assignee of 9 reads "you" or "Ty" in this table rather than Bob.
    const records::Me me{9, "bob", "Bob"};
    struct Row {
        Detail detail;
        std::string en;
        std::string pl;
    };
    // Ids are parsed from text: "+5" is 5, while "-5" and "x" are no ids and read as nobody or
    // none. An unknown status also becomes none, but an unknown user or sprint keeps its number.
    // An attachment counts as removed when the new value is absent; an empty new value still means
    // added. A date with month 13 or without a day is shown as it came.
    const Row rows[] = {
        {{"cf", "12", "a", "b"}, "Custom field changed", "Zmiana pola niestandardowego"},
        {{"relation", "relates", std::nullopt, "5"}, "Relation changed", "Zmiana powiązań"},
        {{"attachment", "3", "x.png", std::nullopt}, "Attachment removed", "Usunięty załącznik"},
        {{"attachment", "3", std::nullopt, ""}, "Attachment added", "Nowy załącznik"},
        {attr("subject", "a", "b"), "Subject changed", "Zmiana tematu"},
        {attr("description", "a", "b"), "Description changed", "Zmiana opisu"},
        {attr("status_id", "99", std::nullopt), "Status none → none", "Status: brak → brak"},
        {attr("status_id", "1", "+5"), "Status New → Closed", "Status: New → Closed"},
        {attr("priority_id", "3", "4"), "Priority Normal → High", "Priorytet: Normal → High"},
        {attr("assigned_to_id", std::nullopt, "9"), "Assignee nobody → you",
         "Przypisane do: nikt → Ty"},
        {attr("assigned_to_id", "57", "-5"), "Assignee user #57 → nobody",
         "Przypisane do: użytkownik #57 → nikt"},
        {attr("due_date", "2025-03-05", "2025-02-28"), "Due 5 Mar → 28 Feb",
         "Termin: 5 mar → 28 lut"},
        {attr("due_date", std::nullopt, "2025-02-28"), "Due none → 28 Feb",
         "Termin: brak → 28 lut"},
        {attr("due_date", "2025-13-01", "2025-03"), "Due 2025-13-01 → 2025-03",
         "Termin: 2025-13-01 → 2025-03"},
        {attr("easy_sprint_id", "12", "20"), "Sprint: Sprint 12 → March",
         "Sprint: Sprint 12 → March"},
        {attr("easy_sprint_id", "x", "+12"), "Sprint: none → Sprint 12",
         "Sprint: brak → Sprint 12"},
        {attr("project_id", "1", "2"), "Project changed", "Zmiana: Projekt"},
        {attr("easy_story_points", "1", "2"), "Story points changed", "Zmiana: Story points"},
        {attr("easy_", "1", "2"), " changed", "Zmiana: "},
        {attr("fixed_version_id", "1", "2"), "Fixed version changed", "Zmiana: Wersja"},
        {{"other", "is_private", "0", "1"}, "Is private changed", "Zmiana: Prywatność"},
    };
    for (const auto& row : rows) {
        // The last argument is the word for an empty value. The caller supplies it in the right
        // language, while "nobody" and "nikt" for an assignee come from the function itself.
        EXPECT_EQ(journal_detail_text(row.detail, fx.lookups(), me, Language::English, "none").text,
                  row.en);
        EXPECT_EQ(journal_detail_text(row.detail, fx.lookups(), me, Language::Polish, "brak").text,
                  row.pl);
    }
}

TEST(JournalDetailText, LabelledChangesCarryTheirParts) {
    Fixture fx;
    auto c = journal_detail_text(attr("priority_id", "3", "4"), fx.lookups(), std::nullopt,
                                 Language::Polish, "brak");
    EXPECT_EQ(c, (DetailChange{"Priorytet: Normal → High", "Priorytet", "Normal", "High"}));
    // With no user passed, person 9 is shown by name instead of as "you".
    c = journal_detail_text(attr("assigned_to_id", std::nullopt, "9"), fx.lookups(), std::nullopt,
                            Language::English, "none");
    EXPECT_EQ(c, (DetailChange{"Assignee nobody → Bob", "Assignee", "nobody", "Bob"}));
    c = journal_detail_text(attr("subject", "a", "b"), fx.lookups(), std::nullopt,
                            Language::English, "none");
    // A change told only as "changed" carries no parts, so a reader of field, from and to must
    // allow for their absence.
    EXPECT_FALSE(c.field || c.from || c.to);

    records::Journal j;
    j.details = {attr("status_id", "1", "5"), {"cf", "1", "a", "b"}};
    auto lines = chat_history_lines(j, fx.lookups(), std::nullopt, Language::Polish);
    // The custom field change gets a line of its own too, so the two details give two lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"Status: New → Closed",
                                                             "Status: New → Closed"}));
}

TEST(JournalDetailText, Labels) {
    EXPECT_EQ(attribute_label("fixed_version_id"), "Fixed version");
    EXPECT_EQ(attribute_label("start_date"), "Start date");
    // The prefix easy_ goes before the ending _id is looked for. The other way round, easy_id
    // would end as "Easy".
    EXPECT_EQ(attribute_label("easy_id"), "Id");
    EXPECT_EQ(attribute_label("_id"), "");
    // Raising the first letter can lengthen the text: ß becomes SS.
    EXPECT_EQ(attribute_label("ßtraße_id"), "SStraße");
    EXPECT_EQ(short_date_label("2025-+03-+05", Language::English), "5 Mar");
    // The day is not checked against the month, so 40 passes, and the part after it is ignored.
    EXPECT_EQ(short_date_label("2025-03-40-x", Language::Polish), "40 mar");
    // The year is not looked at, so "x" does no harm.
    EXPECT_EQ(short_date_label("x-10-2", Language::Polish), "2 paź");
    // This day is too large for a 32-bit number, so the text is returned as it came.
    EXPECT_EQ(short_date_label("2025-03-99999999999", Language::English), "2025-03-99999999999");
}

TEST(JournalHasText, VisibleTextOnly) {
    struct Row {
        std::optional<std::string> notes;
        bool text;
    };
    // Ordinary white space and the em space (the three bytes E2 80 83) are not text, but a
    // non-breaking space is. A picture has no text, and what stands inside a script does not
    // count.
    const Row rows[] = {
        {std::nullopt, false},       {"<p> </p>", false},    {"<p>&nbsp;</p>", true},
        {"<p></p><p>\n</p>", false}, {"<img src=x>", false}, {"<script>x</script>", false},
        {"\xE2\x80\x83", false},     {"ok", true},
    };
    for (const auto& row : rows) {
        records::Journal j;
        j.notes = row.notes;
        EXPECT_EQ(journal_has_text(j), row.text) << row.notes.value_or("(none)");
    }
}

TEST(PolishCountForm, ThreeForms) {
    // Only exactly 1 takes the first form; 21 does not. Numbers ending in 2, 3 or 4 take the
    // second unless they end in 12, 13 or 14, so 22 and 104 give "b" but 112 gives "c". Zero takes
    // the third.
    const std::pair<std::uint64_t, std::string_view> rows[] = {
        {0, "c"},  {1, "a"},  {2, "b"},  {4, "b"},   {5, "c"},   {11, "c"},     {12, "c"},
        {14, "c"}, {21, "c"}, {22, "b"}, {104, "b"}, {112, "c"}, {1000002, "b"}};
    for (auto [n, form] : rows) EXPECT_EQ(polish_count_form(n, "a", "b", "c"), form) << n;
}

}  // namespace
}  // namespace qo_core::journal_text
