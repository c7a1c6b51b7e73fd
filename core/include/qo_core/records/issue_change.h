// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/reference.h"

namespace qo_core::records {

/// A clearable ticket field in a change: it either sets the field to a value or clears it.
/// A member of this type is itself optional; absent leaves the field alone.
template <class T>
struct Sent {
    std::optional<T> value;  ///< none: clear the field

    static Sent set(T v) { return Sent{std::move(v)}; }
    static Sent clear() { return Sent{}; }
    bool is_clear() const { return !value.has_value(); }
    bool operator==(const Sent&) const = default;
};

/// A ticket update: what an update body sends and what a queued outbox entry keeps.
struct IssueChange {
    std::optional<std::uint64_t> status_id;
    std::optional<std::uint64_t> project_id;
    std::optional<std::uint64_t> assigned_to_id;
    std::optional<std::uint64_t> priority_id;
    std::optional<std::uint64_t> author_id;
    std::optional<std::string> notes;  ///< the comment to add, in the server's markup
    std::vector<Upload> uploads;
    std::optional<Sent<std::uint64_t>> easy_sprint_id;
    std::optional<Sent<double>> easy_story_points;
    std::optional<Sent<std::uint64_t>> parent_issue_id;
    std::optional<Sent<Date>> due_date;
    std::optional<Sent<double>> estimated_hours;

    /// True when nothing is set.
    bool empty() const { return *this == IssueChange{}; }
    bool operator==(const IssueChange&) const = default;
};

/// One custom field of a new ticket: one text or a list of texts.
struct CustomFieldValue {
    std::uint64_t id = 0;
    std::vector<std::string> values;  ///< written as a list when `multiple`
    bool multiple = false;
    bool operator==(const CustomFieldValue&) const = default;
};

/// A ticket creation.
struct NewIssue {
    std::uint64_t project_id = 0;
    std::uint64_t tracker_id = 0;
    std::string subject;
    std::optional<std::string> description;
    std::optional<std::uint64_t> assigned_to_id;
    std::optional<std::uint64_t> priority_id;
    std::optional<std::uint64_t> category_id;
    std::optional<std::uint64_t> parent_issue_id;
    std::vector<Upload> uploads;
    std::optional<std::uint64_t> easy_sprint_id;
    std::vector<CustomFieldValue> custom_fields;
    bool operator==(const NewIssue&) const = default;
};

/// The inner object of a creation body {"issue": …}.
json::Value write_new_issue_value(const NewIssue& issue);
json::Value write_custom_field_value(const CustomFieldValue& field);
/// The compact creation body {"issue": {…}}.
std::string new_issue_body(const NewIssue& issue);

/// Reads an `IssueChange` in its stored form (a `Sent` given as null fails).
json::Status read_issue_change(json::Reader& r, IssueChange& out);
json::Status read_sent_id(json::Reader& r, Sent<std::uint64_t>& out);
json::Status read_sent_number(json::Reader& r, Sent<double>& out);
json::Status read_sent_date(json::Reader& r, Sent<Date>& out);

/// Writes the stored form: set members only, in declaration order, a clear as "".
void write_issue_change(json::Writer& w, const IssueChange& change);
/// The inner object of an update body {"issue": …}; keys come out sorted on the wire.
json::Value write_issue_change_value(const IssueChange& change);
/// The compact update body {"issue": {…}}.
std::string issue_change_body(const IssueChange& change);

}  // namespace qo_core::records
