// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/plan/skip_record.h"

namespace qo_core::records {
namespace {

// Returns a read failure as text, so a row that stops reading shows its message in the failed
// comparison instead of a missing value.
std::string rewrite(std::string_view bytes) {
    auto f = skip_file_from_json(bytes);
    if (!f.ok()) return "error: " + f.error().message;
    json::Writer w;
    write_skip_file(w, *f);
    return w.take();
}

TEST(SkipRecords, ReadAndWriteBack) {
    struct Row {
        const char* in;
        const char* out;
    };
    // Output has a fixed member order whatever the input order, with unknown members after the
    // known ones. `skips` is written even when empty, `picks` only when it has elements, and a
    // null `at` is dropped. Times are normalised in form but keep their offset: +00:00 becomes Z,
    // and a blank separator with +0100 becomes T with +01:00.
    const Row rows[] = {
        {R"({"version": 1})", R"({"version":1,"skips":[]})"},
        {R"({"version": 1, "picks": []})", R"({"version":1,"skips":[]})"},
        {R"({"owner": "x", "version": 1, "picks": [{"on": "2025-03-03", "issueId": 2}]})",
         R"({"version":1,"skips":[],"picks":[{"issueId":2,"on":"2025-03-03"}],"owner":"x"})"},
        {R"({"version": 1, "skips": [{"issueId": 1, "until": "2025-03-04", "at": null}]})",
         R"({"version":1,"skips":[{"issueId":1,"until":"2025-03-04"}]})"},
        {R"({"version": 1, "skips": [{"by": 1, "issueId": 1, "until": "2025-03-04", "at": "2025-03-03T08:00:00+00:00"}]})",
         R"({"version":1,"skips":[{"issueId":1,"until":"2025-03-04","at":"2025-03-03T08:00:00Z","by":1}]})"},
        {R"({"version": 1, "skips": [{"issueId": 1, "until": "2025-03-04", "at": "2025-03-03 09:00:00+0100"}]})",
         R"({"version":1,"skips":[{"issueId":1,"until":"2025-03-04","at":"2025-03-03T09:00:00+01:00"}]})"},
    };
    for (const auto& row : rows) EXPECT_EQ(rewrite(row.in), row.out) << row.in;
}

TEST(SkipRecords, UnreadableFiles) {
    // One bad element fails the whole file rather than being passed over. The cases include a
    // missing version, a version one past the largest unsigned 32-bit number, a day that does not
    // exist, an id given as text, a time without an offset, and arrays in place of objects.
    const char* files[] = {
        R"({"version": 2, "skips": null})",
        R"({"skips": []})",
        R"({"version": 4294967296})",
        R"({"version": 1, "skips": [{"issueId": 1, "until": "2025-02-30"}]})",
        R"({"version": 1, "skips": [{"issueId": "1", "until": "2025-03-01"}]})",
        R"({"version": 1, "skips": [{"issueId": 1, "until": "2025-03-01", "at": "2025-03-03T09:00:00"}]})",
        R"({"version": 1, "picks": [[1, "2025-03-03"]]})",
        R"([1, []])",
    };
    for (const char* f : files) EXPECT_FALSE(skip_file_from_json(f).ok()) << f;
}

TEST(SkipRecords, ListHelpers) {
    const auto d = *time_text::parse_date("2025-03-03");
    std::vector<PlanPick> picks{
        {4, d, {}}, {5, *time_text::parse_date("2025-03-04"), {}}, {4, d, {}}};
    // Duplicates are kept in list order: issue 4 was picked twice on that day and is returned
    // twice.
    EXPECT_EQ(collect_picks_on_day(picks, d), (std::vector<std::uint64_t>{4, 4}));
    EXPECT_TRUE(collect_picks_on_day({}, d).empty());

    std::vector<HabitEntry> entries{
        {HabitKind::Skipped, 1, *time_text::parse_rfc3339("2025-03-03T09:00:00+01:00"), {}},
        {HabitKind::Picked, 1, *time_text::parse_rfc3339("2025-03-03T10:00:00+01:00"), {}},
        {HabitKind::Skipped, 2, *time_text::parse_rfc3339("2025-03-03T10:00:00+01:00"), {}},
        {HabitKind::Skipped, 1, *time_text::parse_rfc3339("2025-03-03T08:00:00Z"), {}},
    };
    // Both the kind and the issue must match, which drops the pick and the skip of issue 2. The
    // two times left are one instant, 09:00 at +01:00 and 08:00 in UTC. They compare equal, and
    // they are not merged.
    auto times = collect_skip_times_for_issue(entries, 1);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);

    // The compact form leaves out a missing `at` and writes the extra pair flat after the known
    // members.
    Skip s{1, d, std::nullopt, {{"by", "team"}}};
    EXPECT_EQ(serialize_skip_compact(s), R"({"issueId":1,"until":"2025-03-03","by":"team"})");
}

}  // namespace
}  // namespace qo_core::records
