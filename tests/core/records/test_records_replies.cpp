// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qo_core/records/replies.h"

namespace qo_core::records {
namespace {

// Checks the readers of list items, whole reply bodies and user records, mostly by their exact
// error messages, which tell a wrong type from a missing or repeated field. `reader` wraps a
// record's read function as a function from text to "ok" or the message, so that one table can mix
// record types. `whole` does the same for a result that is already read. The reply tests pass a
// body to read_page or read_wrap together with the key to look for and the reader for what lies
// under it.
template <class T, class Read>
std::function<std::string(std::string_view)> reader(Read read) {
    // Captures `read` by copy, because the returned function is called long after this one has
    // ended.
    return [read](std::string_view text) {
        auto r = json::parse_whole<T>(text, read);
        return r.ok() ? std::string("ok") : r.error().message;
    };
}

// The const reference also binds to a temporary, which lives to the end of the full expression, so
// calls can be nested as in `whole(user(...))`.
template <class R>
std::string whole(const json::Result<R>& r) {
    return r.ok() ? std::string("ok") : r.error().message;
}

TEST(ListItemRecords, ReadRules) {
    struct Row {
        std::function<std::string(std::string_view)> read;
        std::string text;
        std::string expected;
    };
    auto activity = reader<Activity>(read_activity);
    auto status = reader<IssueStatus>(read_status);
    auto project = reader<ProjectInfo>(read_project_info);
    auto entry = reader<TimeEntry>(read_time_entry);
    auto by_project = reader<ProjectMembership>(read_membership_project);
    auto by_user = reader<UserMembership>(read_membership_user);
    auto tracker = reader<Tracker>(read_tracker);
    auto meta = reader<ProjectMeta>(read_project_meta);
    auto hit = reader<Hit>(read_hit);
    // The struct name in a message is the reader's own and can differ from the C++ type:
    // IssueStatus reports Status, ProjectMembership reports Membership. The length is the position
    // of the first required element that is missing, not the number given. For `[1,[1]]` a
    // TimeEntry has positions 0 and 1, may do without 2 and 3, and fails at the activity in
    // position 4, so the message says 4. A status is a u8, so 300 and -1 are both out of range.
    const Row rows[] = {
        {activity, R"({"id":1,"active":null})", "invalid type: null, expected a boolean"},
        {status, R"({"id":1})", "missing field `name`"},
        {status, R"({"id":1,"name":"x","is_closed":1})",
         "invalid type: integer `1`, expected a boolean"},
        {status, R"("x")", "invalid type: string \"x\", expected struct Status"},
        {project, R"({"id":1,"status":300})", "invalid value: integer `300`, expected u8"},
        {project, R"({"id":1,"status":-1})", "invalid value: integer `-1`, expected u8"},
        {project, R"({"id":1,"parent":{"id":2}})", "ok"},
        {entry, R"({"id":1,"project":{"id":1},"activity":{"id":1},"hours":"2","spent_on":"d"})",
         "invalid type: string \"2\", expected f64"},
        {entry, R"({"id":1,"project":{"id":1},"spent_on":"d"})", "missing field `activity`"},
        {entry, R"([1,[1]])", "invalid length 4, expected struct TimeEntry with 8 elements"},
        {entry, R"([1,[1],null,null,[2],1.5,"d"])", "ok"},
        {entry, R"([1,[1],null,null,[2],1.5,"d",null,9])", "trailing characters"},
        {by_project, "[]", "invalid length 0, expected struct Membership with 1 element"},
        {by_project, R"({"project":null})", "invalid type: null, expected struct Named"},
        {by_user, R"({"group":{"id":3}})", "ok"},
        {by_user, "[]", "ok"},
        {by_user, R"([null,1])", "trailing characters"},
        {hit, R"({"id":1,"title":"t"})", "missing field `type`"},
        {tracker, R"({"id":1,"name":"Bug","enabled_standard_fields":null})",
         "invalid type: null, expected a sequence"},
        {tracker, R"({"id":1,"name":"Bug","enabled_standard_fields":[3]})",
         "invalid type: integer `3`, expected a string"},
        {tracker, "[1]", "invalid length 1, expected struct Tracker with 4 elements"},
        {meta, R"({"id":1,"identifier":"a"})", "missing field `name`"},
        {meta, R"({"id":1,"name":"n","identifier":"a","trackers":[],"trackers":[]})",
         "duplicate field `trackers`"},
        {meta, R"([1,"n"])", "invalid length 2, expected struct ProjectMeta with 6 elements"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.read(row.text), row.expected) << row.text;

    // Defaults are not all empty or false: an Activity with nothing but an id ends with its last
    // member true. A table of "ok" rows would not notice if that changed.
    EXPECT_EQ(json::parse_whole<Activity>(R"({"id":3})", read_activity).value(),
              (Activity{3, false, true}));
    EXPECT_EQ(json::parse_whole<ProjectInfo>(R"([5])", read_project_info).value(),
              (ProjectInfo{5, "", 0, {}}));
}

TEST(ReplyEnvelopes, ReadRules) {
    // Reads a page of issues and keeps just the outcome. The count has its own checks below, on
    // the result itself.
    auto page = [](std::string_view body) {
        return whole(read_page<Issue>(body, "issues", read_issue));
    };
    // `limit` is an unknown key and is skipped, and the total may be missing. When the total is
    // present it must be a whole number from 0 up: null, 12.0 and -1 each fail below.
    EXPECT_EQ(page(R"({"issues":[],"limit":100})"), "ok");
    EXPECT_EQ(
        read_page<Issue>(R"({"total_count":250,"issues":[]})", "issues", read_issue)->total_count,
        250u);
    // In array form the items come first and the total second, and the key name plays no part.
    EXPECT_EQ(read_page<Issue>(R"([[],250])", "issues", read_issue)->total_count, 250u);
    EXPECT_EQ(page("[[]]"), "ok");
    EXPECT_EQ(page("[]"), "invalid length 0, expected struct Page with 2 elements");
    EXPECT_EQ(page("[[],1,2]"), "trailing characters");
    EXPECT_EQ(page(R"({"issues":[],"total_count":null})"), "invalid type: null, expected u64");
    EXPECT_EQ(page(R"({"issues":[],"total_count":12.0})"),
              "invalid type: floating point `12.0`, expected u64");
    EXPECT_EQ(page(R"({"issues":[],"total_count":-1})"),
              "invalid value: integer `-1`, expected u64");
    // Keys are compared with case, so `Issues` is just another unknown key and the wanted one
    // counts as missing.
    EXPECT_EQ(page(R"({"Issues":[]})"), "missing field `issues`");
    // A web page in place of JSON fails at its first character, and an empty body has a message of
    // its own. After the value, white space is allowed and other text is not.
    EXPECT_EQ(page("<html>"), "expected value");
    EXPECT_EQ(page(""), "EOF while parsing a value");
    EXPECT_EQ(page("{\"issues\":[]} \n"), "ok");
    EXPECT_EQ(page("{\"issues\":[]}x"), "trailing characters");

    auto wrap = [](std::string_view body) {
        return whole(read_wrap<Created>(body, "issue", read_created));
    };
    EXPECT_EQ(wrap(R"({"issue":{"id":1234,"subject":"s"}})"), "ok");
    // A repeated key is an error; neither the first nor the last object wins.
    EXPECT_EQ(wrap(R"({"issue":{"id":1},"issue":{"id":2}})"), "duplicate field `issue`");
    EXPECT_EQ(wrap(R"({"Issue":{"id":1}})"), "missing field `issue`");
    EXPECT_EQ(wrap(R"({"issue":{"id":"5"}})"), "invalid type: string \"5\", expected u64");
    EXPECT_EQ(wrap("[]"), "invalid length 0, expected struct Wrap with 1 element");

    // The list must stand under its full key. The shorter `activities` is skipped as unknown, and
    // then the required key is missing.
    EXPECT_EQ(whole(read_activities(R"({"activities":[]})")),
              "missing field `time_entry_activities`");
    EXPECT_EQ(whole(read_statuses(R"({"issue_statuses":[],"total_count":3})")), "ok");
    // A body without an error list reads as an empty list, so callers need no special case for it.
    // A list that is present but null, or that holds a number, is still refused.
    EXPECT_TRUE(read_errors("{}")->empty());
    EXPECT_TRUE(read_errors("[]")->empty());
    EXPECT_EQ(whole(read_errors(R"({"errors":null})")), "invalid type: null, expected a sequence");
    EXPECT_EQ(whole(read_errors(R"({"errors":[1]})")),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(whole(read_uploaded(R"({"upload":null})")),
              "invalid type: null, expected struct Token");
    // The token is taken from inside `upload`. The one beside it, "x", is ignored.
    EXPECT_EQ(read_uploaded(R"({"token":"x","upload":{"token":"t"}})")->token, "t");
    EXPECT_EQ(whole(read_uploaded(R"({"upload":{}})")), "missing field `token`");
}

TEST(ReplyRecords, UserAndFriends) {
    auto user = [](std::string_view t) { return json::parse_whole<User>(t, read_user); };
    auto u = user(R"({"id":5,"login":"ann","admin":true})");
    ASSERT_TRUE(u.ok());
    // `admin` is skipped, the names left out become empty strings, and the last two members stay
    // without a value.
    EXPECT_EQ(*u, (User{5, "ann", "", "", std::nullopt, std::nullopt}));
    EXPECT_EQ(whole(user(R"({"id":5,"login":"a","firstname":null})")),
              "invalid type: null, expected a string");
    // Null is allowed for the optional members, here the mail and the calendar, but not for
    // `firstname` above, which is a plain string with a default.
    EXPECT_TRUE(user(R"({"id":5,"login":"a","mail":null,"working_time_calendar":null})").ok());
    // The calendar is kept as the JSON it came as, whatever its shape, so it is compared with a
    // parsed value.
    EXPECT_EQ(
        user(R"({"id":5,"login":"a","working_time_calendar":[1,"x"]})")->working_time_calendar,
        json::Value::parse(R"([1,"x"])"));
    EXPECT_EQ(whole(user(R"({"id":5,"login":"a","login":"b"})")), "duplicate field `login`");
    EXPECT_EQ(whole(user(R"({})")), "missing field `id`");
    // One more than the largest u64. Just the end of the message is checked, so the way the number
    // itself is shown stays open.
    EXPECT_TRUE(
        whole(user(R"({"id":18446744073709551616,"login":"a"})")).ends_with("expected u64"));
    EXPECT_EQ(whole(user(R"(["5","a"])")), "invalid type: string \"5\", expected u64");
    // Id and login are enough in array form. A User has six positions, so the seventh element
    // below is trailing.
    EXPECT_TRUE(user(R"([5,"a"])").ok());
    EXPECT_EQ(whole(user(R"([5,"a","","",null,null,1])")), "trailing characters");

    EXPECT_EQ(whole(json::parse_whole<UserMail>(R"({"mail":7})", read_user_mail)),
              "invalid type: integer `7`, expected a string");
    // A hidden mail leaves the login, which is read with it.
    const auto other = json::parse_whole<UserMail>(
        R"({"id":7,"login":"carol","firstname":"Carol","mail":null})", read_user_mail);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other->login, "carol");
    EXPECT_EQ(other->mail, std::nullopt);
    // No field of UserMail is required: even an empty object reads, with the login unset.
    EXPECT_EQ(json::parse_whole<UserMail>("{}", read_user_mail)->login, std::nullopt);
    EXPECT_EQ(
        whole(json::parse_whole<UserMemberships>(R"({"memberships":null})", read_user_memberships)),
        "invalid type: null, expected a sequence");
    // The unknown key `x` inside a list item is skipped just as it is at the top level.
    EXPECT_EQ(json::parse_whole<Allowed>(R"({"allowed_statuses":[{"id":2,"name":"Done","x":1}]})",
                                         read_allowed)
                  ->allowed_statuses,
              (std::vector<Named>{{2, "Done"}}));
}

}  // namespace
}  // namespace qo_core::records
