// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/records/reference.h"

namespace qo_core::records {

/// A project in which the signed-in user has a membership (the user's own memberships).
struct ProjectMembership {
    Named project;
    bool operator==(const ProjectMembership&) const = default;
};

/// One membership of a project's member list; none for a group's membership.
struct UserMembership {
    std::optional<Named> user;
    bool operator==(const UserMembership&) const = default;
};

/// A ticket status of the server ("struct Status" in read failures).
struct IssueStatus {
    std::uint64_t id = 0;
    std::string name;
    bool is_closed = false;
    bool operator==(const IssueStatus&) const = default;
};

struct Priority {
    std::uint64_t id = 0;
    std::string name;
    bool is_default = false;
    bool operator==(const Priority&) const = default;
};

/// A time-entry activity; one the server lists without `active` counts as active.
struct Activity {
    std::uint64_t id = 0;
    bool is_default = false;
    bool active = true;
    bool operator==(const Activity&) const = default;
};

/// One search hit.
struct Hit {
    std::uint64_t id = 0;
    std::string type;  ///< "issue" for a ticket
    bool operator==(const Hit&) const = default;
};

struct ProjectInfo {
    std::uint64_t id = 0;
    std::string name;
    std::uint8_t status = 0;
    std::optional<Named> parent;
    bool operator==(const ProjectInfo&) const = default;
};

struct TimeEntry {
    std::uint64_t id = 0;
    Named project;
    std::optional<Named> issue;
    std::optional<Named> user;
    Named activity;
    double hours = 0;
    std::string spent_on;  ///< as the server writes it
    std::optional<std::string> comments;
    bool operator==(const TimeEntry&) const = default;
};

/// A tracker with its default status and the standard fields it enables.
struct Tracker {
    std::uint64_t id = 0;
    std::string name;
    std::optional<Named> default_status;
    std::vector<std::string> enabled_standard_fields;
    bool operator==(const Tracker&) const = default;
};

/// A project with what a new ticket in it may use.
struct ProjectMeta {
    std::uint64_t id = 0;
    std::string name;
    std::string identifier;
    std::vector<Named> trackers;
    std::vector<Named> issue_categories;
    std::vector<Named> issue_custom_fields;
    bool operator==(const ProjectMeta&) const = default;
};

json::Status read_membership_project(json::Reader& r, ProjectMembership& out);
json::Status read_membership_user(json::Reader& r, UserMembership& out);
json::Status read_status(json::Reader& r, IssueStatus& out);
json::Status read_priority(json::Reader& r, Priority& out);
json::Status read_activity(json::Reader& r, Activity& out);
json::Status read_hit(json::Reader& r, Hit& out);
json::Status read_project_info(json::Reader& r, ProjectInfo& out);
json::Status read_time_entry(json::Reader& r, TimeEntry& out);
json::Status read_tracker(json::Reader& r, Tracker& out);
json::Status read_project_meta(json::Reader& r, ProjectMeta& out);

/// An unsigned 8-bit integer member.
json::Status read_u8(json::Reader& r, std::uint8_t& out);

}  // namespace qo_core::records
