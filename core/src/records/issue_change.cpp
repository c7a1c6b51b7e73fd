// SPDX-License-Identifier: MIT
#include "qo_core/records/issue_change.h"

#include <cmath>
#include <limits>

#include "qo_core/json/record.h"

namespace qo_core::records {

using json::Reader;
using json::Status;
using json::StructInfo;
using json::Value;
using json::Writer;

namespace {

// Turns a partial issue edit into JSON and back, and builds the request bodies for an edit and for
// a new issue. When reading, read_struct hands the callback an index into change_keys, so the
// table and the switch in read_issue_change must keep the same order. The clearable members have
// three states: an absent optional is left out, a Sent without a value goes out as "", and a Sent
// with a value goes out as that value. An edit can be written to a Writer or built as a Value
// tree, and both forms have to leave out the same members.
constexpr std::string_view change_keys[] = {
    "status_id",         "project_id",      "assigned_to_id", "priority_id",
    "author_id",         "notes",           "uploads",        "easy_sprint_id",
    "easy_story_points", "parent_issue_id", "due_date",       "estimated_hours"};
// The six plain optional members must be present in the array form.
constexpr StructInfo change_info{"IssueChange", change_keys, 0, 0b111111};

// The message for a value that is neither the wanted kind nor text, such as true, or a negative
// number where an id is wanted.
constexpr const char* no_variant = "data did not match any variant of untagged enum Sent";

// The text form shared by every `Sent` kind: "" clears, any other text is refused.
template <class T>
Status sent_from_text(Reader& r, const Value& v, Sent<T>& out) {
    // Null is refused here as well; only the empty text clears a member.
    if (!v.is_string()) return Err{r.data_error(no_variant)};
    const auto& s = v.get_ref<const std::string&>();
    if (!s.empty()) return Err{r.data_error(fmt::format("unexpected {}", json::to_compact(v)))};
    // Reached only for the empty text, so a refused value leaves `out` as it was.
    out = Sent<T>::clear();
    return {};
}

Status read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
    return json::read_optional(r, out, json::read_u64);
}

// Writes one clearable member. An absent one writes nothing, a clear writes the key with "", and a
// value goes through write_value.
template <class T>
void write_sent(Writer& w, std::string_view key, const std::optional<Sent<T>>& sent,
                void (*write_value)(Writer&, const T&)) {
    // This has to come before the key, or an absent member would leave a key with no value behind
    // it.
    if (!sent) return;
    w.key(key);
    if (sent->value) {
        write_value(w, *sent->value);
    } else {
        w.string("");
    }
}

void write_id(Writer& w, const std::uint64_t& v) {
    w.u64(v);
}

// A whole number goes out as an integer (saturating), a fraction as the shortest float.
void write_number(Writer& w, const double& v) {
    // Infinity equals its own truncation and would saturate below, while NaN does not and would
    // reach f64, so callers test writable() first. For finite input, 8.0 goes out as 8, 2.5 as 2.5
    // and 1e19 as 9223372036854775807.
    if (std::trunc(v) == v) {
        // A double cannot hold this literal exactly; it rounds up to 2^63. The bounds must
        // therefore be tested with >= and <= before the cast, which is undefined for a value
        // outside the int64 range.
        constexpr double hi = 9223372036854775807.0;
        if (v >= hi) {
            w.i64(std::numeric_limits<std::int64_t>::max());
        } else if (v <= -hi) {
            w.i64(std::numeric_limits<std::int64_t>::min());
        } else {
            w.i64(static_cast<std::int64_t>(v));
        }
    } else {
        w.f64(v);
    }
}

void write_date(Writer& w, const Date& d) {
    w.string(date_text(d));
}

// The tree counterpart of write_number. The two must keep the same limits, or one edit would give
// different numbers in its two forms.
Value number_value(double v) {
    if (std::trunc(v) == v) {
        constexpr double hi = 9223372036854775807.0;
        if (v >= hi) return Value(std::numeric_limits<std::int64_t>::max());
        if (v <= -hi) return Value(std::numeric_limits<std::int64_t>::min());
        return Value(static_cast<std::int64_t>(v));
    }
    return Value(v);
}

// A number that is not finite cannot be written in a form that reads back; such a member is
// left out rather than turned into a clear.
bool writable(const std::optional<Sent<double>>& s) {
    // An absent member gives false and a clear gives true, since a clear has no number to test.
    return s && (!s->value || std::isfinite(*s->value));
}

}  // namespace

// Reads the whole value before looking at its kind, because a number and a text are both allowed.
// 42 sets the id and "" clears it, while "42", -1 and 1.5 are errors.
Status read_sent_id(Reader& r, Sent<std::uint64_t>& out) {
    QO_TRY_ASSIGN(Value v, r.read_value());
    if (v.is_number_unsigned()) {
        out = Sent<std::uint64_t>::set(v.get<std::uint64_t>());
        return {};
    }
    return sent_from_text(r, v, out);
}

// Takes a number of any kind, so 3 is stored as 3.0, but the text "3" is refused by
// sent_from_text.
Status read_sent_number(Reader& r, Sent<double>& out) {
    QO_TRY_ASSIGN(Value v, r.read_value());
    if (v.is_number()) {
        out = Sent<double>::set(v.get<double>());
        return {};
    }
    return sent_from_text(r, v, out);
}

// Dates arrive as text, the same kind as the clear form, so parse_date is tried first. Text it
// turns down goes on to sent_from_text, which accepts only the empty text.
Status read_sent_date(Reader& r, Sent<Date>& out) {
    QO_TRY_ASSIGN(Value v, r.read_value());
    if (v.is_string()) {
        if (auto d = parse_date(v.get_ref<const std::string&>())) {
            out = Sent<Date>::set(*d);
            return {};
        }
    }
    return sent_from_text(r, v, out);
}

Status read_issue_change(Reader& r, IssueChange& out) {
    // Starting from an empty record keeps members of an earlier read from passing as part of this
    // edit.
    out = IssueChange{};
    return json::read_struct(r, change_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_opt_u64(r, out.status_id);
            case 1:
                return read_opt_u64(r, out.project_id);
            case 2:
                return read_opt_u64(r, out.assigned_to_id);
            case 3:
                return read_opt_u64(r, out.priority_id);
            case 4:
                return read_opt_u64(r, out.author_id);
            case 5:
                return json::read_optional(r, out.notes, json::read_text);
            case 6:
                return read_upload_list(r, out.uploads);
            case 7:
                // emplace() marks the member as present before its value is read. After an error
                // it may be present without a real value, so `out` is to be used only when the
                // status is good.
                return read_sent_id(r, out.easy_sprint_id.emplace());
            case 8:
                return read_sent_number(r, out.easy_story_points.emplace());
            case 9:
                return read_sent_id(r, out.parent_issue_id.emplace());
            case 10:
                return read_sent_date(r, out.due_date.emplace());
            default:
                return read_sent_number(r, out.estimated_hours.emplace());
        }
    });
}

// Streams the edit with only the members that are set; the output order follows the order of the
// calls here.
void write_issue_change(Writer& w, const IssueChange& c) {
    auto id = [&](std::string_view key, const std::optional<std::uint64_t>& v) {
        if (!v) return;
        w.key(key);
        w.u64(*v);
    };
    w.begin_object();
    id("status_id", c.status_id);
    id("project_id", c.project_id);
    id("assigned_to_id", c.assigned_to_id);
    id("priority_id", c.priority_id);
    id("author_id", c.author_id);
    // Notes that are present but empty are still written, as "".
    if (c.notes) {
        w.key("notes");
        w.string(*c.notes);
    }
    // An empty list is left out; on reading, a missing list stays empty, so nothing is lost.
    if (!c.uploads.empty()) {
        w.key("uploads");
        w.begin_array();
        for (const Upload& u : c.uploads) write_upload(w, u);
        w.end_array();
    }
    write_sent(w, "easy_sprint_id", c.easy_sprint_id, write_id);
    // Without this test an infinite value would be written as the largest or smallest integer.
    if (writable(c.easy_story_points)) {
        write_sent(w, "easy_story_points", c.easy_story_points, write_number);
    }
    write_sent(w, "parent_issue_id", c.parent_issue_id, write_id);
    write_sent(w, "due_date", c.due_date, write_date);
    if (writable(c.estimated_hours)) {
        write_sent(w, "estimated_hours", c.estimated_hours, write_number);
    }
    w.end_object();
}

// Builds the same members as write_issue_change, for callers that nest the edit in a larger tree,
// as issue_change_body does. A member added to one form must be added to the other.
json::Value write_issue_change_value(const IssueChange& c) {
    Value v = Value::object();
    // Indexing a Value with a new key creates that key, so the test has to come before the access.
    auto id = [&](const char* key, const std::optional<std::uint64_t>& x) {
        if (x) v[key] = *x;
    };
    id("status_id", c.status_id);
    id("project_id", c.project_id);
    id("assigned_to_id", c.assigned_to_id);
    id("priority_id", c.priority_id);
    id("author_id", c.author_id);
    if (c.notes) v["notes"] = *c.notes;
    if (!c.uploads.empty()) {
        Value list = Value::array();
        for (const Upload& u : c.uploads) list.push_back(upload_value(u));
        v["uploads"] = std::move(list);
    }
    auto sent_id = [&](const char* key, const std::optional<Sent<std::uint64_t>>& s) {
        // Both branches are wrapped in Value because a conditional expression needs one common
        // type.
        if (s) v[key] = s->value ? Value(*s->value) : Value("");
    };
    auto sent_number = [&](const char* key, const std::optional<Sent<double>>& s) {
        if (writable(s)) v[key] = s->value ? number_value(*s->value) : Value("");
    };
    sent_id("easy_sprint_id", c.easy_sprint_id);
    sent_number("easy_story_points", c.easy_story_points);
    sent_id("parent_issue_id", c.parent_issue_id);
    if (c.due_date) v["due_date"] = c.due_date->value ? date_text(*c.due_date->value) : "";
    sent_number("estimated_hours", c.estimated_hours);
    return v;
}

// Puts the edit under "issue". A change with nothing set still gives an object: {"issue":{}}.
std::string issue_change_body(const IssueChange& change) {
    Value body = Value::object();
    body["issue"] = write_issue_change_value(change);
    return json::to_compact(body);
}

// A multiple field sends its whole list, even an empty one. A single field sends only the first
// value, or "" when there is none, so {"a","b"} goes out as "a".
json::Value write_custom_field_value(const CustomFieldValue& field) {
    Value v = Value::object();
    v["id"] = field.id;
    if (field.multiple) {
        v["value"] = field.values;
    } else {
        v["value"] = field.values.empty() ? std::string() : field.values.front();
    }
    return v;
}

// Project, tracker and subject are written whatever they hold; the other members are left out when
// unset or empty. There is no clear state here, unlike in an edit.
json::Value write_new_issue_value(const NewIssue& issue) {
    Value v = Value::object();
    v["project_id"] = issue.project_id;
    v["tracker_id"] = issue.tracker_id;
    v["subject"] = issue.subject;
    if (issue.description) v["description"] = *issue.description;
    if (issue.assigned_to_id) v["assigned_to_id"] = *issue.assigned_to_id;
    if (issue.priority_id) v["priority_id"] = *issue.priority_id;
    if (issue.category_id) v["category_id"] = *issue.category_id;
    if (issue.parent_issue_id) v["parent_issue_id"] = *issue.parent_issue_id;
    if (!issue.uploads.empty()) {
        Value list = Value::array();
        for (const Upload& u : issue.uploads) list.push_back(upload_value(u));
        v["uploads"] = std::move(list);
    }
    if (issue.easy_sprint_id) v["easy_sprint_id"] = *issue.easy_sprint_id;
    if (!issue.custom_fields.empty()) {
        Value list = Value::array();
        for (const auto& f : issue.custom_fields) list.push_back(write_custom_field_value(f));
        v["custom_fields"] = std::move(list);
    }
    return v;
}

std::string new_issue_body(const NewIssue& issue) {
    Value body = Value::object();
    body["issue"] = write_new_issue_value(issue);
    return json::to_compact(body);
}

}  // namespace qo_core::records
