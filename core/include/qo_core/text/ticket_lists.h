// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/list_items.h"

namespace qo_core::ticket_lists {

/// The newest journal id of a ticket; 0 without journals.
std::uint64_t last_journal_id(const records::Issue& issue);

/// The one reader of the server's timestamps: an RFC 3339 date-time with "T", "t" or a space,
/// an optional fraction and an offset ("Z", "z" or a sign, which may be U+2212, with hh:mm).
/// A leap second 60 reads as 59 plus one second. Anything else gives none.
std::optional<time_text::OffsetTime> parse_timestamp(std::string_view text);

/// The user's last time entry on a ticket.
struct LastOwnEntry {
    double hours = 0;
    std::string spent_on;
    std::optional<std::string> comments;  ///< none when absent or blank

    bool operator==(const LastOwnEntry&) const = default;
};

std::optional<LastOwnEntry> latest_own_entry(const std::vector<records::TimeEntry>& entries,
                                             std::uint64_t issue_id);
/// {"hours", "spentOn", "comments"}
void write_last_own_entry(json::Writer& w, const LastOwnEntry& e);

/// The status facts of the server lookups that tell a done subtask.
struct StatusLookups {
    const std::optional<std::set<std::uint64_t>>& closed_status_ids;
    std::optional<std::uint64_t> resolved_override;
    std::optional<std::uint64_t> resolved_status_id;
    std::optional<std::uint64_t> learned_resolved_status_id;
};

/// One row of a ticket's subtask list.
struct Subtask {
    std::uint64_t id = 0;
    std::string subject;
    std::string status;
    bool done = false;
    std::optional<records::Named> assignee;

    bool operator==(const Subtask&) const = default;
};

Subtask subtask_row(const records::Issue& issue, const StatusLookups& lookups);
/// The subtasks by ascending id, as rows.
std::vector<Subtask> sorted_subtasks(std::vector<records::Issue> subtasks,
                                     const StatusLookups& lookups);
/// A JSON array of {"id", "subject", "status", "done", "assignee"}.
void write_subtasks(json::Writer& w, const std::vector<Subtask>& rows);

/// Project id to the ids of its current sprints.
using CurrentSprints = std::map<std::uint64_t, std::set<std::uint64_t>>;

/// The unassigned tickets in a current sprint of their own project, in the given order.
std::vector<records::Issue> collect_up_for_grabs(std::vector<records::Issue> issues,
                                                 const CurrentSprints& current_sprints);

/// The pieces between separators; n separators give n + 1 pieces.
std::vector<std::string> collect_split_by_text(std::string_view text, std::string_view separator);
std::vector<std::string> collect_split_pieces(std::string_view text, char separator);
/// The leading segments of a server address's path, up to the first page segment ("my",
/// "login", "issues", "search", "projects", "time_entries", "easy_timesheets").
std::vector<std::string> base_path_segments(std::string_view path);

}  // namespace qo_core::ticket_lists
