// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qo_core/json/record.h"
#include "qo_tray_lib/editing/form_args.h"

namespace qo_tray_lib::forms {

namespace json = qo_core::json;

namespace {

// Parses the text as one complete JSON value through the product's own reader, so these tests see
// the same refusals as a real argument.
json::Result<TicketUpdate> update(std::string_view text) {
    return json::parse_whole<TicketUpdate>(text, read_ticket_update);
}

json::Result<NewTicket> new_ticket(std::string_view text) {
    return json::parse_whole<NewTicket>(text, read_new_ticket);
}

}  // namespace

TEST(TicketUpdateArg, ThreeStatesAndNullAsAbsent) {
    // For statusId null means the same as leaving the field out, while for sprintId it is a
    // request to clear the sprint. storyPoints is left out and stays unset, and the unknown field
    // "other" is skipped.
    auto u = update(R"({"note":"","statusId":null,"sprintId":null,"dueDate":"2025-03-31",)"
                    R"("estimatedHours":4,"other":[1]})");
    ASSERT_TRUE(u.ok()) << u.error().text();
    EXPECT_FALSE(u->status_id);
    ASSERT_TRUE(u->sprint_id);
    EXPECT_TRUE(u->sprint_id->is_clear());
    EXPECT_FALSE(u->story_points);
    EXPECT_EQ(u->due_date->value, qo_core::records::parse_date("2025-03-31"));
    EXPECT_EQ(u->estimated_hours->value, 4.0);

    auto set = update(R"({"note":"x","sprintId":7})");
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->sprint_id->value, 7u);
    // The record may also come as an array in field order: the fifth element is the note and the
    // sixth the hours. Elements after the hours may be left off, but the hours may not, as
    // "invalid length 5" shows in the next test.
    auto array = update(R"([1,null,null,null,"n",2.5])");
    ASSERT_TRUE(array.ok()) << array.error().text();
    EXPECT_EQ(array->hours, 2.5);
}

TEST(TicketUpdateArg, Refused) {
    struct Case {
        const char* text;
        const char* needle;
    };
    // The needles are parts of the reader's messages. The note is required and can't be null,
    // dates are text and must exist in the calendar, ids are whole and not negative, and 1e400 is
    // beyond what a double can hold.
    const Case cases[] = {
        {R"({})", "missing field `note`"},
        {R"({"note":null})", "invalid type: null"},
        {R"({"note":"a","note":"b"})", "duplicate field `note`"},
        {R"({"note":"","dueDate":"2025-13-01"})", "out of range"},
        {R"({"note":"","dueDate":20250101})", "invalid type"},
        {R"({"note":"","statusId":-1})", "invalid value"},
        {R"({"note":"","statusId":1.5})", "invalid type"},
        {R"({"note":"","files":null})", "invalid type: null"},
        {R"({"note":"","hours":1e400})", "out of range"},
        {R"([1,null,null,null,"n"])", "invalid length 5"},
    };
    for (const auto& c : cases) {
        auto u = update(c.text);
        ASSERT_FALSE(u.ok()) << c.text;
        EXPECT_NE(u.error().text().find(c.needle), std::string::npos)
            << c.text << " -> " << u.error().text();
    }
}

TEST(TicketUpdateArg, Change) {
    // The note holds two spaces and a no-break space, which trimming removes as well. The hours
    // are booked separately, so no change is left.
    auto u = update(R"({"note":"  \u00a0","hours":1})");
    ASSERT_TRUE(u.ok());
    // Stands in for the step that rewrites the note. The brackets show that it gets the note
    // already trimmed and that its result is what ends up in the change.
    auto marked = [](const std::string& s) { return "[" + s + "]"; };
    EXPECT_TRUE(issue_change_from_update(*u, {}, marked).empty());
    auto n = update(R"({"note":" hi @ann\n","statusId":2,"sprintId":null})");
    ASSERT_TRUE(n.ok());
    auto c = issue_change_from_update(*n, {}, marked);
    EXPECT_EQ(c.notes, "[hi @ann]");
    EXPECT_EQ(c.status_id, 2u);
    ASSERT_TRUE(c.easy_sprint_id);
    EXPECT_TRUE(c.easy_sprint_id->is_clear());
    EXPECT_FALSE(c.project_id);
}

TEST(NewTicketArg, Forms) {
    // The offset is converted when reading: 10:15 at +02:00 is kept as 08:15 UTC.
    auto t = new_ticket(R"({"projectId":1,"trackerId":2,"subject":"S","check":)"
                        R"({"since":"2025-03-31T10:15:00+02:00","projectId":1,"subject":"S"}})");
    ASSERT_TRUE(t.ok()) << t.error().text();
    EXPECT_EQ(qo_core::records::utc_text(t->check->since), "2025-03-31T08:15:00Z");
    // The nested check may be an array too, here moment, project and subject.
    auto array = new_ticket(R"([1,2,"S",null,null,[4],["2025-03-31T08:15:00Z",1,"S"]])");
    ASSERT_TRUE(array.ok()) << array.error().text();
    EXPECT_EQ(array->files, std::vector<std::uint64_t>{4});
    // In order: no tracker, a null subject, a check that is not a record, and a moment without an
    // offset, which can't be placed in time.
    for (const char* bad :
         {R"({"projectId":1,"subject":"S"})", R"({"projectId":1,"trackerId":2,"subject":null})",
          R"({"projectId":1,"trackerId":2,"subject":"S","check":"x"})",
          R"({"projectId":1,"trackerId":2,"subject":"S","check":{"since":)"
          R"("2025-03-31T08:15:00","projectId":1,"subject":"S"}})"}) {
        EXPECT_FALSE(new_ticket(bad).ok()) << bad;
    }
}

TEST(TicketArgs, ArrayLongerThanTheRecordIsRefusedByItsLength) {
    // Gives "read" for an accepted text, so a case that wrongly parses fails with a readable
    // difference.
    auto refusal = [](const auto& r) { return r.ok() ? std::string("read") : r.error().message; };
    auto picks = [](std::string_view text) {
        return json::parse_whole<std::vector<Pick>>(text, read_picks);
    };
    // The length given is the full one, not the place of the first surplus element: an update has
    // 11 fields, so one extra gives 12 and three give 14. A new ticket has 7. For a nested array
    // its own length counts, so a check of 4 elements reports 4 although the outer array has the
    // right 7.
    const std::pair<std::string, std::size_t> cases[] = {
        {refusal(update(R"([1,null,null,null,"n",2,[],null,null,null,null,{"x":[1]}])")), 12},
        {refusal(update(R"([1,null,null,null,"n",2,[],null,null,null,null,1,2,3])")), 14},
        {refusal(new_ticket(R"([1,2,"S",null,null,[],null,"extra"])")), 8},
        {refusal(new_ticket(R"([1,2,"S",null,null,[],["2025-03-31T08:15:00Z",1,"S",0]])")), 4},
        {refusal(picks(R"([["k",true,1]])")), 3},
    };
    for (const auto& [message, length] : cases) {
        EXPECT_EQ(message,
                  fmt::format("invalid length {}, expected fewer elements in array", length));
    }
}

}  // namespace qo_tray_lib::forms
