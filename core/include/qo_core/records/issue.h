// SPDX-License-Identifier: MIT
// The records: may use base, json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/boxed.h"
#include "qo_core/base/compact_text.h"
#include "qo_core/json/json.h"
#include "qo_core/records/reference.h"

namespace qo_core::records {

/// One changed property of a journal entry.
struct Detail {
    std::string property;  ///< "attr" for a ticket attribute
    std::string name;      ///< e.g. "status_id", "assigned_to_id"
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
    bool operator==(const Detail&) const = default;
};

/// One entry of a ticket's history: a comment, changed properties, or both.
struct Journal {
    std::uint64_t id = 0;
    Named user;
    std::optional<std::string> notes;   ///< as shown (HTML after the Redmine conversion)
    std::optional<std::string> source;  ///< the server's own text when `notes` was converted
    bool private_notes = false;
    StampText created_on;
    // Seldom set, and every mirrored journal carries them: boxed.
    Boxed<std::string> updated_on;
    Boxed<Named> updated_by;
    std::vector<Detail> details;
    Boxed<std::vector<std::uint64_t>> reacted_by;  ///< none when nobody reacted
    bool operator==(const Journal&) const = default;
};

/// A file attached to a ticket.
struct Attachment {
    std::uint64_t id = 0;
    std::string filename;
    std::uint64_t filesize = 0;
    std::optional<std::string> content_type;
    std::optional<std::string> content_url;
    std::optional<std::string> thumbnail_url;
    std::optional<Named> author;
    std::string created_on;
    bool operator==(const Attachment&) const = default;
};

/// A sub-ticket.
struct Child {
    std::uint64_t id = 0;
    std::string subject;
    bool operator==(const Child&) const = default;
};

/// A link between two tickets.
struct Relation {
    std::uint64_t issue_id = 0;
    std::uint64_t issue_to_id = 0;
    std::string relation_type;
    bool operator==(const Relation&) const = default;
};

/// A ticket as the server sends it and as the tray state stores it. Times and dates are kept
/// as the server's texts.
struct Issue {
    std::uint64_t id = 0;
    Named project;
    Named tracker;
    Named status;
    Named priority;
    Named author;
    std::optional<Named> assigned_to;
    std::string subject;
    std::optional<std::string> description;
    std::optional<std::string> description_source;
    std::optional<std::string> due_date;
    StampText created_on;
    StampText updated_on;
    std::optional<std::string> closed_on;
    std::vector<Journal> journals;
    std::optional<std::vector<Attachment>> attachments;  ///< none: not fetched
    std::optional<Sprint> easy_sprint;
    std::optional<double> easy_story_points;
    std::optional<Named> parent;
    std::optional<double> estimated_hours;
    std::optional<std::vector<Relation>> relations;
    std::optional<std::vector<Child>> children;
    bool operator==(const Issue&) const = default;
};

json::Status read_issue(json::Reader& r, Issue& out);
/// A ticket of a list as far as telling whose it is and when it changed: id, project, status,
/// author, assignee and update time. The other members must be present as for `read_issue`, but
/// their values are passed over, not kept.
json::Status read_issue_head(json::Reader& r, Issue& out);
json::Status read_journal(json::Reader& r, Journal& out);
json::Status read_detail(json::Reader& r, Detail& out);
json::Status read_attachment(json::Reader& r, Attachment& out);
json::Status read_child(json::Reader& r, Child& out);
json::Status read_relation(json::Reader& r, Relation& out);
/// A JSON array of `Issue`; the first failing element fails the list.
json::Status read_issue_list(json::Reader& r, std::vector<Issue>& out);

/// Reads any value and keeps it as hours when it is a finite number or a text that holds one
/// (white space around it allowed); every other value gives none. Fails only on bad JSON.
json::Status read_lenient_hours(json::Reader& r, std::optional<double>& out);
/// The text rule of `read_lenient_hours`.
std::optional<double> parse_lenient_hours(std::string_view text);

/// Writes `key` and the ticket in its stored form into the open object of `w`.
void serialize_stored_issue(json::Writer& w, std::string_view key, const Issue& issue);
/// Writes the ticket object in its stored form.
void write_stored_issue(json::Writer& w, const Issue& issue);
void write_journal_list(json::Writer& w, const std::vector<Journal>& journals);
void write_attachment_list(json::Writer& w, const std::optional<std::vector<Attachment>>& list);
void write_child_list(json::Writer& w, const std::vector<Child>& children);
void write_relation_list(json::Writer& w, const std::vector<Relation>& relations);

}  // namespace qo_core::records
