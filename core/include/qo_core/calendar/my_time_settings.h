// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/json.h"

namespace qo_core::records {

/// The reminders to log working time: between one and four distinct "%H:%M" times, ascending.
struct ReminderSettings {
    bool on = true;
    std::vector<std::string> times{"16:30"};

    bool operator==(const ReminderSettings&) const = default;
};

/// The stored form of the reminder settings, with the single time `at` of older files.
struct StoredSettings {
    bool on = true;
    std::vector<std::string> times;
    std::optional<std::string> at;
};

/// On, at 16:30.
ReminderSettings default_reminder_schedule();
/// Reads `times` then `at` as times of day (one- or two-digit hour and minute), drops what does
/// not read, sorts, removes repeats, keeps the four earliest, falls back to 16:30.
ReminderSettings normalize_reminder_times(const StoredSettings& stored);
/// Times of day as minutes after midnight, written "%H:%M".
std::vector<std::string> format_times_hhmm(const std::vector<int>& minutes);

}  // namespace qo_core::records

namespace qo_core::json {

/// `StoredSettings` from JSON text (object or array form).
Status read_stored_settings(Reader& r, records::StoredSettings& out);

}  // namespace qo_core::json
