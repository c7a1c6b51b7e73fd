// SPDX-License-Identifier: MIT
#include "qo_tray_lib/notices.h"

#include <fmt/format.h>

#include "qo_core/server_kind.h"
#include "qo_core/time_text.h"

namespace qo_tray_lib::notices {

using qo_core::records::HabitKind;

// Sends a notice through the notifier service, words the one for a refused API key, and checks the
// habit entries for a user action since a given time. Nothing here keeps state.
qo_platform::Status show_notification(app::App& app, const std::string& title,
                                      const std::string& body) {
    return app.services.notifier.show(title, body);
}

Notice key_rejected_notice(bool polish) {
    const std::string_view server = qo_core::server_kind::server_is_redmine() ? "Redmine" : "Easy8";
    return {"Korvatix Ridi",
            polish ? fmt::format("{} odrzuca Twój klucz API. Otwórz Korvatix Ridi i wklej nowy.",
                                 server)
                   : fmt::format("Your {} API key was rejected. Open Korvatix Ridi to enter a new one.",
                                 server)};
}

bool acted_since(const std::vector<qo_core::records::HabitEntry>& habits,
                 const std::optional<qo_core::records::LocalDateTime>& since,
                 const date::time_zone* zone) {
    if (!since || !zone) return false;
    for (const auto& h : habits) {
        if (h.kind != HabitKind::Skipped && h.kind != HabitKind::Picked && h.kind != HabitKind::Acted)
            continue;
        // Both sides are wall-clock times of the zone, so the entry's UTC time is converted first:
        // 08:30 UTC is 10:30 in a zone two hours ahead and meets a since of 10:00. An entry
        // exactly at since counts.
        if (qo_core::time_text::in_zone(h.at.utc, zone).local() >= *since) return true;
    }
    return false;
}

}  // namespace qo_tray_lib::notices
