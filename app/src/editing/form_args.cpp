// SPDX-License-Identifier: MIT
#include "qo_tray_lib/editing/form_args.h"

#include <cmath>

#include "qo_core/json/record.h"

namespace qo_tray_lib::forms {

namespace json = qo_core::json;
namespace records = qo_core::records;
using qo_core::Err;

namespace {

// Reads the arguments of the ticket forms from JSON into typed values and turns an update into the
// change sent to the server. Each object type has a table of keys, a StructInfo with bit masks
// over that table, and a reader whose switch works on the same positions, so the three must be
// changed together. The white-space trimming here also decides whether a note counts as empty.
constexpr std::uint64_t bit(std::size_t i) {
    return std::uint64_t{1} << i;
}

// A key's position is both its bit in the masks below and its case number in read_ticket_update.
// Inserting a key in the middle shifts all that follow: "note" is at 4, hence bit(4) as the
// required mask.
constexpr std::string_view k_update_keys[] = {
    "statusId", "assigneeId", "priorityId",  "authorId", "note",          "hours",
    "files",    "sprintId",   "storyPoints", "dueDate",  "estimatedHours"};
// "note" is required; in the array form the first six members must be there.
const json::StructInfo k_update_info{
    "TicketUpdate", k_update_keys, bit(4), bit(0) | bit(1) | bit(2) | bit(3) | bit(5), false, true};

// The first three keys are required, the other four may be missing. Positions match the cases in
// read_new_ticket.
constexpr std::string_view k_new_keys[] = {"projectId",  "trackerId", "subject", "description",
                                           "assigneeId", "files",     "check"};
const json::StructInfo k_new_info{"NewTicket", k_new_keys, bit(0) | bit(1) | bit(2),
                                  0,           false,      true};

// All three are required, since the search for an earlier attempt needs the time, the project and
// the subject together.
constexpr std::string_view k_earlier_keys[] = {"since", "projectId", "subject"};
const json::StructInfo k_earlier_info{"Earlier", k_earlier_keys, bit(0) | bit(1) | bit(2),
                                      0,         false,          true};

constexpr std::string_view k_pick_keys[] = {"key", "accepted"};
const json::StructInfo k_pick_info{"Pick", k_pick_keys, bit(0) | bit(1), 0, false, true};

/// Any JSON number that is a finite 64-bit float; a set never turns into a clear.
json::Status read_finite(json::Reader& r, double& out) {
    QO_TRY(json::read_f64(r, out));
    // A number too large for a double can end up as infinity, which later range checks and JSON
    // output can't represent properly, so it is refused here.
    if (!std::isfinite(out)) return Err{r.data_error("invalid value: expected a finite number")};
    return {};
}

json::Status read_ids(json::Reader& r, std::vector<std::uint64_t>& out) {
    return json::read_list(r, out, json::read_u64);
}

/// null is the clear form; anything else is read as the value.
template <class T, class Inner>
json::Status read_three_state(json::Reader& r, std::optional<Sent<T>>& out, Inner&& inner) {
    // A missing key does not get here and leaves `out` unset, which makes the third state. For
    // "sprintId": absent means leave it alone, null means clear it, and 7 means set it to 7.
    if (r.peek() == json::Token::Null) {
        QO_TRY(r.read_null());
        out = Sent<T>::clear();
        return {};
    }
    // Read into a local first, so a value that fails to parse leaves `out` as it was.
    T v{};
    QO_TRY(inner(r, v));
    out = Sent<T>::set(std::move(v));
    return {};
}

json::Status read_earlier(json::Reader& r, Earlier& out) {
    return json::read_struct(r, k_earlier_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_instant(r, out.since);
            case 1:
                return json::read_u64(r, out.project_id);
            default:
                return json::read_text(r, out.subject);
        }
    });
}

/// Decodes one UTF-8 character at `i`; 0xFFFD and one byte for a bad sequence.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 110 for two bytes, 1110 for three, 11110
    // for four. A continuation byte in first place matches none and gives 0.
    int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The second test keeps the loop below from reading past the end when the text stops inside a
    // character.
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For C2
    // A0, n is 2, C2 & 1F is 2, and 2 << 6 | 20 gives A0, the no-break space.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = static_cast<std::size_t>(n);
    return cp;
}

// The code points with Unicode's White_Space property. The zero-width space 200B is not among
// them, so text made of it does not count as blank.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

// One forward pass, since UTF-8 is decoded from the first byte of a character. `begin` stays at
// the first visible character and `end` moves past the latest one: for " a b " they finish at 1
// and 4, giving "a b". Bad bytes count as visible and are kept.
std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool found = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        const char32_t c = decode_at(text, i, len);
        if (!is_white_space(c)) {
            if (!found) begin = i;
            found = true;
            end = i + len;
        }
        i += len;
    }
    if (!found) return {};
    return std::string(text.substr(begin, end - begin));
}

json::Status read_ticket_update(json::Reader& r, TicketUpdate& out) {
    // Positions 0 to 3 and 5 are plain optionals, where null does not mean clear; 7 to 10 have the
    // three states, because those fields can be emptied on the ticket.
    return json::read_struct(r, k_update_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_optional(r, out.status_id, json::read_u64);
            case 1:
                return json::read_optional(r, out.assignee_id, json::read_u64);
            case 2:
                return json::read_optional(r, out.priority_id, json::read_u64);
            case 3:
                return json::read_optional(r, out.author_id, json::read_u64);
            case 4:
                return json::read_text(r, out.note);
            case 5:
                return json::read_optional(r, out.hours, read_finite);
            case 6:
                return read_ids(r, out.files);
            case 7:
                return read_three_state(r, out.sprint_id, json::read_u64);
            case 8:
                return read_three_state(r, out.story_points, read_finite);
            case 9:
                return read_three_state(r, out.due_date, json::read_date);
            default:
                return read_three_state(r, out.estimated_hours, read_finite);
        }
    });
}

json::Status read_new_ticket(json::Reader& r, NewTicket& out) {
    return json::read_struct(r, k_new_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.project_id);
            case 1:
                return json::read_u64(r, out.tracker_id);
            case 2:
                return json::read_text(r, out.subject);
            case 3:
                return json::read_optional(r, out.description, json::read_text);
            case 4:
                return json::read_optional(r, out.assignee_id, json::read_u64);
            case 5:
                return read_ids(r, out.files);
            default:
                // Present when an earlier attempt ended with an unknown outcome; it makes
                // create_ticket_run search before sending.
                return json::read_optional(r, out.check, read_earlier);
        }
    });
}

json::Status read_pick(json::Reader& r, Pick& out) {
    return json::read_struct(r, k_pick_info, [&](std::size_t i) -> json::Status {
        if (i == 0) return json::read_text(r, out.key);
        return json::read_bool(r, out.accepted);
    });
}

json::Status read_picks(json::Reader& r, std::vector<Pick>& out) {
    return json::read_list(r, out, read_pick);
}

// Hours are not copied, as they are logged as a separate time entry. An update with hours alone
// therefore gives an empty change, which the caller uses to skip the request.
records::IssueChange issue_change_from_update(
    const TicketUpdate& update, std::vector<records::Upload> uploads,
    const std::function<std::string(const std::string&)>& mark_mentions) {
    records::IssueChange c;
    c.status_id = update.status_id;
    c.assigned_to_id = update.assignee_id;
    c.priority_id = update.priority_id;
    c.author_id = update.author_id;
    std::string note = trim_white_space(update.note);
    // A blank note stays unset, so it does not make the change count as non-empty. `mark_mentions`
    // may be an empty function, and the note then goes as trimmed.
    if (!note.empty()) c.notes = mark_mentions ? mark_mentions(note) : note;
    c.uploads = std::move(uploads);
    c.easy_sprint_id = update.sprint_id;
    c.easy_story_points = update.story_points;
    c.due_date = update.due_date;
    c.estimated_hours = update.estimated_hours;
    return c;
}

}  // namespace qo_tray_lib::forms
