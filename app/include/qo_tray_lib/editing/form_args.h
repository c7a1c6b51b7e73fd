// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/issue_change.h"

namespace qo_tray_lib::forms {

template <class T>
using Sent = qo_core::records::Sent<T>;

/// The update form. The last four members have three states: absent (leave the field alone),
/// a clear, or a value.
struct TicketUpdate {
    std::optional<std::uint64_t> status_id;    // "statusId"
    std::optional<std::uint64_t> assignee_id;  // "assigneeId"
    std::optional<std::uint64_t> priority_id;  // "priorityId"
    std::optional<std::uint64_t> author_id;    // "authorId"
    std::string note;
    std::optional<double> hours;
    std::vector<std::uint64_t> files;                      ///< ids of staged files
    std::optional<Sent<std::uint64_t>> sprint_id;          // "sprintId"
    std::optional<Sent<double>> story_points;              // "storyPoints"
    std::optional<Sent<qo_core::records::Date>> due_date;  // "dueDate"
    std::optional<Sent<double>> estimated_hours;           // "estimatedHours"

    bool operator==(const TicketUpdate&) const = default;
};

/// An earlier attempt to create the same ticket whose outcome the page did not learn.
struct Earlier {
    qo_core::records::Instant since{};
    std::uint64_t project_id = 0;  // "projectId"
    std::string subject;

    bool operator==(const Earlier&) const = default;
};

/// The new-ticket form.
struct NewTicket {
    std::uint64_t project_id = 0;  // "projectId"
    std::uint64_t tracker_id = 0;  // "trackerId"
    std::string subject;
    std::optional<std::string> description;
    std::optional<std::uint64_t> assignee_id;  // "assigneeId"
    std::vector<std::uint64_t> files;
    std::optional<Earlier> check;

    bool operator==(const NewTicket&) const = default;
};

/// Whether the user took one learned suggestion the update form showed.
struct Pick {
    std::string key;  ///< the suggestion's mute key
    bool accepted = false;

    bool operator==(const Pick&) const = default;
};

/// Read from the argument's own JSON text, so a key given twice is refused.
qo_core::json::Status read_ticket_update(qo_core::json::Reader& r, TicketUpdate& out);
qo_core::json::Status read_new_ticket(qo_core::json::Reader& r, NewTicket& out);
qo_core::json::Status read_pick(qo_core::json::Reader& r, Pick& out);
/// A JSON array of picks; the first element that fails ends the read.
qo_core::json::Status read_picks(qo_core::json::Reader& r, std::vector<Pick>& out);

/// The change an update sends: the ids, the trimmed note with mentions marked (none when
/// blank), the uploads of the staged files and the three-state members.
qo_core::records::IssueChange issue_change_from_update(
    const TicketUpdate& update, std::vector<qo_core::records::Upload> uploads,
    const std::function<std::string(const std::string&)>& mark_mentions);

/// Trims Unicode white space at both ends.
std::string trim_white_space(std::string_view text);

}  // namespace qo_tray_lib::forms
