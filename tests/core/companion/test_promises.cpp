// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/calendar/calendar.h"
#include "qo_core/companion/promises.h"

namespace qo_core::promises {
namespace {

// Checks how find_promise() turns a phrase in a user's latest journal, such as "jutro" or "next
// week", into a day. The fixture installs a calendar with Monday 2026-03-09 off, and
// next_working() hands that calendar to the search as a callback. promise() wraps one note in an
// issue with a single journal by user 7, while the last test builds longer histories with
// issue_with().
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}

// The calendar's working days: Monday to Friday, with 2026-03-09 (a Monday) off.
date::year_month_day next_working(date::year_month_day d) {
    return calendar::next_working_day(d);
}

class Promises : public ::testing::Test {
protected:
    void SetUp() override {
        // install_calendar() sets state outside the fixture that next_working() reads later.
        // TearDown puts a default calendar back so that the day off doesn't reach other tests.
        calendar::Calendar c;
        c.days_off.kind = calendar::DaysOff::Kind::days;
        c.days_off.days = {day("2026-03-09")};
        calendar::install_calendar(c);
    }
    void TearDown() override { calendar::install_calendar(calendar::Calendar{}); }
};

records::Issue issue_with(
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::optional<std::string>, std::string>>
        journals) {
    records::Issue issue;
    for (auto& [id, user, notes, created] : journals) {
        records::Journal j;
        j.id = id;
        j.user.id = user;
        // Missing notes are kept as missing and the journal is still added, because a journal
        // without text also counts when the latest one is chosen.
        j.notes = notes;
        j.created_on = created;
        issue.journals.push_back(j);
    }
    return issue;
}

std::optional<records::PromiseHit> promise(std::string notes,
                                           std::string created = "2026-03-03T10:00:00Z") {
    return find_promise(issue_with({{1, 7, notes, created}}), 7, date::locate_zone("UTC"),
                        next_working);
}

TEST_F(Promises, PhrasesAndTheirDays) {
    struct Row {
        const char* notes;
        const char* created;  // the comment's day
        const char* word;
        const char* on;
    };
    // "tomorrow or next week" gives the earlier day when the two differ: from Tuesday 3 March it
    // is the 4th. From Friday 13 March both lead to Monday the 16th, and "next week" is the word
    // reported. The day off moves "jutro" from Friday the 6th to Tuesday the 10th, but "next week"
    // and "on monday" still give the 9th. "on monday" written on a Monday means the one a week
    // later. Case, entities and no-break spaces don't prevent a match.
    const Row rows[] = {
        {"<p>Zrobię jutro</p>", "2026-03-06T10:00:00Z", "jutro",
         "2026-03-10"},  // Friday, Monday off
        {"pojutrze", "2026-03-05T10:00:00Z", "pojutrze", "2026-03-10"},
        {"zrobię do jutra, jutro rano", "2026-03-03T10:00:00Z", "do jutra", "2026-03-04"},
        {"tomorrow or next week", "2026-03-03T10:00:00Z", "tomorrow", "2026-03-04"},
        {"tomorrow or next week", "2026-03-13T10:00:00Z", "next week", "2026-03-16"},
        {"on monday", "2026-03-02T10:00:00Z", "on monday", "2026-03-09"},
        {"W PIĄTEK", "2026-03-02T10:00:00Z", "w piątek", "2026-03-06"},
        {"next&nbsp;week", "2026-03-03T10:00:00Z", "next week", "2026-03-09"},
        {"next\u00A0week", "2026-03-03T10:00:00Z", "next week", "2026-03-09"},
        {"(jutro).", "2026-03-03T10:00:00Z", "jutro", "2026-03-04"},
    };
    for (const auto& row : rows) {
        auto hit = promise(row.notes, row.created);
        ASSERT_TRUE(hit) << row.notes;
        EXPECT_EQ(hit->word, row.word) << row.notes;
        EXPECT_EQ(time_text::format_date(hit->on), row.on) << row.notes;
        EXPECT_EQ(hit->at, row.created);
    }
}

TEST_F(Promises, NoMatch) {
    // A phrase must stand as a word of its own, so a letter or digit directly before "jutro" rules
    // it out. Text inside a blockquote isn't searched, and a bare day name is no promise.
    for (const char* notes :
         {"mondays are long", "ajutro", "1jutro", "<blockquote>jutro</blockquote>ok", "sobota"}) {
        EXPECT_FALSE(promise(notes)) << notes;
    }
    // Without a readable creation time there is no day to count from, so even a known phrase gives
    // nothing.
    EXPECT_FALSE(promise("jutro", "yesterday"));
}

TEST_F(Promises, OnlyTheUsersLatestOwnJournalCounts) {
    const auto zone = date::locate_zone("UTC");
    auto later_without_notes = issue_with(
        {{1, 7, "jutro", "2026-03-03T10:00:00Z"}, {2, 7, std::nullopt, "2026-03-03T11:00:00Z"}});
    // The newer journal by user 7 has no notes, yet it is the one that counts; the search doesn't
    // fall back to "jutro" in the older one.
    EXPECT_FALSE(find_promise(later_without_notes, 7, zone, next_working));
    auto others_later = issue_with(
        {{1, 7, "jutro", "2026-03-03T10:00:00Z"}, {5, 8, "next week", "2026-03-04T11:00:00Z"}});
    // Journal 5 is newer but belongs to user 8, so user 7's own journal still decides. User 9 has
    // no journal here and gets no result.
    EXPECT_EQ(find_promise(others_later, 7, zone, next_working)->word, "jutro");
    EXPECT_FALSE(find_promise(others_later, 9, zone, next_working));
}

}  // namespace
}  // namespace qo_core::promises
