// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::calendar_view {

/// Today's date in the local zone.
qo_core::calendar::Date local_today(const app::App& app);

/// The region of the system language ("pl-PL" gives "PL"), or none.
std::optional<std::string> system_region(const app::App& app);

/// The days-off settings of the page for today's local date and the system region.
qo_core::calendar::CalendarView calendar_for_ui(const app::App& app);

/// Builds the calendar from the shared folder again and installs it.
void reload_calendar(const app::App& app);

/// The refresh cycle's download step: public holidays, else the subscribed link, when due.
void calendar_downloads(const std::filesystem::path& shared_dir,
                        std::chrono::system_clock::time_point now);

}  // namespace qo_tray_lib::calendar_view
