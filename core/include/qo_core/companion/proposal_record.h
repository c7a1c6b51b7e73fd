// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

/// The ticket field a "set" proposal changes.
enum class EditableField {
    Due,       // "due"
    Sprint,    // "sprint"
    Priority,  // "priority"
    Parent,    // "parent"
    Status,    // "status"
};

/// The text of a roadmap row an "edit" change sets.
enum class RoadmapField {
    Title,     // "title"
    Info,      // "info"
    Ac,        // "ac"
    Pm,        // "pm"
    PmBackup,  // "pmBackup"
};

namespace roadmap {
struct Move {
    std::optional<std::string> from, to, was_from, was_to;
    bool operator==(const Move&) const = default;
};
struct Reorder {
    std::string team;
    std::optional<std::string> before;
    bool operator==(const Reorder&) const = default;
};
struct Link {
    std::optional<std::uint64_t> issue_id, was;
    bool operator==(const Link&) const = default;
};
struct Add {
    std::string team, title;
    std::optional<std::string> from, to;
    std::optional<std::uint64_t> issue_id;
    bool operator==(const Add&) const = default;
};
struct Edit {
    RoadmapField field = RoadmapField::Title;
    std::string value, was;
    bool operator==(const Edit&) const = default;
};
}  // namespace roadmap

/// One change of a roadmap the companion application keeps.
using RoadmapChange =
    std::variant<roadmap::Move, roadmap::Reorder, roadmap::Link, roadmap::Add, roadmap::Edit>;

namespace action {
struct LogTime {
    double hours = 0;
    Date spent_on;
    std::string comment;
    bool operator==(const LogTime&) const = default;
};
struct Estimate {
    double hours = 0;
    std::optional<double> current;
    bool operator==(const Estimate&) const = default;
};
struct Points {
    double points = 0;
    std::optional<double> current;
    bool operator==(const Points&) const = default;
};
struct HandOff {
    std::uint64_t assignee_id = 0;
    std::string assignee;
    std::optional<std::uint64_t> status_id;
    std::optional<std::string> status, note;
    bool operator==(const HandOff&) const = default;
};
struct Comment {
    std::string text;
    bool operator==(const Comment&) const = default;
};
struct Nudge {
    std::uint64_t person_id = 0;
    std::string person, text;
    bool operator==(const Nudge&) const = default;
};
struct Reminder {
    LocalDateTime at;
    bool operator==(const Reminder&) const = default;
};
struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
};
struct Quiet {
    bool operator==(const Quiet&) const = default;
};
struct NewIssue {
    std::uint64_t project_id = 0;
    std::string project, title, description;
    std::optional<std::uint64_t> assignee_id;
    std::optional<std::string> assignee;
    bool parent = false;
    bool operator==(const NewIssue&) const = default;
};
struct Set {
    EditableField field = EditableField::Due;
    std::optional<json::Value> value;
    std::optional<std::string> label;
    std::optional<json::Value> current;
    std::optional<std::string> current_label;
    bool operator==(const Set&) const = default;
};
struct Roadmap {
    std::string row_id, row;
    RoadmapChange change;
    bool operator==(const Roadmap&) const = default;
};
}  // namespace action

/// The one action a proposal suggests; the alternatives in the order of their positions.
using Action = std::variant<action::LogTime, action::Estimate, action::Points, action::HandOff,
                            action::Comment, action::Nudge, action::Reminder, action::Note,
                            action::Quiet, action::NewIssue, action::Set, action::Roadmap>;

/// One suggestion of the companion application about one ticket.
struct Proposal {
    std::uint64_t id = 0;
    std::string created_at;  ///< kept as written
    std::string source;
    std::uint64_t issue_id = 0;
    std::string subject;
    std::string why;
    std::optional<std::string> revised_at;
    std::optional<json::Value> previous;         ///< an object
    json::Value masked = json::Value::object();  ///< an object, maybe empty
    Action action;
    bool operator==(const Proposal&) const = default;
};

/// A member of a proposal object the proposal itself does not take: its name and its JSON
/// text as it stands in the file.
struct RawMember {
    std::string name;
    std::string_view text;
};

/// Reads a roadmap change from its JSON text (object or array form). An unknown kind or field
/// name fails with a text beginning "unknown variant"; every other fault with another text.
json::Result<RoadmapChange> read_roadmap_change_value(std::string_view text);
/// Reads an action from the members the proposal reader left over, `kind` anywhere among them.
json::Result<Action> read_action_value(const std::vector<RawMember>& members);
/// Reads one proposal from the JSON text of its object.
json::Result<Proposal> read_proposal_value(std::string_view object_text);

/// Writes the change as an object: `kind` first, every member, absent ones as null.
void serialize_roadmap_change(json::Writer& w, const RoadmapChange& change);
/// Writes `kind` and the action's members into the object being written.
void serialize_action(json::Writer& w, const Action& action);
/// Writes one proposal in the form the page receives.
void serialize_proposal(json::Writer& w, const Proposal& p);

std::string_view editable_field_text(EditableField f);
std::string_view roadmap_field_text(RoadmapField f);

/// The change as a generic value.
json::Value roadmap_change_to_value(const RoadmapChange& change);
/// The action as a generic object: `kind` and its members.
json::Value action_to_value(const Action& action);

}  // namespace qo_core::records
