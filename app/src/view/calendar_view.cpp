// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/calendar_view.h"

#include "qo_core/calendar/calendar_downloads.h"

namespace qo_tray_lib::calendar_view {

namespace cal = qo_core::calendar;

// An unknown system locale gives no region, and the calendar calls below receive it as nullopt.
std::optional<std::string> system_region(const app::App& app) {
    auto tag = app::system_locale(app);
    if (!tag) return std::nullopt;
    return cal::locale_region(*tag);
}

// The day is taken from local time, not UTC: at 23:30 UTC, a zone two hours ahead is already in
// the next day.
cal::Date local_today(const app::App& app) {
    return cal::Date(date::floor<date::days>(app::local_time(app.now()).local()));
}

namespace {

const std::filesystem::path& shared_dir(const app::App& app) {
    return app.state()->shared_dir;
}

}  // namespace

cal::CalendarView calendar_for_ui(const app::App& app) {
    return cal::calendar_status(shared_dir(app), system_region(app), local_today(app));
}

// The reminders loop calls this at the start of each pass, before it looks for due reminders.
void reload_calendar(const app::App& app) {
    cal::install_calendar(cal::load_calendar(shared_dir(app), system_region(app)));
}

// Takes the folder and the time as arguments, so it needs no App.
void calendar_downloads(const std::filesystem::path& shared_dir_,
                        std::chrono::system_clock::time_point now) {
    cal::refresh_calendar_downloads(shared_dir_, cal::holiday_service_base(), app::local_time(now));
}

}  // namespace qo_tray_lib::calendar_view
