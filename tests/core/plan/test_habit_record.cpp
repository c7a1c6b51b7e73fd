// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/plan/habit_record.h"

namespace qo_core::records {
namespace {

TEST(HabitRecords, WhichElementsRead) {
    struct Row {
        const char* element;
        bool reads;
    };
    // The array form is positional, with three or four elements: kind, issue id, moment and extra.
    // In the object form the kind is a case-sensitive name, or an object with that name over null.
    // The id must be a non-negative integer, so even 1.0 fails. The moment needs an offset or UTC,
    // and "extra" may be a string, null or absent.
    const Row rows[] = {
        {R"(["picked", 12, "2025-03-03T09:00:00+01:00"])", true},
        {R"(["reminderAt", 12, "2025-03-03T09:00:00+01:00", "9:30"])", true},
        {R"(["picked", 12])", false},
        {R"(["picked", 12, "2025-03-03T09:00:00+01:00", null, 1])", false},
        {R"({"kind": {"opened": null}, "issueId": 1, "at": "2025-03-03 09:00:00 UTC"})", true},
        {R"({"kind": {"opened": 1}, "issueId": 1, "at": "2025-03-03T09:00:00Z"})", false},
        {R"({"kind": "Opened", "issueId": 1, "at": "2025-03-03T09:00:00Z"})", false},
        {R"({"kind": "opened", "issueId": -1, "at": "2025-03-03T09:00:00Z"})", false},
        {R"({"kind": "opened", "issueId": 1.0, "at": "2025-03-03T09:00:00Z"})", false},
        {R"({"kind": "opened", "issueId": 1, "at": "2025-03-03T09:00:00"})", false},
        {R"({"kind": "opened", "issueId": 1, "at": "2025-03-03T09:00:00Z", "extra": 5})", false},
        {R"({"kind": "opened", "issueId": 1, "at": "2025-03-03T09:00:00Z", "extra": null})", true},
        {R"({"kind": "opened", "at": "2025-03-03T09:00:00Z"})", false},
        {R"("opened")", false},
        {R"(null)", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(habit_entry_from_value(json::Value::parse(row.element)).has_value(), row.reads)
            << row.element;
    }
}

TEST(HabitRecords, PageFormKeepsDeclarationOrder) {
    HabitEntry e{HabitKind::ReminderAt, 4, *time_text::parse_rfc3339("2025-03-14T09:30:05+01:00"),
                 "9:30"};
    // Here the kind comes first, while the file sorts its keys and starts with "at".
    EXPECT_EQ(
        serialize_habit_entry(e),
        R"({"kind":"reminderAt","issueId":4,"at":"2025-03-14T09:30:05+01:00","extra":"9:30"})");
    e.extra.reset();
    // An empty extra is left out altogether, not written as null.
    EXPECT_EQ(serialize_habit_entries({e}),
              R"([{"kind":"reminderAt","issueId":4,"at":"2025-03-14T09:30:05+01:00"}])");
}

TEST(HabitRecords, FileRecord) {
    // The version is required. A missing "entries" reads as an empty list, but an explicit null is
    // an error, and the record has no array form.
    EXPECT_FALSE(habit_file_from_json(R"({"entries": []})").ok());
    EXPECT_FALSE(habit_file_from_json(R"({"version": 1, "entries": null})").ok());
    EXPECT_FALSE(habit_file_from_json(R"([1, []])").ok());
    auto f = habit_file_from_json(R"({"version": 3})");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->version, 3u);
    EXPECT_TRUE(f->entries().empty());
}

}  // namespace
}  // namespace qo_core::records
