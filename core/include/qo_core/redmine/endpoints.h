// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

namespace qo_core::endpoints {

/// One request the program sends to the server; "{}" marks what the caller fills in. Paths are
/// relative to the server address.
struct Endpoint {
    // Part of a row's identity: `issue` stands in `all` twice, as GET and as PUT, so a path alone
    // doesn't pick out one row.
    std::string_view method;
    std::string_view path;
    // Plain text, which may also name the failure record after a semicolon, as in "Wrap {issue:
    // Created}; 422 Errors".
    std::string_view reply;  ///< the record the caller reads
};

// No leading slash is needed, since `Client::url` puts exactly one "/" between the base address
// and the path.
inline constexpr std::string_view current_user = "users/current.json";
inline constexpr std::string_view current_user_memberships =
    "users/current.json?include=memberships";
inline constexpr std::string_view current_user_groups = "users/current.json?include=groups";
inline constexpr std::string_view user = "users/{}.json";
inline constexpr std::string_view issue_detail =
    "issues/{}.json?include=journals,attachments,relations,children";
inline constexpr std::string_view issue_children = "issues/{}.json?include=children";
inline constexpr std::string_view issue_allowed_statuses =
    "issues/{}.json?include=allowed_statuses";
inline constexpr std::string_view issue = "issues/{}.json";
// The first gap takes a ready query fragment of name=value pairs, the second the offset, which
// counts tickets and not pages: with 100 per page the third page starts at 200. The limit written
// here has to agree with `qo_client::page_size`, or pages would overlap or leave gaps.
inline constexpr std::string_view issue_page = "issues.json?{}&limit=100&offset={}";
// Redmine lists only open tickets by default, so `status_id=*` is needed to get closed ones too.
// There is no offset gap: one request gives the newest 25 at most.
inline constexpr std::string_view issues_by_author =
    "issues.json?author_id={}&status_id=*&sort=created_on:desc&limit=25";
inline constexpr std::string_view time_entry_page = "time_entries.json?{}&limit=100&offset={}";
inline constexpr std::string_view project_page = "projects.json?set_filter=1&limit=100&offset={}";
// The project id fills the first gap and the offset the second; both are plain numbers, so
// swapping them would still give a valid path.
inline constexpr std::string_view membership_page =
    "projects/{}/memberships.json?limit=100&offset={}";
inline constexpr std::string_view project_meta =
    "projects/{}.json?include=trackers,issue_categories";
inline constexpr std::string_view statuses = "issue_statuses.json";
inline constexpr std::string_view priorities = "enumerations/issue_priorities.json";
inline constexpr std::string_view trackers = "trackers.json";
inline constexpr std::string_view activities = "enumerations/time_entry_activities.json";
// The text must be percent-encoded before it goes in, as `search_path` does; a raw "&" would end
// `q` early and start another parameter.
inline constexpr std::string_view search =
    "search.json?q={}&issues=1&titles_only=1&all_words=1&limit=10";
inline constexpr std::string_view easy8_calendar_feed =
    "easy_calendar/feed.json?start={}&end={}&enabled_calendars[]=easy_holiday_calendar";
inline constexpr std::string_view attachment_download = "attachments/download/{}";
// The 800 is also part of the name `picture_cache_path` gives a thumbnail, "{id}-800". Changing
// the size only here would leave pictures of the old size being read from the cache.
inline constexpr std::string_view attachment_thumbnail = "attachments/thumbnail/{}/800";
inline constexpr std::string_view issues = "issues.json";
inline constexpr std::string_view time_entries = "time_entries.json";
inline constexpr std::string_view uploads = "uploads.json";
inline constexpr std::string_view graphql = "graphql.json";
// Asked for with HEAD, so no body is transferred; `probe_server_kind` decides by the status alone.
inline constexpr std::string_view easy8_probe = "easy_swagger.yml";

/// Every request of the server client, with the reply it reads.
inline constexpr std::array<Endpoint, 28> all = {{
    {"GET", current_user, "Wrap {user: User}"},
    {"GET", current_user_memberships, "Wrap {user: UserMemberships}"},
    {"GET", current_user_groups, "Wrap {user: {groups}}"},
    {"GET", user, "Wrap {user: UserMail}"},
    {"GET", issue_detail, "Wrap {issue: Issue}"},
    {"GET", issue_children, "Wrap {issue: Issue}"},
    {"GET", issue, "Wrap {issue: Issue}"},
    {"GET", issue_allowed_statuses, "Wrap {issue: Allowed}"},
    {"GET", issue_page, "Page {issues, total_count}"},
    {"GET", issues_by_author, "Page {issues, total_count}"},
    {"GET", time_entry_page, "Page {time_entries, total_count}"},
    {"GET", project_page, "Page {projects, total_count}"},
    {"GET", membership_page, "Page {memberships, total_count}"},
    {"GET", project_meta, "Wrap {project: ProjectMeta}"},
    {"GET", statuses, "Statuses"},
    {"GET", priorities, "Priorities"},
    {"GET", trackers, "Trackers"},
    {"GET", activities, "Activities"},
    {"GET", search, "Found"},
    {"GET", easy8_calendar_feed, "list of calendar events"},
    {"GET", attachment_download, "file bytes"},
    {"GET", attachment_thumbnail, "file bytes"},
    {"HEAD", easy8_probe, "status only"},
    {"POST", issues, "Wrap {issue: Created}; 422 Errors"},
    {"PUT", issue, "2xx; 422 Errors"},
    {"POST", time_entries, "Wrap {time_entry: Created}; 422 Errors"},
    {"POST", uploads, "Uploaded {upload: Token}"},
    {"POST", graphql, "Answer"},
}};

}  // namespace qo_core::endpoints
