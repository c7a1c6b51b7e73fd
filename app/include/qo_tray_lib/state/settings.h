// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "qo_core/calendar/my_time_settings.h"
#include "qo_core/json/json.h"

namespace qo_tray_lib::state {

/// A project and status pair that makes a ticket entering the status the user's move.
struct RoleRule {
    std::uint64_t project_id = 0;  // "projectId"
    std::uint64_t status_id = 0;   // "statusId"

    bool operator==(const RoleRule&) const = default;
};

/// The user's choices.
struct Settings {
    std::uint32_t poll_minutes = 3;  // "pollMinutes"
    bool notifications = true;
    bool launch_at_login = true;  // "launchAtLogin"
    bool hide_names = true;       // "hideNames"
    std::vector<RoleRule> roles;
    qo_core::records::ReminderSettings reminders;
    bool plan = true;

    bool operator==(const Settings&) const = default;
};

/// The page's language.
enum class Lang {
    En,  // "en"
    Pl,  // "pl"
};

/// The compact settings object of store.json and of `get_settings`.
void write_settings_json(qo_core::json::Writer& w, const Settings& s);
std::string settings_json(const Settings& s);
/// The member "roles": `[{"projectId":…,"statusId":…},…]`.
void serialize_role_rules(qo_core::json::Writer& w, const std::vector<RoleRule>& roles);

/// The settings of store.json: object or array form, unknown keys skipped, a repeated key
/// refused, the reminder times normalised.
qo_core::json::Status read_settings_stored(qo_core::json::Reader& r, Settings& out);
/// The argument of `save_settings`: a repeated key keeps its later value; members that are not
/// given take their defaults.
qo_core::json::Status read_settings_arg(qo_core::json::Reader& r, Settings& out);
qo_core::json::Status read_role_rule(qo_core::json::Reader& r, RoleRule& out);
/// The argument of `set_language`: "en", "pl", or an object whose only key is one of them.
qo_core::json::Status read_lang(qo_core::json::Reader& r, Lang& out);

}  // namespace qo_tray_lib::state
