// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <date/tz.h>

#include "qo_core/records/habit.h"
#include "qo_core/records/time_values.h"
#include "qo_platform/status.h"
#include "qo_tray_lib/app.h"

namespace qo_tray_lib::notices {

/// A desktop notification to show.
struct Notice {
    std::string title;
    std::string body;
    bool operator==(const Notice&) const = default;
};

/// Shows a notification through the application's notification service; the caller decides
/// whether a failure matters.
qo_platform::Status show_notification(app::App& app, const std::string& title,
                                      const std::string& body);

/// The notice that the server rejected the API key, naming the server by its kind.
Notice key_rejected_notice(bool polish);

/// Whether a habit of kind skipped, picked or acted was recorded at or after `since`, both
/// taken as local date and time in `zone`.
bool acted_since(const std::vector<qo_core::records::HabitEntry>& habits,
                 const std::optional<qo_core::records::LocalDateTime>& since,
                 const date::time_zone* zone);

}  // namespace qo_tray_lib::notices
