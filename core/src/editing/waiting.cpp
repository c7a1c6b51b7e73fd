// SPDX-License-Identifier: MIT
#include "qo_core/editing/waiting.h"

#include <fmt/format.h>

#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

using records::Held;

// Turns the outbox and its waiting entries into JSON and back. Reading starts at
// outbox_file_from_json, goes through read_file to read_waiting for each item, and from there to
// read_optional_held, which takes a held state as an object or an array. The struct readers get a
// key's index in a key table, so the tables and the code that switches on the index must keep the
// same order. The write functions mirror this nesting and use the same key names.
constexpr Choice<Held::Kind> k_held_kinds[] = {
    {"changed", Held::Kind::Changed},
    {"unsure", Held::Kind::Unsure},
    {"refused", Held::Kind::Refused},
};

/// The tag of a `Held`: a string naming one of the three kinds.
Status read_held_kind(Reader& r, Held::Kind& out) {
    // Looked at first so that the error tells what was found instead of a string.
    if (r.peek() != Token::String) return Err{r.invalid_type("a string")};
    QO_TRY_ASSIGN(std::string text, r.read_string());
    for (const auto& c : k_held_kinds) {
        if (c.text == text) {
            out = c.value;
            return {};
        }
    }
    // Serves the error text alone; a kind added to k_held_kinds must be added here too.
    std::string_view texts[] = {"changed", "unsure", "refused"};
    return Err{
        r.data_error(fmt::format("unknown variant `{}`, {}", text, expected_variants(texts)))};
}

// Names a value the way Reader::invalid_type does, but for one that is already read and kept. The
// caller has ruled strings out before it asks.
std::string describe_value(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Value::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Value::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Value::value_t::number_float:
            return fmt::format("floating point `{}`", format_float(v.get<double>()));
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        default:
            return "string";
    }
}

// The keys may come in any order, so `message` is kept as a plain value until the kind is known.
// `{"message":1,"kind":"changed"}` reads well and drops the 1, while the same message with
// "refused" fails with "invalid type: integer `1`, expected a string".
Status read_held_object(Reader& r, Held& out) {
    QO_TRY(r.begin_object());
    std::optional<Held::Kind> kind;
    std::optional<Value> message;
    bool two_messages = false;
    std::string key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key(key));
        if (!more) break;
        if (key == "kind") {
            // Unlike a second message, a second kind fails at once, whatever the kinds are.
            if (kind) return Err{r.data_error("duplicate field `kind`")};
            Held::Kind k{};
            QO_TRY(read_held_kind(r, k));
            kind = k;
        } else if (key == "message") {
            QO_TRY_ASSIGN(Value v, r.read_value());
            // Noted and not yet reported, because a repeated message matters for the refused kind
            // alone, and the kind may still follow.
            if (message) two_messages = true;
            message = std::move(v);
        } else {
            // Other keys are read over, so they do not make the entry fail.
            QO_TRY(r.skip_value());
        }
    }
    if (!kind) return Err{r.data_error("missing field `kind`")};
    out = Held{*kind, {}};
    if (*kind != Held::Kind::Refused) return {};
    if (two_messages) return Err{r.data_error("duplicate field `message`")};
    if (!message) return Err{r.data_error("missing field `message`")};
    if (!message->is_string()) {
        return Err{r.data_error(
            fmt::format("invalid type: {}, expected a string", describe_value(*message)))};
    }
    out.message = message->get<std::string>();
    return {};
}

// The array form holds the fields by position: `["changed"]`, or `["refused","text"]` with the
// message second.
Status read_held_array(Reader& r, Held& out) {
    QO_TRY(r.begin_array());
    QO_TRY_ASSIGN(bool any, r.next_element());
    if (!any) return Err{r.data_error("missing field `kind`")};
    Held::Kind kind{};
    QO_TRY(read_held_kind(r, kind));
    out = Held{kind, {}};
    std::size_t count = 1;
    if (kind == Held::Kind::Refused) {
        QO_TRY_ASSIGN(bool has_message, r.next_element());
        if (!has_message) {
            return Err{r.data_error(
                "invalid length 1, expected struct variant Held::Refused with 2 elements")};
        }
        QO_TRY(read_text(r, out.message));
        ++count;
    }
    // This call also takes the closing bracket when no element is left.
    QO_TRY_ASSIGN(bool extra, r.next_element());
    if (extra) {
        // The surplus element is counted but not read: `["changed","x"]` gives "invalid length 2,
        // expected 1 element", and so does a longer array.
        return Err{r.data_error(fmt::format("invalid length {}, expected {} element{}", count + 1,
                                            count, count == 1 ? "" : "s"))};
    }
    return {};
}

// A key's place here is both the index that read_waiting switches on and its bit in the mask of
// required keys: queuedAt is at index 8 and sets bit 8. Adding a key in the middle shifts both.
constexpr std::string_view k_waiting_keys[] = {"id",       "issueId", "subject",  "change",
                                               "text",     "hours",   "activity", "seen",
                                               "queuedAt", "checked", "held"};
// id, issueId, subject and queuedAt are required.
const StructInfo k_waiting_info{"Waiting", k_waiting_keys, 0b00100000111, 0, false};

constexpr std::string_view k_file_keys[] = {"next", "items"};
// The mask is 0, so neither key is required.
const StructInfo k_file_info{"Stored", k_file_keys, 0, 0, false};

Status read_file(Reader& r, records::OutboxFile& out) {
    return read_struct(r, k_file_info, [&](std::size_t i) -> Status {
        // Index 0 is `next`; the one other key is `items`.
        if (i == 0) return read_u64(r, out.next);
        return read_list(r, out.items, read_waiting);
    });
}

}  // namespace

// Null clears the value. The other forms are read into a local first, so a failure leaves `out` as
// it was.
Status read_optional_held(Reader& r, std::optional<Held>& out) {
    switch (r.peek()) {
        case Token::Null:
            QO_TRY(r.read_null());
            out.reset();
            return {};
        case Token::Object: {
            Held h;
            QO_TRY(read_held_object(r, h));
            out = std::move(h);
            return {};
        }
        case Token::Array: {
            Held h;
            QO_TRY(read_held_array(r, h));
            out = std::move(h);
            return {};
        }
        default:
            return Err{r.invalid_type("internally tagged enum Held")};
    }
}

Status read_waiting(Reader& r, records::Waiting& out) {
    return read_struct(r, k_waiting_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_u64(r, out.id);
            case 1:
                return read_u64(r, out.issue_id);
            case 2:
                return read_text(r, out.subject);
            case 3:
                return read_optional(r, out.change, records::read_issue_change);
            case 4:
                return read_text(r, out.text);
            case 5:
                return read_optional(r, out.hours, read_f64);
            case 6:
                return read_optional(r, out.activity, read_u64);
            case 7:
                return read_optional(r, out.seen, read_text);
            case 8:
                return read_instant(r, out.queued_at);
            case 9:
                return read_bool(r, out.checked);
            // Index 10, `held`, lands here. A key added after it needs a case of its own, or it
            // would be read as a held state.
            default:
                return read_optional_held(r, out.held);
        }
    });
}

}  // namespace qo_core::json

namespace qo_core::records {

json::Result<OutboxFile> outbox_file_from_json(std::string_view bytes) {
    return json::parse_whole<OutboxFile>(bytes, json::read_file);
}

void write_held(json::Writer& w, const Held& held) {
    w.begin_object();
    w.key("kind");
    switch (held.kind) {
        case Held::Kind::Changed:
            w.string("changed");
            break;
        case Held::Kind::Unsure:
            w.string("unsure");
            break;
        // The message is written for this kind alone, which is also the one kind whose reader
        // demands it.
        case Held::Kind::Refused:
            w.string("refused");
            w.key("message");
            w.string(held.message);
            break;
    }
    w.end_object();
}

// Writes every key, with null for an empty optional, under the names that k_waiting_keys reads.
void write_waiting(json::Writer& w, const Waiting& e) {
    w.begin_object();
    w.key("id");
    w.u64(e.id);
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("subject");
    w.string(e.subject);
    w.key("change");
    w.or_null(e.change, [&](const auto& change) { write_issue_change(w, change); });
    w.key("text");
    w.string(e.text);
    w.key("hours");
    w.or_null(e.hours);
    w.key("activity");
    w.or_null(e.activity);
    w.key("seen");
    w.or_null(e.seen);
    w.key("queuedAt");
    w.string(utc_text(e.queued_at));
    w.key("checked");
    w.boolean(e.checked);
    w.key("held");
    w.or_null(e.held, [&](const auto& held) { write_held(w, held); });
    w.end_object();
}

void write_outbox_file(json::Writer& w, const OutboxFile& f) {
    w.begin_object();
    w.key("next");
    w.u64(f.next);
    w.key("items");
    w.begin_array();
    for (const auto& e : f.items) write_waiting(w, e);
    w.end_array();
    w.end_object();
}

bool waiting_lists_equal(const std::vector<Waiting>& a, const std::vector<Waiting>& b) {
    // The outbox skips its write when this is true, so a change that the comparison of Waiting
    // does not see would not be saved.
    return a == b;
}

}  // namespace qo_core::records
