// SPDX-License-Identifier: MIT
#include "qo_core/companion/proposal_record.h"

#include <fmt/format.h>

#include <span>

#include "qo_core/json/record.h"

namespace qo_core::records {

using json::Error;
using json::Reader;
using json::Status;
using json::Token;

namespace {

// Reads and writes proposals, each carrying one action, as JSON. A proposal and its action share
// one flat object: read_proposal_value takes its own keys, sets the other members aside as raw
// text and hands them to read_action_value. There the "kind" tag selects the alternative, and a
// table of names and required bits steers the reading of its members. Roadmap changes work the
// same way but form an object of their own, or an array. The tag tables, the shape tables, the
// factory functions and the variants must share one order, since a tag's position is the link
// between them.
constexpr std::uint64_t bit(std::size_t i) {
    return std::uint64_t{1} << i;
}
// Marks a name that find did not see; no table position can reach it.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// The position is the action's number: action_of and k_action_shapes are indexed by it when
// reading, and serialize_action looks up the tag by the variant's index. A new action needs its
// entry at the same place in each.
constexpr std::string_view k_action_tags[] = {"logTime", "estimate", "points",   "handOff",
                                              "comment", "nudge",    "reminder", "note",
                                              "quiet",   "newIssue", "set",      "roadmap"};
// Follows the order of change_of, k_change_shapes and the RoadmapChange variant.
constexpr std::string_view k_change_tags[] = {"move", "reorder", "link", "add", "edit"};
// read_field casts the position to the enum and editable_field_text casts it back, so the order
// must equal that of EditableField. The roadmap fields below are tied to RoadmapField in the same
// way.
constexpr std::string_view k_editable_fields[] = {"due", "sprint", "priority", "parent", "status"};
constexpr std::string_view k_roadmap_fields[] = {"title", "info", "ac", "pm", "pmBackup"};

// Members of each alternative in the order they are written (and read in the array form).
constexpr std::string_view k_move[] = {"from", "to", "wasFrom", "wasTo"};
constexpr std::string_view k_reorder[] = {"team", "before"};
constexpr std::string_view k_link[] = {"issueId", "was"};
constexpr std::string_view k_add[] = {"team", "title", "from", "to", "issueId"};
constexpr std::string_view k_edit[] = {"field", "value", "was"};

// The order of names in these lists sets the case numbers in the matching read_action_member and
// the bits in k_action_shapes.
constexpr std::string_view k_log_time[] = {"hours", "spentOn", "comment"};
constexpr std::string_view k_estimate[] = {"hours", "current"};
constexpr std::string_view k_points[] = {"points", "current"};
constexpr std::string_view k_hand_off[] = {"assigneeId", "assignee", "statusId", "status", "note"};
constexpr std::string_view k_text[] = {"text"};
constexpr std::string_view k_nudge[] = {"personId", "person", "text"};
constexpr std::string_view k_reminder[] = {"at"};
constexpr std::string_view k_new_issue[] = {"projectId",  "project",  "title", "description",
                                            "assigneeId", "assignee", "parent"};
constexpr std::string_view k_set[] = {"field", "value", "label", "current", "currentLabel"};
constexpr std::string_view k_roadmap[] = {"rowId", "row", "change"};

// Names listed here belong to the proposal itself and never reach the action. An action member
// with one of these names would therefore be lost to it.
constexpr std::string_view k_proposal_keys[] = {
    "id", "createdAt", "source", "issueId", "subject", "why", "revisedAt", "previous", "masked"};
// Six low bits: "id" up to "why" must occur, while "revisedAt", "previous" and "masked" may be
// absent.
constexpr std::uint64_t k_proposal_required = 0b111111;

std::size_t find(std::span<const std::string_view> texts, std::string_view text) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return i;
    }
    return npos;
}

Error unknown_variant(const Reader& r, std::string_view text,
                      std::span<const std::string_view> texts) {
    return r.data_error(
        fmt::format("unknown variant `{}`, {}", text, json::expected_variants(texts)));
}

// A tag: one of the texts, or the position of one as a plain whole number.
Status read_tag(Reader& r, std::span<const std::string_view> texts, std::size_t& out) {
    const Token t = r.peek();
    if (t == Token::String) {
        QO_TRY_ASSIGN(std::string text, r.read_string());
        out = find(texts, text);
        if (out == npos) return Err{unknown_variant(r, text, texts)};
        return {};
    }
    if (t == Token::Number) {
        QO_TRY_ASSIGN(json::Number n, r.read_number());
        // With the twelve action tags, 0 to 11 pass. 12, -1 and 2.0 fail, the last because of its
        // fraction.
        if (n.kind == json::Number::Kind::Unsigned && !n.has_fraction_or_exponent &&
            n.u < texts.size()) {
            out = static_cast<std::size_t>(n.u);
            return {};
        }
        return Err{r.data_error(fmt::format("invalid value: {}, expected variant index 0 <= i < {}",
                                            json::describe_number(n), texts.size()))};
    }
    return Err{r.invalid_type("variant identifier")};
}

// A field name: the text itself, or an object whose one member is the name with null or {}.
template <class E>
Status read_field(Reader& r, std::span<const std::string_view> texts, E& out) {
    std::string name;
    const Token t = r.peek();
    if (t == Token::String) {
        QO_TRY(r.read_string_into(name));
        const auto i = find(texts, name);
        if (i == npos) return Err{unknown_variant(r, name, texts)};
        // The cast relies on the name table having the enum's order.
        out = static_cast<E>(i);
        return {};
    }
    if (t != Token::Object) return Err{r.invalid_type("string or map")};
    QO_TRY(r.begin_object());
    QO_TRY_ASSIGN(bool more, r.next_key(name));
    // An empty object names no field, so it is an error rather than a default.
    if (!more) return Err{r.data_error("invalid type: map, expected string or map")};
    const auto i = find(texts, name);
    if (i == npos) return Err{unknown_variant(r, name, texts)};
    if (r.peek() == Token::Null) {
        QO_TRY(r.read_null());
    } else if (r.peek() == Token::Object) {
        QO_TRY(r.begin_object());
        std::string inner;
        QO_TRY_ASSIGN(bool any, r.next_key(inner));
        // The inner object may only be {}, because a field name carries no data.
        if (any) return Err{r.data_error("invalid length 1, expected unit variant")};
    } else {
        return Err{r.invalid_type("unit variant")};
    }
    std::string extra;
    // Asking for another key both finds a second member, which is an error, and confirms the end
    // of the object.
    QO_TRY_ASSIGN(bool further, r.next_key(extra));
    if (further) return Err{r.data_error("expected a map with a single key")};
    out = static_cast<E>(i);
    return {};
}

Status read_opt_text(Reader& r, std::optional<std::string>& out) {
    return json::read_optional(r, out, json::read_text);
}
Status read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
    return json::read_optional(r, out, json::read_u64);
}
Status read_opt_f64(Reader& r, std::optional<double>& out) {
    return json::read_optional(r, out, json::read_f64);
}
Status read_opt_value(Reader& r, std::optional<json::Value>& out) {
    return json::read_optional(r, out, json::read_raw);
}

Status read_local_date_time(Reader& r, LocalDateTime& out) {
    if (r.peek() != Token::String) return Err{r.invalid_type("a string")};
    QO_TRY_ASSIGN(std::string text, r.read_string());
    // The date alone is no date and time here.
    auto t = text.size() > 10 && text[10] == 'T' ? parse_local_date_time(text) : std::nullopt;
    if (!t) return Err{r.data_error(fmt::format("invalid local date and time `{}`", text))};
    out = *t;
    return {};
}

// Reads the members of one alternative from name/text pairs in their order: unknown names are
// skipped, a name given twice fails, required members must occur. `read_member(i, reader, text)`
// reads member i from a reader over its text.
template <class ReadMember>
Status read_members(const std::vector<RawMember>& pairs, std::span<const std::string_view> names,
                    std::uint64_t required, ReadMember&& read_member) {
    // One bit per position in `names`, which limits a list to 64 names.
    std::uint64_t seen = 0;
    for (const RawMember& p : pairs) {
        const auto i = find(names, p.name);
        // Unknown names leave before the duplicate check, so they may repeat without an error.
        if (i == npos) continue;
        // Each member gets its own reader over its raw text, since the tag that decides its type
        // was not known when the text was first passed.
        Reader r(p.text);
        if (seen & bit(i)) return Err{r.data_error(fmt::format("duplicate field `{}`", p.name))};
        seen |= bit(i);
        // The raw text goes along with the reader because a nested roadmap change is parsed from
        // the text itself.
        QO_TRY(read_member(i, r, p.text));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Missing members are reported in table order, so the first absent name in the list
        // decides the message.
        if ((required & bit(i)) && !(seen & bit(i)))
            return Err{Reader("").data_error(fmt::format("missing field `{}`", names[i]))};
    }
    return {};
}

// The member readers of the roadmap changes, by the member's position.
Status read_change_member(roadmap::Move& c, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return read_opt_text(r, c.from);
        case 1:
            return read_opt_text(r, c.to);
        case 2:
            return read_opt_text(r, c.was_from);
        default:
            return read_opt_text(r, c.was_to);
    }
}
Status read_change_member(roadmap::Reorder& c, std::size_t i, Reader& r) {
    return i == 0 ? json::read_text(r, c.team) : read_opt_text(r, c.before);
}
Status read_change_member(roadmap::Link& c, std::size_t i, Reader& r) {
    return i == 0 ? read_opt_u64(r, c.issue_id) : read_opt_u64(r, c.was);
}
Status read_change_member(roadmap::Add& c, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return json::read_text(r, c.team);
        case 1:
            return json::read_text(r, c.title);
        case 2:
            return read_opt_text(r, c.from);
        case 3:
            return read_opt_text(r, c.to);
        default:
            return read_opt_u64(r, c.issue_id);
    }
}
Status read_change_member(roadmap::Edit& c, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return read_field(r, k_roadmap_fields, c.field);
        case 1:
            return json::read_text(r, c.value);
        default:
            return json::read_text(r, c.was);
    }
}

// The member names of one alternative, with a bit set in `required` for each position that must
// occur.
struct ChangeShape {
    std::span<const std::string_view> names;
    std::uint64_t required;
};
// An "add" needs team and title, bits 0 and 1; its dates and issue may be left out. "move" and
// "link" require nothing, so an object holding just the kind is accepted.
constexpr ChangeShape k_change_shapes[] = {
    {k_move, 0}, {k_reorder, bit(0)}, {k_link, 0}, {k_add, bit(0) | bit(1)}, {k_edit, 0b111}};

// Creates the empty alternative that the member readers then fill. The tag must already be checked
// against the table, as the default would turn any larger number into an Edit.
RoadmapChange change_of(std::size_t tag) {
    switch (tag) {
        case 0:
            return roadmap::Move{};
        case 1:
            return roadmap::Reorder{};
        case 2:
            return roadmap::Link{};
        case 3:
            return roadmap::Add{};
        default:
            return roadmap::Edit{};
    }
}

// In the array form the tag comes first and the members follow by position. Unlike in the object
// form, none may be left out at the end, not even an optional one: a "move" always has five
// elements.
json::Result<RoadmapChange> read_change_array(Reader& r) {
    QO_TRY(r.begin_array());
    QO_TRY_ASSIGN(bool more, r.next_element());
    if (!more) return Err{r.data_error("invalid length 0, expected a tag and the members")};
    std::size_t tag = 0;
    QO_TRY(read_tag(r, k_change_tags, tag));
    RoadmapChange change = change_of(tag);
    const auto count = k_change_shapes[tag].names.size();
    for (std::size_t i = 0; i < count; ++i) {
        QO_TRY_ASSIGN(bool next, r.next_element());
        if (!next)
            return Err{
                // The tag counts as an element. If a "move" ends after one member, i is 1 and the
                // message says length 2, expected 5.
                r.data_error(fmt::format("invalid length {}, expected {}", i + 1, count + 1))};
        // std::visit picks the reader overload by the alternative that change_of put in the
        // variant.
        QO_TRY(std::visit([&](auto& c) { return read_change_member(c, i, r); }, change));
    }
    QO_TRY_ASSIGN(bool extra, r.next_element());
    if (extra) return Err{r.data_error(fmt::format("invalid length, expected {}", count + 1))};
    return change;
}

}  // namespace

// Accepts a roadmap change as an array or as an object with a "kind". The object form is read in
// two passes, because "kind" may come after the members whose types depend on it.
json::Result<RoadmapChange> read_roadmap_change_value(std::string_view text) {
    Reader r(text);
    const Token t = r.peek();
    if (t == Token::Array) {
        QO_TRY_ASSIGN(RoadmapChange c, read_change_array(r));
        QO_TRY(r.finish());
        return c;
    }
    if (t != Token::Object) return Err{r.invalid_type("internally tagged enum RoadmapChange")};
    QO_TRY(r.begin_object());
    std::optional<std::size_t> tag;
    std::vector<RawMember> kept;
    std::string key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key(key));
        if (!more) break;
        if (key == "kind") {
            if (tag) return Err{r.data_error("duplicate field `kind`")};
            std::size_t k = 0;
            QO_TRY(read_tag(r, k_change_tags, k));
            tag = k;
            continue;
        }
        // The peek comes before the offset is taken, and its result is not needed. The raw text is
        // the slice from there to the offset after skip_value.
        r.peek();
        const auto start = r.offset();
        QO_TRY(r.skip_value());
        kept.push_back({key, text.substr(start, r.offset() - start)});
    }
    QO_TRY(r.finish());
    // Checked after the whole object has been read, since the tag may be its last member.
    if (!tag) return Err{r.data_error("missing field `kind`")};
    RoadmapChange change = change_of(*tag);
    const ChangeShape& shape = k_change_shapes[*tag];
    // The third argument, the raw text, stays unused: no member of a roadmap change is itself
    // parsed from text.
    QO_TRY(read_members(kept, shape.names, shape.required, [&](std::size_t i, Reader& mr, auto) {
        return std::visit([&](auto& c) { return read_change_member(c, i, mr); }, change);
    }));
    return change;
}

namespace {

// The member readers of the actions, by the member's position.
Status read_action_member(action::LogTime& a, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return json::read_f64(r, a.hours);
        case 1:
            return json::read_date(r, a.spent_on);
        default:
            return json::read_text(r, a.comment);
    }
}
Status read_action_member(action::Estimate& a, std::size_t i, Reader& r) {
    return i == 0 ? json::read_f64(r, a.hours) : read_opt_f64(r, a.current);
}
Status read_action_member(action::Points& a, std::size_t i, Reader& r) {
    return i == 0 ? json::read_f64(r, a.points) : read_opt_f64(r, a.current);
}
Status read_action_member(action::HandOff& a, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return json::read_u64(r, a.assignee_id);
        case 1:
            return json::read_text(r, a.assignee);
        case 2:
            return read_opt_u64(r, a.status_id);
        case 3:
            return read_opt_text(r, a.status);
        default:
            return read_opt_text(r, a.note);
    }
}
// There is a single name in the list, so the position carries no information. The same goes for
// Reminder and Note.
Status read_action_member(action::Comment& a, std::size_t, Reader& r) {
    return json::read_text(r, a.text);
}
Status read_action_member(action::Nudge& a, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return json::read_u64(r, a.person_id);
        case 1:
            return json::read_text(r, a.person);
        default:
            return json::read_text(r, a.text);
    }
}
Status read_action_member(action::Reminder& a, std::size_t, Reader& r) {
    return read_local_date_time(r, a.at);
}
Status read_action_member(action::Note& a, std::size_t, Reader& r) {
    return json::read_text(r, a.text);
}
// Quiet has no member names, so this is not reached at run time. The overload must exist because
// std::visit needs a call that compiles for each alternative.
Status read_action_member(action::Quiet&, std::size_t, Reader&) {
    return {};
}
Status read_action_member(action::NewIssue& a, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return json::read_u64(r, a.project_id);
        case 1:
            return json::read_text(r, a.project);
        case 2:
            return json::read_text(r, a.title);
        case 3:
            return json::read_text(r, a.description);
        case 4:
            return read_opt_u64(r, a.assignee_id);
        case 5:
            return read_opt_text(r, a.assignee);
        default:
            return json::read_bool(r, a.parent);
    }
}
Status read_action_member(action::Set& a, std::size_t i, Reader& r) {
    switch (i) {
        case 0:
            return read_field(r, k_editable_fields, a.field);
        case 1:
            // The value stays raw JSON, as its type depends on the field being set.
            return read_opt_value(r, a.value);
        case 2:
            return read_opt_text(r, a.label);
        case 3:
            return read_opt_value(r, a.current);
        default:
            return read_opt_text(r, a.current_label);
    }
}
// The one action that needs the raw text. As a non-template, this overload is preferred over the
// general template below, which drops the text.
Status read_action_member(action::Roadmap& a, std::size_t i, Reader& r, std::string_view text) {
    switch (i) {
        case 0:
            return json::read_text(r, a.row_id);
        case 1:
            return json::read_text(r, a.row);
        default: {
            // The nested change is parsed from the text by a reader of its own, so `r` has not
            // moved; skip_value then takes it past the value.
            QO_TRY_ASSIGN(a.change, read_roadmap_change_value(text));
            return r.skip_value();
        }
    }
}
// Gives the other actions the four-argument form, so the visit in read_action_value can make the
// same call for each of them.
template <class A>
Status read_action_member(A& a, std::size_t i, Reader& r, std::string_view) {
    return read_action_member(a, i, r);
}

// The counterpart of ChangeShape for actions.
struct ActionShape {
    std::span<const std::string_view> names;
    std::uint64_t required;
};
// Entries stand in the order of k_action_tags. For "newIssue", 0b1001111 sets bits 0 to 3 and 6:
// projectId, project, title, description and parent are required, assigneeId and assignee are not.
// "comment" and "note" share k_text, and "quiet" has no members.
constexpr ActionShape k_action_shapes[] = {
    {k_log_time, 0b111},      {k_estimate, 0b1}, {k_points, 0b1},
    {k_hand_off, 0b11},       {k_text, 0b1},     {k_nudge, 0b111},
    {k_reminder, 0b1},        {k_text, 0b1},     {{}, 0},
    {k_new_issue, 0b1001111}, {k_set, 0b1},      {k_roadmap, 0b111}};

// As in change_of, the tag must be within the table; anything above 10 ends up as Roadmap.
Action action_of(std::size_t tag) {
    switch (tag) {
        case 0:
            return action::LogTime{};
        case 1:
            return action::Estimate{};
        case 2:
            return action::Points{};
        case 3:
            return action::HandOff{};
        case 4:
            return action::Comment{};
        case 5:
            return action::Nudge{};
        case 6:
            return action::Reminder{};
        case 7:
            return action::Note{};
        case 8:
            return action::Quiet{};
        case 9:
            return action::NewIssue{};
        case 10:
            return action::Set{};
        default:
            return action::Roadmap{};
    }
}

}  // namespace

// Takes the members as name and text pairs, so the action can be read from an object that also
// holds other data. "kind" may stand anywhere among them but just once; names the chosen action
// does not know are ignored.
json::Result<Action> read_action_value(const std::vector<RawMember>& members) {
    std::optional<std::size_t> tag;
    std::vector<RawMember> rest;
    for (const RawMember& m : members) {
        if (m.name != "kind") {
            rest.push_back(m);
            continue;
        }
        Reader r(m.text);
        if (tag) return Err{r.data_error("duplicate field `kind`")};
        std::size_t k = 0;
        QO_TRY(read_tag(r, k_action_tags, k));
        tag = k;
    }
    if (!tag) return Err{Reader("").data_error("missing field `kind`")};
    Action action = action_of(*tag);
    // The shape and the empty action come from the same tag, which keeps the positions handed to
    // the visit in line with the alternative's own reader.
    const ActionShape& shape = k_action_shapes[*tag];
    QO_TRY(read_members(
        rest, shape.names, shape.required, [&](std::size_t i, Reader& r, std::string_view text) {
            return std::visit([&](auto& a) { return read_action_member(a, i, r, text); }, action);
        }));
    return action;
}

// Reads the proposal's own members straight away and the action last. Names that neither of them
// knows are dropped in silence and do not come back when the proposal is written.
json::Result<Proposal> read_proposal_value(std::string_view text) {
    Reader r(text);
    if (r.peek() != Token::Object) return Err{r.invalid_type("struct Proposal")};
    QO_TRY(r.begin_object());
    Proposal p;
    std::vector<RawMember> rest;
    std::uint64_t seen = 0;
    std::string key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key(key));
        if (!more) break;
        const auto i = find(k_proposal_keys, key);
        if (i == npos) {
            r.peek();
            const auto start = r.offset();
            QO_TRY(r.skip_value());
            // A name unknown to the proposal may belong to the action. What it means depends on
            // "kind", which may still follow, so its text is kept unread.
            rest.push_back({key, text.substr(start, r.offset() - start)});
            continue;
        }
        // Only the proposal's own names are checked here; duplicates among the action's members
        // are caught later in read_members.
        if (seen & bit(i)) return Err{r.data_error(fmt::format("duplicate field `{}`", key))};
        seen |= bit(i);
        // The case numbers are positions in k_proposal_keys.
        switch (i) {
            case 0:
                QO_TRY(json::read_u64(r, p.id));
                break;
            case 1:
                QO_TRY(json::read_text(r, p.created_at));
                break;
            case 2:
                QO_TRY(json::read_text(r, p.source));
                break;
            case 3:
                QO_TRY(json::read_u64(r, p.issue_id));
                break;
            case 4:
                QO_TRY(json::read_text(r, p.subject));
                break;
            case 5:
                QO_TRY(json::read_text(r, p.why));
                break;
            case 6:
                QO_TRY(read_opt_text(r, p.revised_at));
                break;
            case 7:
                // Null and a missing member both leave `previous` empty. "masked" has no such
                // allowance: it may be missing, but null is an error.
                if (r.peek() == Token::Null) {
                    QO_TRY(r.read_null());
                    p.previous.reset();
                } else if (r.peek() == Token::Object) {
                    QO_TRY_ASSIGN(p.previous, r.read_value());
                } else {
                    return Err{r.invalid_type("a map")};
                }
                break;
            default:
                if (r.peek() != Token::Object) return Err{r.invalid_type("a map")};
                QO_TRY_ASSIGN(p.masked, r.read_value());
                break;
        }
    }
    QO_TRY(r.finish());
    for (std::size_t i = 0; i < std::size(k_proposal_keys); ++i) {
        // With "id" and "why" both absent, the message names "id", the first in the table.
        if ((k_proposal_required & bit(i)) && !(seen & bit(i)))
            return Err{r.data_error(fmt::format("missing field `{}`", k_proposal_keys[i]))};
    }
    // Runs after the proposal's own checks, so an error in those members is reported before one in
    // the action.
    QO_TRY_ASSIGN(p.action, read_action_value(rest));
    return p;
}

// The reverse of the cast in read_field. The value must be one of the named fields, since the
// table access is not checked against its length.
std::string_view editable_field_text(EditableField f) {
    return k_editable_fields[static_cast<std::size_t>(f)];
}
std::string_view roadmap_field_text(RoadmapField f) {
    return k_roadmap_fields[static_cast<std::size_t>(f)];
}

namespace {

// Writes a key and its string value in one step.
void text(json::Writer& w, std::string_view key, std::string_view v) {
    w.key(key);
    w.string(v);
}

// The keys repeat the names in k_move in the same order. A key changed here but not there would be
// skipped as unknown when read back.
void write_change_members(json::Writer& w, const roadmap::Move& c) {
    w.or_null("from", c.from);
    w.or_null("to", c.to);
    w.or_null("wasFrom", c.was_from);
    w.or_null("wasTo", c.was_to);
}
void write_change_members(json::Writer& w, const roadmap::Reorder& c) {
    text(w, "team", c.team);
    w.or_null("before", c.before);
}
void write_change_members(json::Writer& w, const roadmap::Link& c) {
    w.or_null("issueId", c.issue_id);
    w.or_null("was", c.was);
}
void write_change_members(json::Writer& w, const roadmap::Add& c) {
    text(w, "team", c.team);
    text(w, "title", c.title);
    w.or_null("from", c.from);
    w.or_null("to", c.to);
    w.or_null("issueId", c.issue_id);
}
void write_change_members(json::Writer& w, const roadmap::Edit& c) {
    // The field is written as plain text, one of the two forms read_field accepts.
    text(w, "field", roadmap_field_text(c.field));
    text(w, "value", c.value);
    text(w, "was", c.was);
}

void write_action_members(json::Writer& w, const action::LogTime& a) {
    w.key("hours");
    w.f64(a.hours);
    text(w, "spentOn", date_text(a.spent_on));
    text(w, "comment", a.comment);
}
void write_action_members(json::Writer& w, const action::Estimate& a) {
    w.key("hours");
    w.f64(a.hours);
    w.or_null("current", a.current);
}
void write_action_members(json::Writer& w, const action::Points& a) {
    w.key("points");
    w.f64(a.points);
    w.or_null("current", a.current);
}
void write_action_members(json::Writer& w, const action::HandOff& a) {
    w.key("assigneeId");
    w.u64(a.assignee_id);
    text(w, "assignee", a.assignee);
    w.or_null("statusId", a.status_id);
    w.or_null("status", a.status);
    w.or_null("note", a.note);
}
void write_action_members(json::Writer& w, const action::Comment& a) {
    text(w, "text", a.text);
}
void write_action_members(json::Writer& w, const action::Nudge& a) {
    w.key("personId");
    w.u64(a.person_id);
    text(w, "person", a.person);
    text(w, "text", a.text);
}
void write_action_members(json::Writer& w, const action::Reminder& a) {
    text(w, "at", local_date_time_text(a.at));
}
void write_action_members(json::Writer& w, const action::Note& a) {
    text(w, "text", a.text);
}
// The "kind" that serialize_action writes is the whole content of this action.
void write_action_members(json::Writer&, const action::Quiet&) {}
void write_action_members(json::Writer& w, const action::NewIssue& a) {
    w.key("projectId");
    w.u64(a.project_id);
    text(w, "project", a.project);
    text(w, "title", a.title);
    text(w, "description", a.description);
    w.or_null("assigneeId", a.assignee_id);
    w.or_null("assignee", a.assignee);
    w.key("parent");
    w.boolean(a.parent);
}
void write_action_members(json::Writer& w, const action::Set& a) {
    text(w, "field", editable_field_text(a.field));
    w.or_null("value", a.value);
    w.or_null("label", a.label);
    w.or_null("current", a.current);
    w.or_null("currentLabel", a.current_label);
}
void write_action_members(json::Writer& w, const action::Roadmap& a) {
    text(w, "rowId", a.row_id);
    text(w, "row", a.row);
    w.key("change");
    // The change is an object of its own with a second "kind", so it does not clash with the
    // action's tag.
    serialize_roadmap_change(w, a.change);
}

}  // namespace

// Writes the object form only; the array form is accepted on reading but not produced.
void serialize_roadmap_change(json::Writer& w, const RoadmapChange& change) {
    w.begin_object();
    // The variant's index selects the tag, so the order of its alternatives decides which name is
    // written.
    text(w, "kind", k_change_tags[change.index()]);
    std::visit([&](const auto& c) { write_change_members(w, c); }, change);
    w.end_object();
}

// Writes members into an object that the caller has already opened and will close. That is how the
// action ends up flat inside the proposal.
void serialize_action(json::Writer& w, const Action& action) {
    text(w, "kind", k_action_tags[action.index()]);
    std::visit([&](const auto& a) { write_action_members(w, a); }, action);
}

void serialize_proposal(json::Writer& w, const Proposal& p) {
    w.begin_object();
    w.key("id");
    w.u64(p.id);
    text(w, "createdAt", p.created_at);
    text(w, "source", p.source);
    w.key("issueId");
    w.u64(p.issue_id);
    text(w, "subject", p.subject);
    text(w, "why", p.why);
    // The action's "kind" and members go between the proposal's own keys. Reading does not depend
    // on this place.
    serialize_action(w, p.action);
    // A missing revision time is left out instead of being written as null, and so is a missing
    // `previous`.
    if (p.revised_at) text(w, "revisedAt", *p.revised_at);
    if (p.previous) {
        w.key("previous");
        w.value(*p.previous);
    }
    // An empty `masked` is left out, so a proposal without masked data has no such key. The object
    // check goes with the reader, which accepts nothing but an object here.
    if (p.masked.is_object() && !p.masked.empty()) {
        w.key("masked");
        w.value(p.masked);
    }
    w.end_object();
}

// Goes through the written text, so the value has the same members as the stored form and there is
// one place that defines them.
json::Value roadmap_change_to_value(const RoadmapChange& change) {
    json::Writer w;
    serialize_roadmap_change(w, change);
    return json::Value::parse(w.str());
}

json::Value action_to_value(const Action& action) {
    json::Writer w;
    // serialize_action opens no object itself, so the braces have to be added here before the text
    // can be parsed.
    w.begin_object();
    serialize_action(w, action);
    w.end_object();
    return json::Value::parse(w.str());
}

}  // namespace qo_core::records
