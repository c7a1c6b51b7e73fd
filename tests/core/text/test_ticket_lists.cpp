// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/text/ticket_lists.h"

namespace qo_core::ticket_lists {
namespace {

using records::Issue;
using records::TimeEntry;

// Exercises the helpers that turn issue and time-entry records into the ids, timestamps, rows and
// path pieces behind ticket lists. Every test builds its input in memory and shares no state with
// the others, so they can run in any order. Where a result also has a JSON form, the struct is
// checked first and the writer's exact string after it, which pins field order and how an empty
// value is written.
TEST(TicketLists, LastJournalId) {
    Issue i;
    EXPECT_EQ(last_journal_id(i), 0u);
    // The largest id sits in the middle, so taking the first or the last journal would give 5 or 9
    // and fail.
    for (std::uint64_t id : {5, 12, 9}) i.journals.push_back(records::Journal{.id = id});
    EXPECT_EQ(last_journal_id(i), 12u);
}

TEST(TicketLists, ParseTimestamp) {
    using namespace std::chrono;
    // Dereferences the result directly, so it is meant for texts that must parse; the refused ones
    // go through EXPECT_FALSE below.
    auto utc = [](const char* text) { return parse_timestamp(text)->utc; };
    const date::sys_days may1{date::year{2024} / 5 / 1};
    EXPECT_EQ(utc("2024-05-01T10:00:00Z"), may1 + 10h);
    auto local = parse_timestamp("2024-05-01 10:00:00+02:00");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->utc, may1 + 8h);
    EXPECT_EQ(local->offset, 120min);
    // Lower-case separators are accepted, and digits past the ninth are cut: rounding
    // .123456789999 would give 123456790ns.
    EXPECT_EQ(utc("2024-05-01t10:00:00.123456789999z"), may1 + 10h + 123456789ns);
    // The three bytes are the UTF-8 minus sign U+2212. The literal is split because the hex escape
    // would otherwise take in the digits 01. An offset of -01:30 moves 10:00 to 11:30 UTC.
    EXPECT_EQ(utc("2024-05-01T10:00:00\xE2\x88\x92"
                  "01:30"),
              may1 + 11h + 30min);
    // Second 60 is allowed and rolls over into the next day.
    EXPECT_EQ(utc("2024-05-01T23:59:60.5Z"), may1 + 24h + 500ms);
    // Each text breaks one rule, such as an offset without its colon, 30 February, hour 24, a
    // trailing space or a point with no digits after it.
    for (const char* bad :
         {"2024-05-01T10:00:00", "2024-05-01T10:00:00+0200", "2024-02-30T10:00:00Z",
          "2024-05-01T24:00:00Z", "2024-05-01T10:00:00Z ", "2024-05-01T10:00:00.Z",
          "2024-05-01T10:00:00+24:00", "2024-05-01X10:00:00Z", "2024-5-01T10:00:00Z", ""})
        EXPECT_FALSE(parse_timestamp(bad)) << bad;
}

TEST(TicketLists, LatestOwnEntry) {
    auto entry = [](std::uint64_t id, std::uint64_t issue, const char* day, double hours,
                    std::optional<std::string> comments) {
        TimeEntry e;
        e.id = id;
        e.issue = records::Named{issue, ""};
        e.spent_on = day;
        e.hours = hours;
        e.comments = std::move(comments);
        return e;
    };
    std::vector<TimeEntry> entries{entry(9, 5, "2025-03-03", 2, " done "),
                                   entry(7, 5, "2025-03-03", 1, "x"),
                                   entry(3, 6, "2025-03-09", 4, "other ticket")};
    // Entry 3 has a later day but belongs to ticket 6, so it must not win. The spaces around the
    // comment are kept.
    EXPECT_EQ(latest_own_entry(entries, 5), (LastOwnEntry{2, "2025-03-03", " done "}));
    entries.push_back(entry(1, 5, "2025-03-04", 0.5, "   "));
    // The new entry has the lowest id and stands last, yet its later day wins. A comment of
    // nothing but spaces becomes nullopt.
    EXPECT_EQ(latest_own_entry(entries, 5), (LastOwnEntry{0.5, "2025-03-04", std::nullopt}));
    EXPECT_FALSE(latest_own_entry(entries, 8));
    json::Writer w;
    write_last_own_entry(w, *latest_own_entry(entries, 5));
    EXPECT_EQ(w.str(), R"({"hours":0.5,"spentOn":"2025-03-04","comments":null})");
}

TEST(TicketLists, SubtasksAndDoneStatus) {
    auto sub = [](std::uint64_t id, std::uint64_t status) {
        Issue i;
        i.id = id;
        i.subject = "S" + std::to_string(id);
        i.status = {status, "St" + std::to_string(status)};
        return i;
    };
    std::optional<std::set<std::uint64_t>> closed{{5}};
    // Status 5 is done through the closed set and status 3 through the third value; status 1
    // matches neither. Sorted by id, the rows are 4, 17, 30.
    StatusLookups lookups{closed, std::nullopt, 3, std::nullopt};
    auto rows = sorted_subtasks({sub(30, 5), sub(4, 3), sub(17, 1)}, lookups);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 4u);
    EXPECT_TRUE(rows[0].done);
    EXPECT_FALSE(rows[1].done);
    EXPECT_TRUE(rows[2].done);

    std::optional<std::set<std::uint64_t>> unknown;
    // With 7 in second place, status 7 is done and the 3 in third place no longer counts.
    StatusLookups overridden{unknown, 7, 3, 2};
    EXPECT_TRUE(subtask_row(sub(1, 7), overridden).done);
    EXPECT_FALSE(subtask_row(sub(1, 3), overridden).done);
    EXPECT_FALSE(subtask_row(sub(1, 3), StatusLookups{unknown, {}, {}, {}}).done);

    json::Writer w;
    Issue a = sub(2, 1);
    a.assigned_to = records::Named{9, "Ann"};
    write_subtasks(w, {subtask_row(a, lookups)});
    EXPECT_EQ(w.str(), R"([{"id":2,"subject":"S2","status":"St1","done":false,)"
                       R"("assignee":{"id":9,"name":"Ann"}}])");
}

TEST(TicketLists, UpForGrabs) {
    auto issue = [](std::uint64_t id, std::uint64_t project, std::optional<std::uint64_t> sprint,
                    bool assigned) {
        Issue i;
        i.id = id;
        i.project = {project, ""};
        if (sprint) i.easy_sprint = records::Sprint{*sprint, "", std::nullopt};
        if (assigned) i.assigned_to = records::Named{1, ""};
        return i;
    };
    CurrentSprints sprints{{10, {100, 101}}};
    // Dropped are 2 (no sprint), 3 (sprint 102 is not current), 4 (project 11 has no current
    // sprints) and 5 (assigned). The repeated 1 stays, and input order is kept.
    auto kept = collect_up_for_grabs(
        {issue(1, 10, 100, false), issue(2, 10, std::nullopt, false), issue(3, 10, 102, false),
         issue(4, 11, 100, false), issue(5, 10, 101, true), issue(6, 10, 101, false),
         issue(1, 10, 100, false)},
        sprints);
    std::vector<std::uint64_t> ids;
    for (const auto& i : kept) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 6, 1}));
}

TEST(TicketLists, TextPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(collect_split_by_text("a<bq>b<bq><bq>", "<bq>"), (V{"a", "b", "", ""}));
    EXPECT_EQ(collect_split_pieces("", '-'), V{""});
    // Segments are taken up to "issues", and the leading slash gives the empty first one. The
    // match is case-sensitive, so "Issues" below is an ordinary segment.
    EXPECT_EQ(base_path_segments("/redmine/issues/5"), (V{"", "redmine"}));
    EXPECT_EQ(base_path_segments("/issues"), V{""});
    EXPECT_EQ(base_path_segments("issues/5"), V{});
    EXPECT_EQ(base_path_segments("/a/Issues/b"), (V{"", "a", "Issues", "b"}));
}

}  // namespace
}  // namespace qo_core::ticket_lists
