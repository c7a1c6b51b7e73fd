// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/settings.h"

#include <fmt/format.h>

#include "qo_core/json/record.h"

namespace qo_tray_lib::state {

namespace json = qo_core::json;
using qo_core::Err;

namespace {

// Reads and writes the settings as JSON. Each struct reader hands a key table to read_struct and
// gets back the index of a key, so the order of a table and the cases of its lambda must agree.
// Stored text and the page's argument share read_settings_stored, the latter after a detour
// through a parsed value. The writers spell the same keys by hand, so a new setting needs its
// table entry, its case and its write.
constexpr std::string_view k_role_keys[] = {"projectId", "statusId"};
const json::StructInfo k_role_info{"RoleRule", k_role_keys, 0b11, 0, false};

constexpr std::string_view k_settings_keys[] = {
    "pollMinutes", "notifications", "launchAtLogin", "hideNames", "roles", "reminders", "plan"};
const json::StructInfo k_settings_info{"Settings", k_settings_keys, 0, 0, false};

constexpr json::Choice<Lang> k_langs[] = {{"en", Lang::En}, {"pl", Lang::Pl}};

// Parses into the stored form first and normalizes after that; a failed read returns before out is
// touched.
json::Status read_reminders(json::Reader& r, qo_core::records::ReminderSettings& out) {
    qo_core::records::StoredSettings stored;
    QO_TRY(json::read_stored_settings(r, stored));
    out = qo_core::records::normalize_reminder_times(stored);
    return {};
}

}  // namespace

json::Status read_role_rule(json::Reader& r, RoleRule& out) {
    return json::read_struct(r, k_role_info, [&](std::size_t i) -> json::Status {
        return i == 0 ? json::read_u64(r, out.project_id) : json::read_u64(r, out.status_id);
    });
}

// Fills a local Settings and moves it to out at the end, so a failed read leaves the caller's
// settings as they were. A field whose case is not reached keeps its default.
json::Status read_settings_stored(json::Reader& r, Settings& out) {
    Settings s;
    QO_TRY(json::read_struct(r, k_settings_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_u32(r, s.poll_minutes);
            case 1:
                return json::read_bool(r, s.notifications);
            case 2:
                return json::read_bool(r, s.launch_at_login);
            case 3:
                return json::read_bool(r, s.hide_names);
            case 4:
                return json::read_list(r, s.roles, read_role_rule);
            case 5:
                return read_reminders(r, s.reminders);
            default:
                return json::read_bool(r, s.plan);
        }
    }));
    out = std::move(s);
    return {};
}

json::Status read_settings_arg(json::Reader& r, Settings& out) {
    // The page's object is read as parsed: each key once, the later value of a repeated key.
    QO_TRY_ASSIGN(json::Value v, r.read_value());
    // An array with more elements than the key table is refused here: eight elements against seven
    // keys give "invalid length 8". Shorter arrays go on to the struct reader.
    if (v.is_array() && v.size() > k_settings_info.keys.size()) {
        return Err{r.data_error(
            fmt::format("invalid length {}, expected fewer elements in array", v.size()))};
    }
    const std::string text = json::to_compact(v);
    json::Reader inner(text);
    auto st = read_settings_stored(inner, out);
    if (!st.ok()) {
        json::Error e = st.error();
        // The position counts in the compact text made above, not in the text the caller sent, so
        // it is cleared.
        e.line = 0;
        e.column = 0;
        return Err{std::move(e)};
    }
    return {};
}

json::Status read_lang(json::Reader& r, Lang& out) {
    return json::read_choice(r, out, k_langs);
}

// Writes the key together with its array, so the caller must have an object open.
void serialize_role_rules(json::Writer& w, const std::vector<RoleRule>& roles) {
    w.key("roles");
    w.begin_array();
    for (const auto& rule : roles) {
        w.begin_object();
        w.key("projectId");
        w.u64(rule.project_id);
        w.key("statusId");
        w.u64(rule.status_id);
        w.end_object();
    }
    w.end_array();
}

void write_settings_json(json::Writer& w, const Settings& s) {
    w.begin_object();
    w.key("pollMinutes");
    w.u64(s.poll_minutes);
    w.key("notifications");
    w.boolean(s.notifications);
    w.key("launchAtLogin");
    w.boolean(s.launch_at_login);
    w.key("hideNames");
    w.boolean(s.hide_names);
    serialize_role_rules(w, s.roles);
    w.key("reminders");
    w.begin_object();
    w.key("on");
    w.boolean(s.reminders.on);
    w.key("times");
    w.begin_array();
    for (const auto& t : s.reminders.times) w.string(t);
    w.end_array();
    w.end_object();
    w.key("plan");
    w.boolean(s.plan);
    w.end_object();
}

std::string settings_json(const Settings& s) {
    json::Writer w(json::Layout::Compact);
    write_settings_json(w, s);
    return w.take();
}

}  // namespace qo_tray_lib::state
