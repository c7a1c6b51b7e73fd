// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/plan/briefing.h"
#include "support/temp_dir.h"

namespace qo_core::briefing {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// Changes a plan file of picks and skips in a temporary directory and compares the whole result
// after each step. A pick applies to one day; a skip hides an issue until a given day, which no
// longer counts as skipped. Picking returns an undo record that must be handed to the matching
// unpick, as that is how a replaced skip or earlier pick comes back. Dates are passed in
// explicitly, so the results do not depend on the clock.
time_text::OffsetTime at(std::string_view text) {
    return *time_text::parse_rfc3339(text);
}
// Dereferences without a check, so the text must be a valid date.
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}

// Gives the file on one line, in the order the writer uses, so a single comparison covers members,
// order and unknown keys.
std::string compact(const SkipFile& f) {
    json::Writer w;
    records::write_skip_file(w, f);
    return w.take();
}

TEST(Briefing, PickEndsASkipAndUnpickRestoresItWhileItHolds) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(
        tmp / "briefing.json",
        R"({"version": 1, "skips": [{"issueId": 5, "until": "2026-03-03", "at": "2026-02-27T10:00:00+01:00", "by": "team"}]})");
    // On 2 March the skip until 3 March still holds, so the pick removes it from the file and puts
    // it into the undo record. There was no earlier pick that day, which leaves undo.pick empty.
    auto picked = briefing_update_pick(store, 5, day("2026-03-02"));
    ASSERT_TRUE(picked.ok());
    ASSERT_TRUE(picked->undo.skip);
    EXPECT_FALSE(picked->undo.pick);
    EXPECT_EQ(compact(picked->file),
              R"({"version":1,"skips":[],"picks":[{"issueId":5,"on":"2026-03-02"}]})");

    // The skip returns with its time and its unknown member "by". An empty list of picks is left
    // out of the file, while an empty list of skips is written.
    auto back = briefing_update_unpick(store, 5, day("2026-03-02"), picked->undo);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(
        compact(*back),
        R"({"version":1,"skips":[{"issueId":5,"until":"2026-03-03","at":"2026-02-27T10:00:00+01:00","by":"team"}]})");

    // Taken back on the skip's last day or later, the skip has run out and is not restored.
    picked = briefing_update_pick(store, 5, day("2026-03-03"));
    ASSERT_TRUE(picked.ok());
    EXPECT_FALSE(picked->undo.skip);
    picked = briefing_update_pick(store, 5, day("2026-03-02"));
    back = briefing_update_unpick(store, 5, day("2026-03-03"), picked->undo);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(compact(*back), R"({"version":1,"skips":[]})");
}

TEST(Briefing, SecondPickOfADayIsUndoneToTheFirst) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(
        tmp / "briefing.json",
        R"({"version": 1, "skips": [], "picks": [{"issueId": 5, "on": "2026-03-02", "note": 1}, {"issueId": 9, "on": "2026-03-01"}]})");
    auto second = briefing_update_pick(store, 5, day("2026-03-02"));
    ASSERT_TRUE(second.ok());
    // The day-old pick of ticket 9 is gone; the pick of 5 carries its further member.
    EXPECT_EQ(compact(second->file),
              R"({"version":1,"skips":[],"picks":[{"issueId":5,"on":"2026-03-02","note":1}]})");
    ASSERT_TRUE(second->undo.pick);
    // The undo record holds the first pick, so unpicking puts that back instead of leaving the day
    // without one.
    auto back = briefing_update_unpick(store, 5, day("2026-03-02"), second->undo);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->picks.size(), 1u);
    EXPECT_EQ(back->picks[0].unknown.at("note"), 1);
}

TEST(Briefing, SkipReplacesEarlierSkipsAndLeavesTodaysPlan) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // Seen from 6 March, the skip of 7 has just run out and the one of 8 still holds for a day.
    // The picks of 5 and 6 are for that day, and the pick of 9 is a day old.
    write_file(tmp / "briefing.json", R"({"version": 1, "skips": [
        {"issueId": 5, "until": "2026-03-20", "by": "team"},
        {"issueId": 7, "until": "2026-03-06"},
        {"issueId": 8, "until": "2026-03-07"}],
      "picks": [{"issueId": 5, "on": "2026-03-06"}, {"issueId": 6, "on": "2026-03-06"}, {"issueId": 9, "on": "2026-03-05"}]})");
    // The new skip of 5 goes to the end and takes over "by" from the one it replaces, even though
    // its last date is earlier than before. The time is stored in whole seconds, 42.600 becoming
    // 42. The pick of 5 is removed together with the outdated pick of 9, and the pick of 6 stays.
    auto f = briefing_update_skip(store, 5, day("2026-03-06"), day("2026-03-09"),
                                  at("2026-03-06T10:15:42.600+01:00"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(compact(*f),
              R"({"version":1,"skips":[{"issueId":8,"until":"2026-03-07"},)"
              R"({"issueId":5,"until":"2026-03-09","at":"2026-03-06T10:15:42+01:00","by":"team"}],)"
              R"("picks":[{"issueId":6,"on":"2026-03-06"}]})");
}

TEST(Briefing, UnskipKeepsPicksOfOtherDays) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    write_file(tmp / "briefing.json",
               R"({"version": 1, "skips": [{"issueId": 7, "until": "2026-03-01"}],
        "picks": [{"issueId": 9, "on": "2026-03-01"}]})");
    // There is no skip of 5 to remove, yet the skip of 7 that has run out is cleared away. Old
    // picks are left alone, unlike in the updates for pick and skip.
    auto f = briefing_update_unskip(store, 5, day("2026-03-02"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(compact(*f), R"({"version":1,"skips":[],"picks":[{"issueId":9,"on":"2026-03-01"}]})");
}

TEST(Briefing, UnreadableSkipFailsEveryUpdate) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // The skip has no issueId, so the file is valid JSON but not a valid plan.
    const std::string broken = R"({"version": 1, "skips": [{"until": "2026-03-03"}]})";
    write_file(tmp / "briefing.json", broken);
    const auto d = day("2026-03-02");
    EXPECT_FALSE(briefing_read(store).ok());
    EXPECT_FALSE(briefing_update_pick(store, 5, d).ok());
    EXPECT_FALSE(
        briefing_update_skip(store, 5, d, day("2026-03-03"), at("2026-03-02T09:00:00Z")).ok());
    EXPECT_FALSE(briefing_update_unpick(store, 5, d, PickUndo{}).ok());
    EXPECT_FALSE(briefing_update_unskip(store, 5, d).ok());
    // A failed update must leave the file byte for byte as it was, and no copy is set aside under
    // another name.
    EXPECT_EQ(read_file(tmp / "briefing.json"), broken);
    EXPECT_FALSE(std::filesystem::exists(tmp / "briefing.json.bad"));
}

TEST(Briefing, MissingFileIsCreatedOnFirstChange) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // Even an unskip that finds nothing to remove writes the file, in the pretty layout and
    // without a picks member.
    ASSERT_TRUE(briefing_update_unskip(store, 5, day("2026-03-02")).ok());
    EXPECT_EQ(read_file(tmp / "briefing.json"), "{\n  \"version\": 1,\n  \"skips\": []\n}");
}

TEST(Briefing, SkipLastsUntilTheNextWorkingDay) {
    auto no_days_off = [](date::year_month_day) { return false; };
    auto monday_off = [](date::year_month_day d) {
        return d == *time_text::parse_date("2026-03-09");
    };
    // 6 March 2026 is a Friday, so the weekend is passed over and the skip lasts until Monday the
    // 9th. With that Monday off it becomes Tuesday the 10th.
    EXPECT_EQ(skip_until(day("2026-03-06"), no_days_off), day("2026-03-09"));
    EXPECT_EQ(skip_until(day("2026-03-06"), monday_off), day("2026-03-10"));
    EXPECT_EQ(skip_until(day("2026-03-07"), no_days_off), day("2026-03-09"));
    // When each day is off there is no working day to find; the search must still end, and it
    // gives back the starting day.
    EXPECT_EQ(skip_until(day("2026-03-04"), [](date::year_month_day) { return true; }),
              day("2026-03-04"));

    TempDir tmp;
    StoreAccess store{tmp.path()};
    auto until = skip_in_plan(store, 5, at("2026-03-06T16:00:00+01:00"), monday_off);
    ASSERT_TRUE(until.ok());
    EXPECT_EQ(*until, day("2026-03-10"));
    // The end date is exclusive: the skip until the 10th is active on the 9th and gone on the
    // 10th.
    EXPECT_EQ(active_skips(store, day("2026-03-09"))->size(), 1u);
    EXPECT_TRUE(active_skips(store, day("2026-03-10"))->empty());
}

TEST(Briefing, PlanReads) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    // With no file yet, the plan reads as empty instead of failing.
    EXPECT_TRUE(picks_on_day(store, day("2026-03-02"))->empty());
    write_file(tmp / "briefing.json", R"({"version": 3, "skips": [], "picks": [
        {"issueId": 4, "on": "2026-03-01"}, {"issueId": 5, "on": "2026-03-02"}, {"issueId": 5, "on": "2026-03-02"}]})");
    // Repeated picks are both returned, and the pick of the day before is left out. The version
    // number 3 does not stop the read.
    EXPECT_EQ(*picks_on_day(store, day("2026-03-02")), (std::vector<std::uint64_t>{5, 5}));

    // A file that exists but cannot be parsed is an error, so damage is not mistaken for an empty
    // plan.
    write_file(tmp / "briefing.json", "{");
    EXPECT_FALSE(picks_on_day(store, day("2026-03-02")).ok());
    EXPECT_FALSE(active_skips(store, day("2026-03-02")).ok());
}

}  // namespace
}  // namespace qo_core::briefing
