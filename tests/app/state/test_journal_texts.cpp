// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_tray_lib/state/journal_texts.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::state {
namespace {

namespace records = qo_core::records;

records::Journal journal(std::uint64_t id, std::optional<std::string> notes) {
    records::Journal j;
    j.id = id;
    j.user = {7, "Colleague"};
    j.notes = std::move(notes);
    j.created_on = "2026-12-02T10:00:00Z";
    return j;
}

TEST(JournalTexts, ReadingsFollowEditedAddedAndReorderedNotes) {
    JournalTexts texts;
    records::Issue t;
    t.id = 3;
    t.journals = {journal(1, "<p>@ann please look</p>"), journal(2, std::nullopt),
                  journal(3, "<p> </p>")};
    auto r = texts.readings(t, "Ann");
    EXPECT_TRUE(r->has_text(t, t.journals[0]));
    EXPECT_TRUE(r->mentions(t, t.journals[0], "ann"));
    EXPECT_FALSE(r->has_text(t, t.journals[1]));
    // The stock cleaning keeps the paragraph; stripping every element leaves nothing.
    EXPECT_TRUE(r->has_text(t, t.journals[2]));
    EXPECT_FALSE(r->visible(t, t.journals[2]));
    EXPECT_EQ(texts.readings(t, "Ann"), r);

    // The same journal id with edited notes is read again, by the kept readings too.
    t.journals[0].notes = "<p>done, thanks</p>";
    EXPECT_FALSE(r->mentions(t, t.journals[0], "ann"));
    auto edited = texts.readings(t, "Ann");
    EXPECT_NE(edited, r);
    EXPECT_FALSE(edited->mentions(t, t.journals[0], "ann"));

    // Edits that keep the length, and notes that go from none to empty.
    t.journals[0].notes = "<p>@ann, thanks</p>";
    EXPECT_TRUE(texts.readings(t, "Ann")->mentions(t, t.journals[0], "ann"));
    t.journals[0].notes = "<p>@bob, thanks</p>";
    EXPECT_FALSE(texts.readings(t, "Ann")->mentions(t, t.journals[0], "ann"));
    // In longer notes too, wherever the edit falls: every word of the text and its tail.
    for (std::size_t at : {0, 8, 13, 21, 30, 37}) {
        const auto notes = [at](std::string_view who) {
            return "<p>" + std::string(at, 'x') + " @" + std::string(who) + " " +
                   std::string(40 - at, 'y') + "</p>";
        };
        t.journals[0].notes = notes("ann");
        EXPECT_TRUE(texts.readings(t, "Ann")->mentions(t, t.journals[0], "ann")) << at;
        t.journals[0].notes = notes("bob");
        EXPECT_FALSE(texts.readings(t, "Ann")->mentions(t, t.journals[0], "ann")) << at;
    }
    const auto before_empty = texts.readings(t, "Ann");
    t.journals[1].notes = "";
    EXPECT_NE(texts.readings(t, "Ann"), before_empty);

    t.journals.insert(t.journals.begin(), journal(9, "<b>@Ann</b>"));
    auto added = texts.readings(t, "Ann");
    EXPECT_TRUE(added->mentions(t, t.journals[0], "ann"));
    EXPECT_FALSE(added->mentions(t, t.journals[1], "ann"));
    EXPECT_FALSE(added->visible(t, t.journals[3]));

    // A journal of another ticket is read afresh.
    const records::Journal other = journal(1, "<p>@ann</p>");
    EXPECT_TRUE(added->mentions(t, other, "ann"));

    // Mentions are kept for one login: another is looked for afresh, and readings asked for
    // another login are made again.
    t.journals[1].notes = "<p>@bob and @ann</p>";
    const auto for_ann = texts.readings(t, "Ann");
    EXPECT_TRUE(for_ann->mentions(t, t.journals[1], "bob"));
    const auto for_bob = texts.readings(t, "bob");
    EXPECT_NE(for_bob, for_ann);
    EXPECT_TRUE(for_bob->mentions(t, t.journals[1], "bob"));
    EXPECT_FALSE(for_bob->mentions(t, t.journals[0], "bob"));
    EXPECT_TRUE(for_bob->mentions(t, t.journals[0], "ann"));
}

TEST(JournalTexts, CopiesOfTheStateShareThemAndARebuildForgetsGoneTickets) {
    StoreData data = store_data_default();
    IssueRecord r;
    r.issue.id = 4;
    r.issue.journals = {journal(1, "<p>hi</p>")};
    data.issues.emplace(4, r);
    const auto kept = needs_you::ticket_texts(data, data.issues.at(4).issue);
    StoreData copy = data;
    EXPECT_EQ(needs_you::ticket_texts(copy, copy.issues.at(4).issue), kept);

    copy.issues.clear();
    rebuild_issue_index(copy, date::locate_zone("UTC"));
    EXPECT_NE(needs_you::ticket_texts(data, data.issues.at(4).issue), kept);
}

}  // namespace
}  // namespace qo_tray_lib::state
