// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/outbox_rows.h"

#include <fmt/format.h>

#include <cmath>

#include "qo_core/json/json.h"

namespace qo_tray_lib::outbox_rows {

namespace records = qo_core::records;

namespace {

// Falls back to the id when the lookup has no name: id 42 with no entry becomes "#42", so a row
// still identifies its target.
std::string name_or_id(const std::map<std::uint64_t, std::string>& names, std::uint64_t id) {
    auto it = names.find(id);
    return it != names.end() ? it->second : fmt::format("#{}", id);
}

// Tells apart two kinds of absence. An empty outer optional means the field isn't part of the
// change and adds no part; a present one with an empty inner value adds a part with empty text.
// The text function runs only on a real value.
template <class T, class Text>
void add_sent(std::vector<ChangePart>& out, std::string_view field,
              const std::optional<records::Sent<T>>& member, Text&& text) {
    if (!member) return;
    out.push_back({std::string(field), member->value ? text(*member->value) : std::string()});
}

}  // namespace

std::string number_text(double v) {
    // The cast needs a finite whole number that fits the integer type; below 9.0e15 a double also
    // holds each whole number exactly. So 3.0 gives "3", while 2.5 takes the general format below.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15) {
        return fmt::format("{}", static_cast<std::int64_t>(v));
    }
    return fmt::format("{}", v);
}

// Parts come out in the fixed order of these checks. The first four members are plain optionals,
// so unlike those passed to add_sent they can't yield an empty value for a cleared field.
std::vector<ChangePart> change_parts(const records::IssueChange& c, const state::Lookups& l) {
    std::vector<ChangePart> out;
    if (c.status_id) out.push_back({"status", name_or_id(l.statuses, *c.status_id)});
    if (c.assigned_to_id) out.push_back({"assignee", name_or_id(l.users, *c.assigned_to_id)});
    if (c.priority_id) out.push_back({"priority", name_or_id(l.priorities, *c.priority_id)});
    if (c.author_id) out.push_back({"author", name_or_id(l.users, *c.author_id)});
    add_sent(out, "sprint", c.easy_sprint_id,
             [&](std::uint64_t id) { return name_or_id(l.sprints, id); });
    add_sent(out, "storyPoints", c.easy_story_points, number_text);
    add_sent(out, "parent", c.parent_issue_id,
             [](std::uint64_t id) { return fmt::format("#{}", id); });
    add_sent(out, "due", c.due_date, [](const records::Date& d) { return records::date_text(d); });
    add_sent(out, "estimate", c.estimated_hours, number_text);
    return out;
}

// Keeps the order of the entries. "parts" is written even without a change, as an empty array,
// while absent hours or held become null, so each object has the same keys.
std::string outbox_items_json(const std::vector<records::Waiting>& entries,
                              const state::Lookups& lookups) {
    qo_core::json::Writer w;
    w.begin_array();
    for (const auto& e : entries) {
        w.begin_object();
        w.key("id");
        w.u64(e.id);
        w.key("issueId");
        w.u64(e.issue_id);
        w.key("subject");
        w.string(e.subject);
        w.key("text");
        w.string(e.text);
        w.key("parts");
        w.begin_array();
        if (e.change) {
            for (const auto& p : change_parts(*e.change, lookups)) {
                w.begin_object();
                w.key("field");
                w.string(p.field);
                w.key("value");
                w.string(p.value);
                w.end_object();
            }
        }
        w.end_array();
        w.key("hours");
        w.or_null(e.hours);
        w.key("held");
        w.or_null(e.held, [&](const auto& held) { records::write_held(w, held); });
        w.key("queuedAt");
        w.string(records::utc_text(e.queued_at));
        w.end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace qo_tray_lib::outbox_rows
