// SPDX-License-Identifier: MIT
#include "qo_core/records/list_items.h"

#include <limits>

#include "qo_core/json/record.h"

namespace qo_core::records {

using json::Reader;
using json::Status;
using json::StructInfo;

namespace {

// Reads the small records that make up list replies: memberships, statuses, priorities,
// activities, search hits, projects, time entries and trackers. Each record has a key table and a
// mask built with bit(), where bit(i) marks the key at position i as required. A reader resets its
// output, then read_struct calls it back with the position of a key, and the callback picks the
// member to fill. Table, mask and switch therefore share one numbering, and inserting a key in the
// middle shifts all three. Optional members missing from the input keep the value set by the
// reset.
constexpr std::uint64_t bit(std::size_t i) {
    return std::uint64_t{1} << i;
}

// The two membership shapes differ in strictness: `project` is required in this one, while `user`
// in the next may be missing.
constexpr std::string_view membership_project_keys[] = {"project"};
constexpr StructInfo membership_project_info{"Membership", membership_project_keys, bit(0)};
constexpr std::string_view membership_user_keys[] = {"user"};
constexpr StructInfo membership_user_info{"Membership", membership_user_keys, 0};
constexpr std::string_view status_keys[] = {"id", "name", "is_closed"};
constexpr StructInfo status_info{"Status", status_keys, bit(0) | bit(1)};
constexpr std::string_view priority_keys[] = {"id", "name", "is_default"};
constexpr StructInfo priority_info{"Priority", priority_keys, bit(0) | bit(1)};
// The name is not among the keys, so an Activity is filled from its id and two flags alone.
constexpr std::string_view activity_keys[] = {"id", "is_default", "active"};
constexpr StructInfo activity_info{"Activity", activity_keys, bit(0)};
constexpr std::string_view hit_keys[] = {"id", "type"};
constexpr StructInfo hit_info{"Hit", hit_keys, bit(0) | bit(1)};
// Only the id is required; name, status and parent may be missing.
constexpr std::string_view project_info_keys[] = {"id", "name", "status", "parent"};
constexpr StructInfo project_info_info{"ProjectInfo", project_info_keys, bit(0)};
constexpr std::string_view time_entry_keys[] = {"id",       "project", "issue",    "user",
                                                "activity", "hours",   "spent_on", "comments"};
// Required are id (0), project (1), activity (4), hours (5) and spent_on (6). That leaves issue,
// user and comments as the members an entry can lack.
constexpr StructInfo time_entry_info{"TimeEntry", time_entry_keys,
                                     bit(0) | bit(1) | bit(4) | bit(5) | bit(6)};
constexpr std::string_view tracker_keys[] = {"id", "name", "default_status",
                                             "enabled_standard_fields"};
// A tracker without a default status or a field list is still accepted.
constexpr StructInfo tracker_info{"Tracker", tracker_keys, bit(0) | bit(1)};
constexpr std::string_view project_meta_keys[] = {
    "id", "name", "identifier", "trackers", "issue_categories", "issue_custom_fields"};
// The first three keys are required and the three lists are not, so a project without trackers or
// categories still reads.
constexpr StructInfo project_meta_info{"ProjectMeta", project_meta_keys, bit(0) | bit(1) | bit(2)};

}  // namespace

// Reads a whole number from 0 to 255 and reports anything else as an error instead of wrapping it.
// 200 is stored, while 300, -1 and 1.5 are refused.
Status read_u8(Reader& r, std::uint8_t& out) {
    // The token is checked before read_number, so text or null is reported as a wrong type.
    if (r.peek() != json::Token::Number) return Err{r.invalid_type("u8")};
    QO_TRY_ASSIGN(json::Number n, r.read_number());
    switch (n.kind) {
        case json::Number::Kind::Unsigned:
            // The range is tested before the cast, which would turn 256 into 0.
            if (n.u > std::numeric_limits<std::uint8_t>::max())
                return Err{r.invalid_value(n, "u8")};
            out = static_cast<std::uint8_t>(n.u);
            return {};
        // A number of the Signed kind is refused without looking at its value.
        case json::Number::Kind::Signed:
            return Err{r.invalid_value(n, "u8")};
        // A Float is refused even when it is whole. It leaves the switch because its message
        // speaks of a wrong type, not of a value out of range.
        case json::Number::Kind::Float:
            break;
    }
    return Err{
        r.data_error(fmt::format("invalid type: {}, expected u8", json::describe_number(n)))};
}

// The table has one key, so the callback has no use for the index.
Status read_membership_project(Reader& r, ProjectMembership& out) {
    out = ProjectMembership{};
    return json::read_struct(r, membership_project_info,
                             [&](std::size_t) { return read_named(r, out.project); });
}

// When the key is missing the callback is not run, and `user` stays empty from the reset.
Status read_membership_user(Reader& r, UserMembership& out) {
    out = UserMembership{};
    return json::read_struct(r, membership_user_info,
                             [&](std::size_t) { return read_optional_named(r, out.user); });
}

// id and name are required; without `is_closed` the flag keeps the value that IssueStatus{} gives
// it.
Status read_status(Reader& r, IssueStatus& out) {
    out = IssueStatus{};
    return json::read_struct(r, status_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            default:
                return json::read_bool(r, out.is_closed);
        }
    });
}

// Same shape as read_status, with `is_default` as the flag that may be missing.
Status read_priority(Reader& r, Priority& out) {
    out = Priority{};
    return json::read_struct(r, priority_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            default:
                return json::read_bool(r, out.is_default);
        }
    });
}

Status read_activity(Reader& r, Activity& out) {
    out = Activity{};
    return json::read_struct(r, activity_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            // Position 1 is a flag here, not a name as in the status and priority tables, so these
            // cases cannot be copied from those readers.
            case 1:
                return json::read_bool(r, out.is_default);
            default:
                return json::read_bool(r, out.active);
        }
    });
}

// Both members are required, so a hit without a type is an error.
Status read_hit(Reader& r, Hit& out) {
    out = Hit{};
    return json::read_struct(r, hit_info, [&](std::size_t i) -> json::Status {
        if (i == 0) return json::read_u64(r, out.id);
        return json::read_text(r, out.type);
    });
}

Status read_project_info(Reader& r, ProjectInfo& out) {
    out = ProjectInfo{};
    return json::read_struct(r, project_info_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            case 2:
                // The status must fit in eight bits; a larger number fails the whole project, not
                // just this member.
                return read_u8(r, out.status);
            default:
                return read_optional_named(r, out.parent);
        }
    });
}

// Project and activity must be full references, while issue and user go through the optional
// reader and may be absent.
Status read_time_entry(Reader& r, TimeEntry& out) {
    out = TimeEntry{};
    return json::read_struct(r, time_entry_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return read_named(r, out.project);
            case 2:
                return read_optional_named(r, out.issue);
            case 3:
                return read_optional_named(r, out.user);
            case 4:
                return read_named(r, out.activity);
            case 5:
                return json::read_f64(r, out.hours);
            case 6:
                // The day is kept as the text that came in; no date check happens here.
                return json::read_text(r, out.spent_on);
            default:
                // The last position, 7, falls to the default branch. A key added after `comments`
                // needs its own case, or it would be read into this member.
                return json::read_optional(r, out.comments, json::read_text);
        }
    });
}

// The default status is an optional reference, and the field names are read as a list of plain
// texts.
Status read_tracker(Reader& r, Tracker& out) {
    out = Tracker{};
    return json::read_struct(r, tracker_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            case 2:
                return read_optional_named(r, out.default_status);
            default:
                return json::read_list(r, out.enabled_standard_fields, json::read_text);
        }
    });
}

// The three lists share read_named_list, so their entries are kept as id and name pairs.
Status read_project_meta(Reader& r, ProjectMeta& out) {
    out = ProjectMeta{};
    return json::read_struct(r, project_meta_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            case 2:
                return json::read_text(r, out.identifier);
            case 3:
                return read_named_list(r, out.trackers);
            case 4:
                return read_named_list(r, out.issue_categories);
            default:
                return read_named_list(r, out.issue_custom_fields);
        }
    });
}

}  // namespace qo_core::records
