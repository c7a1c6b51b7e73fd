// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qo_core/json/record.h"
#include "qo_core/records/issue_change.h"

namespace qo_core::records {
namespace {

using namespace date::literals;
using date::March;

// Also rejects text after the value, so a row passes only if the entire string is one change.
json::Result<IssueChange> parse(std::string_view text) {
    return json::parse_whole<IssueChange>(text, read_issue_change);
}

std::string outcome(std::string_view text) {
    auto r = parse(text);
    return r.ok() ? std::string("ok") : r.error().message;
}

// Gives the stored form, which differs from the request body: it has no outer "issue" object, and
// its keys follow the declaration and not the alphabet.
std::string stored(const IssueChange& c) {
    json::Writer w;
    write_issue_change(w, c);
    return w.take();
}

TEST(IssueChangeBody, EmptyChangeIsAnEmptyObject) {
    // A change with nothing set still produces the outer object, with no members inside. An empty
    // change is therefore visible through `empty()` and not through an empty body.
    EXPECT_EQ(issue_change_body({}), R"({"issue":{}})");
    EXPECT_EQ(stored({}), "{}");
    EXPECT_TRUE(IssueChange{}.empty());
}

TEST(IssueChangeBody, ValueFormsAndSortedKeys) {
    IssueChange c;
    c.status_id = 3;
    c.notes = "hi \"you\"";
    c.due_date = Sent<Date>::set(date::year{2025} / March / 31);
    // A whole number is written without a decimal part, so 4.0 becomes 4, while 0.25 keeps its
    // fraction. This differs from the stored issue, where 3.0 stays 3.0.
    c.estimated_hours = Sent<double>::set(4.0);
    c.easy_story_points = Sent<double>::set(0.25);
    // Clearing is an explicit instruction and is written as an empty string. A member that was not
    // touched is left out instead, so the two must not be merged.
    c.parent_issue_id = Sent<std::uint64_t>::clear();
    // The upload has no content type, and that key is left out rather than written as null.
    c.uploads = {{"tok", "a b.png", std::nullopt}};
    EXPECT_EQ(issue_change_body(c),
              R"({"issue":{"due_date":"2025-03-31","easy_story_points":0.25,"estimated_hours":4,)"
              R"("notes":"hi \"you\"","parent_issue_id":"","status_id":3,)"
              R"("uploads":[{"filename":"a b.png","token":"tok"}]}})");
    // Stored form: declaration order, same value forms.
    EXPECT_EQ(
        stored(c),
        R"({"status_id":3,"notes":"hi \"you\"","uploads":[{"token":"tok","filename":"a b.png"}],)"
        R"("easy_story_points":0.25,"parent_issue_id":"","due_date":"2025-03-31","estimated_hours":4})");
    // The reset drops the earlier values, so only the two cleared members can appear in the next
    // body.
    c = {};
    c.due_date = Sent<Date>::clear();
    c.estimated_hours = Sent<double>::clear();
    EXPECT_EQ(issue_change_body(c), R"({"issue":{"due_date":"","estimated_hours":""}})");
    // 1e300 is a whole number but does not fit an integer. It is written as 9223372036854775807,
    // the largest signed 64-bit value, instead of overflowing.
    c.estimated_hours = Sent<double>::set(1e300);
    EXPECT_EQ(issue_change_body(c),
              R"({"issue":{"due_date":"","estimated_hours":9223372036854775807}})");
}

TEST(IssueChangeRecord, StoredFormRoundTrips) {
    // The change mixes set and cleared values across its twelve members, so the round trip shows
    // that an empty string reads back as cleared and not as unset.
    IssueChange c;
    c.status_id = 1;
    c.project_id = 2;
    c.assigned_to_id = 3;
    c.priority_id = 4;
    c.author_id = 5;
    c.notes = "n";
    c.uploads = {{"t", "f", "text/plain"}, {"t2", "g", std::nullopt}};
    c.easy_sprint_id = Sent<std::uint64_t>::set(7);
    c.easy_story_points = Sent<double>::set(2.5);
    c.parent_issue_id = Sent<std::uint64_t>::clear();
    c.due_date = Sent<Date>::clear();
    c.estimated_hours = Sent<double>::set(3.0);
    auto back = parse(stored(c));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, c);
}

TEST(IssueChangeRecord, NonFiniteNumbersNeverReachTheFile) {
    IssueChange c;
    // Both numbers are set but have no JSON form, so they are dropped from the stored text and
    // from the body, and the result looks like a change without them.
    c.estimated_hours = Sent<double>::set(std::numeric_limits<double>::infinity());
    c.easy_story_points = Sent<double>::set(std::nan(""));
    EXPECT_EQ(stored(c), "{}");
    EXPECT_EQ(issue_change_body(c), R"({"issue":{}})");
}

TEST(IssueChangeRecord, SentReading) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const std::string no_variant = "data did not match any variant of untagged enum Sent";
    // A `Sent` member takes a value of its type or the empty string, which clears it. Other text
    // is reported as unexpected, and null matches no variant. Plain optional members such as
    // `status_id` differ: there null means the same as leaving the member out. In the positional
    // form the first six places must be present, even if null, so five elements report length 5,
    // the place of `notes`.
    const Row rows[] = {
        {R"({"easy_sprint_id":""})", "ok"},
        {R"({"easy_sprint_id":"12"})", "unexpected \"12\""},
        {R"({"easy_sprint_id":null})", no_variant},
        {R"({"easy_sprint_id":-1})", no_variant},
        {R"({"easy_sprint_id":1.5})", no_variant},
        {R"({"estimated_hours":2})", "ok"},
        {R"({"estimated_hours":"2"})", "unexpected \"2\""},
        {R"({"due_date":"2025-02-30"})", "unexpected \"2025-02-30\""},
        {R"({"due_date":20250101})", no_variant},
        {R"({"due_date":{}})", no_variant},
        {R"({"status_id":null,"notes":null,"zz":[1]})", "ok"},
        {R"({"status_id":-2})", "invalid value: integer `-2`, expected u64"},
        {R"({"uploads":null})", "invalid type: null, expected a sequence"},
        {R"({"uploads":[{"token":"t"}]})", "missing field `filename`"},
        {R"({"notes":"a","notes":"b"})", "duplicate field `notes`"},
        {R"([null,null,null,null,null,null])", "ok"},
        {R"([null,null,null,null,null])",
         "invalid length 5, expected struct IssueChange with 12 elements"},
        {"\"x\"", "invalid type: string \"x\", expected struct IssueChange"},
    };
    for (const auto& row : rows) EXPECT_EQ(outcome(row.text), row.expected) << row.text;

    // Covers three states in one text: cleared by the empty string, set to a value, and absent.
    // The whole number 2 reads as the double 2.0.
    auto c = parse(R"({"easy_sprint_id":"","estimated_hours":2,"due_date":"2025-03-31"})").value();
    EXPECT_EQ(c.easy_sprint_id, Sent<std::uint64_t>::clear());
    EXPECT_EQ(c.estimated_hours, Sent<double>::set(2.0));
    EXPECT_EQ(c.due_date, Sent<Date>::set(date::year{2025} / March / 31));
    EXPECT_FALSE(c.parent_issue_id.has_value());
}

TEST(NewIssueBody, WrittenMembersInWireOrder) {
    // Only members that were given appear in the body. The unset description and the empty lists
    // leave no key behind.
    NewIssue plain;
    plain.project_id = 3;
    plain.tracker_id = 1;
    plain.subject = "Crash";
    plain.priority_id = 4;
    EXPECT_EQ(new_issue_body(plain),
              R"({"issue":{"priority_id":4,"project_id":3,"subject":"Crash","tracker_id":1}})");
    NewIssue full = plain;
    full.description = "d";
    full.uploads = {{"t", "f", "text/plain"}};
    // The flag chooses the form of the value, not the number of strings: false writes the single
    // string bare, and true writes an array.
    full.custom_fields = {{7, {"ACME"}, false}, {8, {"a", "b"}, true}};
    // Keys are sorted at each level, so `custom_fields` comes first in the issue and
    // `content_type` comes before `filename` in the upload, regardless of the order of assignment.
    EXPECT_EQ(
        new_issue_body(full),
        R"({"issue":{"custom_fields":[{"id":7,"value":"ACME"},{"id":8,"value":["a","b"]}],)"
        R"("description":"d","priority_id":4,"project_id":3,"subject":"Crash","tracker_id":1,)"
        R"("uploads":[{"content_type":"text/plain","filename":"f","token":"t"}]}})");
}

}  // namespace
}  // namespace qo_core::records
