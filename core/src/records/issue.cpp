// SPDX-License-Identifier: MIT
#include "qo_core/records/issue.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "detail/unicode_text.h"
#include "qo_core/json/record.h"

namespace qo_core::records {

using json::Reader;
using json::Status;
using json::StructInfo;
using json::Writer;

namespace {

// Reads issues and their journals, attachments, relations and children from JSON, and writes an
// issue back in its stored form. Each record has a key table, and `read_struct` hands its lambda a
// position in that table, so table order, the mask built from `bit` and the switch cases must
// change together. A full read and a head read share the issue table and one helper for the
// members they have in common. The writers use the same key names, so what they store can be read
// again by `read_issue`.
constexpr std::uint64_t bit(std::size_t i) {
    return std::uint64_t{1} << i;
}

// Positions matter: `id` is 0, `updated_on` is 12 and `children` is 21. A key inserted in the
// middle shifts every later number in the mask below, in `read_issue` and in
// `read_issue_head_member`; appending avoids that, but the new last key needs a case before
// `default`.
constexpr std::string_view issue_keys[] = {
    "id",          "project",     "tracker",           "status",      "priority",
    "author",      "assigned_to", "subject",           "description", "description_source",
    "due_date",    "created_on",  "updated_on",        "closed_on",   "journals",
    "attachments", "easy_sprint", "easy_story_points", "parent",      "estimated_hours",
    "relations",   "children"};
// The set bits are `id`, `project`, `tracker`, `status`, `priority`, `author`, `subject`,
// `created_on` and `updated_on`. None of them is read into an optional field, and
// `write_stored_issue` writes all nine unconditionally.
constexpr StructInfo issue_info{
    "Issue", issue_keys,
    bit(0) | bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(7) | bit(11) | bit(12)};

constexpr std::string_view journal_keys[] = {
    "id",         "user",       "notes",      "source",  "private_notes",
    "created_on", "updated_on", "updated_by", "details", "reacted_by"};
// The set bits are `id`, `user` and `created_on`; `private_notes` and `details` are outside the
// mask although their fields are not optional.
constexpr StructInfo journal_info{"Journal", journal_keys, bit(0) | bit(1) | bit(5)};

constexpr std::string_view detail_keys[] = {"property", "name", "old_value", "new_value"};
constexpr StructInfo detail_info{"Detail", detail_keys, bit(0) | bit(1)};

constexpr std::string_view attachment_keys[] = {"id",           "filename",    "filesize",
                                                "content_type", "content_url", "thumbnail_url",
                                                "author",       "created_on"};
// Only `id` and `filename` are in the mask, though `filesize` and `created_on` are read into plain
// fields too.
constexpr StructInfo attachment_info{"Attachment", attachment_keys, bit(0) | bit(1)};

constexpr std::string_view child_keys[] = {"id", "subject"};
constexpr StructInfo child_info{"Child", child_keys, bit(0) | bit(1)};

constexpr std::string_view relation_keys[] = {"issue_id", "issue_to_id", "relation_type"};
constexpr StructInfo relation_info{"Relation", relation_keys, bit(0) | bit(1) | bit(2)};

// Has the shape `read_boxed` expects of its reader, which is how a journal's `updated_on` is read.
Status read_opt_text(Reader& r, std::optional<std::string>& out) {
    return json::read_optional(r, out, json::read_text);
}

Status read_opt_f64(Reader& r, std::optional<double>& out) {
    return json::read_optional(r, out, json::read_f64);
}

Status read_u64_list(Reader& r, std::vector<std::uint64_t>& out) {
    return json::read_list(r, out, json::read_u64);
}

// A time read as a text, then kept compact.
Status read_stamp(Reader& r, StampText& out) {
    // The token is checked first so that a number, null or object is reported as a type error
    // naming what was expected.
    if (r.peek() != json::Token::String) return Err{r.invalid_type("a string")};
    std::string_view text;
    QO_TRY(r.read_string_view(text));
    out = text;
    return {};
}

// A member read as its optional form, then boxed.
template <class T, class Read>
Status read_boxed(Reader& r, Boxed<T>& out, Read&& read) {
    std::optional<T> value;
    Status s = read(r, value);
    // The value is stored before the status is returned, so after a failure `out` holds whatever
    // the reader had left in `value` and not its former content.
    out = std::move(value);
    return s;
}

// Keeps "no list" apart from "empty list", a difference the writers preserve: an empty `relations`
// is stored as an empty array, a missing one is left out.
template <class T, class Element>
Status read_opt_list(Reader& r, std::optional<std::vector<T>>& out, Element&& element) {
    return json::read_optional(
        r, out, [&](Reader& rr, std::vector<T>& v) { return json::read_list(rr, v, element); });
}

// Only `a` is lowercased, so `b` must be given in lowercase: "INF" matches "inf", but "inf" would
// not match "INF". Letters outside ASCII are compared as they are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Accepts ASCII digits only, independent of the locale.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Checks the whole text against a small grammar first and converts it afterwards, so a partly
// numeric text gives none instead of its leading number. " +1.5 " gives 1.5 and ".5" gives 0.5,
// while "1,5", "2h" and "1:30" give none.
std::optional<double> parse_lenient_hours(std::string_view text) {
    std::string_view s = detail::trim_white_space(text);
    std::string_view body = s;
    // At most one sign is removed. In "+-5" the minus stays in `body`, no digit is found and the
    // text is refused.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
        equals_ignoring_case(body, "nan")) {
        return std::nullopt;  // spelled out, but never finite
    }
    // Digits with an optional point (digits on at least one side), then an optional exponent.
    std::size_t i = 0;
    // Digits on both sides of the point are counted separately from `i`, since `i` also moves past
    // the point and could not tell "." from a number.
    std::size_t int_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    }
    // Refuses an empty text, a lone sign and a lone point. Beyond this check `s` has at least one
    // character, which the access to `s[0]` below relies on.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        // An exponent mark needs digits: "1e3" passes, while "1e" and "1e+" are refused here.
        // `from_chars` on its own would accept the 1 and stop before the e.
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left over refuses the text: for "2h" the scan stops at 1 while the size is 2.
    if (i != body.size()) return std::nullopt;
    // from_chars takes no leading plus.
    std::string_view number = s[0] == '+' ? s.substr(1) : s;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The grammar doesn't limit the size of the number, so a text such as "1e999" gets this far
    // and is refused as out of range.
    if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// An unusable value becomes none instead of an error, so one odd estimate does not fail the whole
// issue. The number 8 gives 8.0, the text "8.5" gives 8.5, and "abc", true, null or an object
// gives none. Only a failure of `read_value` itself is passed on.
Status read_lenient_hours(Reader& r, std::optional<double>& out) {
    QO_TRY_ASSIGN(json::Value v, r.read_value());
    // Cleared before the type is looked at, so a value that is neither number nor text leaves none
    // and not an earlier result.
    out.reset();
    if (v.is_number()) {
        double d = v.get<double>();
        if (std::isfinite(d)) out = d;
    } else if (v.is_string()) {
        out = parse_lenient_hours(v.get_ref<const std::string&>());
    }
    return {};
}

// The elements of the lists below are each read by `read_list` into a value it has just made.
Status read_detail(Reader& r, Detail& out) {
    // The old and new values are optional, and `write_journal_list` writes a missing one as null.
    return json::read_struct(r, detail_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_text(r, out.property);
            case 1:
                return json::read_text(r, out.name);
            case 2:
                return read_opt_text(r, out.old_value);
            default:
                return read_opt_text(r, out.new_value);
        }
    });
}

Status read_journal(Reader& r, Journal& out) {
    return json::read_struct(r, journal_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return read_named(r, out.user);
            case 2:
                return read_opt_text(r, out.notes);
            case 3:
                return read_opt_text(r, out.source);
            case 4:
                return json::read_bool(r, out.private_notes);
            case 5:
                return read_stamp(r, out.created_on);
            case 6:
                return read_boxed(r, out.updated_on, read_opt_text);
            case 7:
                return read_boxed(r, out.updated_by, read_optional_named);
            case 8:
                return json::read_list(r, out.details, read_detail);
            // Index 9, `reacted_by`.
            default: {
                // An empty list is nobody, as it is written.
                std::vector<std::uint64_t> ids;
                // The status is held back instead of returned at once, so `reacted_by` is set from
                // `ids` whether or not the list was read to its end.
                Status s = read_u64_list(r, ids);
                if (ids.empty()) {
                    out.reacted_by.reset();
                } else {
                    out.reacted_by = std::move(ids);
                }
                return s;
            }
        }
    });
}

Status read_attachment(Reader& r, Attachment& out) {
    return json::read_struct(r, attachment_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.filename);
            case 2:
                return json::read_u64(r, out.filesize);
            case 3:
                return read_opt_text(r, out.content_type);
            case 4:
                return read_opt_text(r, out.content_url);
            case 5:
                return read_opt_text(r, out.thumbnail_url);
            case 6:
                return read_optional_named(r, out.author);
            default:
                // Index 7, `created_on`. It is kept as plain text here, whereas issues and
                // journals hold theirs as a `StampText`.
                return json::read_text(r, out.created_on);
        }
    });
}

Status read_child(Reader& r, Child& out) {
    return json::read_struct(r, child_info, [&](std::size_t i) -> Status {
        if (i == 0) return json::read_u64(r, out.id);
        return json::read_text(r, out.subject);
    });
}

// All three members are in the mask, and none is optional.
Status read_relation(Reader& r, Relation& out) {
    return json::read_struct(r, relation_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.issue_id);
            case 1:
                return json::read_u64(r, out.issue_to_id);
            default:
                return json::read_text(r, out.relation_type);
        }
    });
}

namespace {

// The members that tell whose a ticket is and when it changed; none for the others.
std::optional<Status> read_issue_head_member(Reader& r, Issue& out, std::size_t i) {
    // The cases are positions in `issue_keys`. An empty result means the member is not handled
    // here and the reader has not been moved, so the caller must still consume the value. A filled
    // result may hold a failure.
    switch (i) {
        case 0:
            return json::read_u64(r, out.id);
        case 1:
            return read_named(r, out.project);
        case 3:
            return read_named(r, out.status);
        case 5:
            return read_named(r, out.author);
        case 6:
            return read_optional_named(r, out.assigned_to);
        case 12:
            return read_stamp(r, out.updated_on);
        default:
            return std::nullopt;
    }
}

}  // namespace

Status read_issue(Reader& r, Issue& out) {
    // Starts from a fresh issue, so members absent from the JSON can't keep values from an earlier
    // use of `out`.
    out = Issue{};
    return json::read_struct(r, issue_info, [&](std::size_t i) -> Status {
        // The condition tests whether the helper took the member, not whether the read succeeded;
        // a failed status is returned from here as well. The switch below therefore has no cases
        // for 0, 1, 3, 5, 6 and 12.
        if (auto s = read_issue_head_member(r, out, i)) return *s;
        switch (i) {
            case 2:
                return read_named(r, out.tracker);
            case 4:
                return read_named(r, out.priority);
            case 7:
                return json::read_text(r, out.subject);
            case 8:
                return read_opt_text(r, out.description);
            case 9:
                return read_opt_text(r, out.description_source);
            case 10:
                return read_opt_text(r, out.due_date);
            case 11:
                return read_stamp(r, out.created_on);
            case 13:
                return read_opt_text(r, out.closed_on);
            case 14: {
                // Kept for as long as the ticket is mirrored: without the list's growth room.
                Status s = json::read_list(r, out.journals, read_journal);
                // Runs before the status is returned, so the spare capacity is given up after a
                // failed read too. The standard treats `shrink_to_fit` as a request, not a
                // guarantee.
                out.journals.shrink_to_fit();
                return s;
            }
            case 15:
                return read_opt_list(r, out.attachments, read_attachment);
            case 16:
                return json::read_optional(r, out.easy_sprint, read_sprint);
            case 17:
                return read_opt_f64(r, out.easy_story_points);
            case 18:
                return read_optional_named(r, out.parent);
            case 19:
                // The lenient reader accepts a number or a text, unlike the story points above,
                // which go through the plain number reader.
                return read_lenient_hours(r, out.estimated_hours);
            case 20:
                return read_opt_list(r, out.relations, read_relation);
            // Index 21, `children`.
            default:
                return read_opt_list(r, out.children, read_child);
        }
    });
}

// Reads just six members: `id`, `project`, `status`, `author`, `assigned_to` and `updated_on`. The
// rest of the issue keeps its default values, so the result is no substitute for a full
// `read_issue`, for instance as input to `write_stored_issue`. It uses the same `issue_info`, and
// so the same mask, as the full read.
Status read_issue_head(Reader& r, Issue& out) {
    out = Issue{};
    return json::read_struct(r, issue_info, [&](std::size_t i) -> Status {
        if (auto s = read_issue_head_member(r, out, i)) return *s;
        // The value has to be consumed even though it is not wanted, or the reader would still
        // stand on it when the next member is due.
        return r.skip_value();
    });
}

// Each element goes through `read_issue`, so one issue that fails to read fails the list.
Status read_issue_list(Reader& r, std::vector<Issue>& out) {
    return json::read_list(r, out, read_issue);
}

// Missing `notes`, `updated_on` and `updated_by` are written as null, while a missing `source` or
// `reacted_by` leaves out the key. `read_journal` turns both forms back into none.
void write_journal_list(Writer& w, const std::vector<Journal>& journals) {
    w.begin_array();
    for (const Journal& j : journals) {
        w.begin_object();
        w.key("id");
        w.u64(j.id);
        w.key("user");
        write_named(w, j.user);
        w.key("notes");
        w.or_null(j.notes);
        if (j.source) {
            w.key("source");
            w.string(*j.source);
        }
        w.key("private_notes");
        w.boolean(j.private_notes);
        w.key("created_on");
        w.string(j.created_on.str());
        w.key("updated_on");
        // The boxed members are tested by hand, here and for `updated_by`, where the plain
        // optionals go through `or_null`.
        if (j.updated_on) {
            w.string(*j.updated_on);
        } else {
            w.null();
        }
        w.key("updated_by");
        if (j.updated_by) {
            write_named(w, *j.updated_by);
        } else {
            w.null();
        }
        w.key("details");
        w.begin_array();
        for (const Detail& d : j.details) {
            w.begin_object();
            w.key("property");
            w.string(d.property);
            w.key("name");
            w.string(d.name);
            w.key("old_value");
            w.or_null(d.old_value);
            w.key("new_value");
            w.or_null(d.new_value);
            w.end_object();
        }
        w.end_array();
        // An empty list is left out like a missing one, which matches `read_journal`, where an
        // empty list becomes none.
        if (j.reacted_by && !j.reacted_by->empty()) {
            w.key("reacted_by");
            w.begin_array();
            for (std::uint64_t id : *j.reacted_by) w.u64(id);
            w.end_array();
        }
        w.end_object();
    }
    w.end_array();
}

// A missing list is written as null and an empty one as an empty array, so the two stay distinct
// when `read_opt_list` reads them back.
void write_attachment_list(Writer& w, const std::optional<std::vector<Attachment>>& list) {
    w.or_null(list, [&](const std::vector<Attachment>& attachments) {
        w.begin_array();
        for (const Attachment& a : attachments) {
            w.begin_object();
            w.key("id");
            w.u64(a.id);
            w.key("filename");
            w.string(a.filename);
            w.key("filesize");
            w.u64(a.filesize);
            w.key("content_type");
            w.or_null(a.content_type);
            w.key("content_url");
            w.or_null(a.content_url);
            w.key("thumbnail_url");
            w.or_null(a.thumbnail_url);
            w.key("author");
            write_optional_named(w, a.author);
            w.key("created_on");
            w.string(a.created_on);
            w.end_object();
        }
        w.end_array();
    });
}

void write_child_list(Writer& w, const std::vector<Child>& children) {
    w.begin_array();
    for (const Child& c : children) {
        w.begin_object();
        w.key("id");
        w.u64(c.id);
        w.key("subject");
        w.string(c.subject);
        w.end_object();
    }
    w.end_array();
}

// Takes the list itself, not an optional; like `write_child_list`, it is called only once the
// caller has found a list to write.
void write_relation_list(Writer& w, const std::vector<Relation>& relations) {
    w.begin_array();
    for (const Relation& rel : relations) {
        w.begin_object();
        w.key("issue_id");
        w.u64(rel.issue_id);
        w.key("issue_to_id");
        w.u64(rel.issue_to_id);
        w.key("relation_type");
        w.string(rel.relation_type);
        w.end_object();
    }
    w.end_array();
}

// Writes the issue under the key names of `issue_keys`. A missing `description`, `due_date` or
// attachment list is stored as null, while `description_source`, `closed_on`, the sprint, story
// points, parent, estimated hours, relations and children are left out when absent. A new member
// needs a line here as well as a case in `read_issue`, or it is lost when the issue is stored.
void write_stored_issue(Writer& w, const Issue& issue) {
    w.begin_object();
    w.key("id");
    w.u64(issue.id);
    w.key("project");
    write_named(w, issue.project);
    w.key("tracker");
    write_named(w, issue.tracker);
    w.key("status");
    write_named(w, issue.status);
    w.key("priority");
    write_named(w, issue.priority);
    w.key("author");
    write_named(w, issue.author);
    w.key("assigned_to");
    write_optional_named(w, issue.assigned_to);
    w.key("subject");
    w.string(issue.subject);
    w.key("description");
    w.or_null(issue.description);
    if (issue.description_source) {
        w.key("description_source");
        w.string(*issue.description_source);
    }
    w.key("due_date");
    w.or_null(issue.due_date);
    w.key("created_on");
    // `str()` turns the compact stamp back into text, the form `read_stamp` takes.
    w.string(issue.created_on.str());
    w.key("updated_on");
    w.string(issue.updated_on.str());
    if (issue.closed_on) {
        w.key("closed_on");
        w.string(*issue.closed_on);
    }
    w.key("journals");
    write_journal_list(w, issue.journals);
    w.key("attachments");
    write_attachment_list(w, issue.attachments);
    if (issue.easy_sprint) {
        w.key("easy_sprint");
        write_sprint(w, *issue.easy_sprint);
    }
    // A non-finite number would be written as null, which reads back as none: leave it out.
    if (issue.easy_story_points && std::isfinite(*issue.easy_story_points)) {
        w.key("easy_story_points");
        w.f64(*issue.easy_story_points);
    }
    if (issue.parent) {
        w.key("parent");
        write_named(w, *issue.parent);
    }
    // `read_lenient_hours` yields only finite numbers, so this matters for an issue whose hours
    // were set in some other way.
    if (issue.estimated_hours && std::isfinite(*issue.estimated_hours)) {
        w.key("estimated_hours");
        w.f64(*issue.estimated_hours);
    }
    // Tests for presence, not for content: a present but empty list is written as an empty array.
    if (issue.relations) {
        w.key("relations");
        write_relation_list(w, *issue.relations);
    }
    if (issue.children) {
        w.key("children");
        write_child_list(w, *issue.children);
    }
    w.end_object();
}

// Writes one key and its issue as a member, so the caller must have an object open and must close
// it afterwards.
void serialize_stored_issue(Writer& w, std::string_view key, const Issue& issue) {
    w.key(key);
    write_stored_issue(w, issue);
}

}  // namespace qo_core::records
