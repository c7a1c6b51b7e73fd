// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "qo_core/remind/reminder_record.h"
#include "qo_core/remind/ticket_reminders.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::remind {

/// The wait between two passes of the reminders loop.
inline constexpr std::chrono::seconds pass_interval{30};

/// Stores the list as the reminders copy of the state and answers whether it changed. A change
/// wakes the poll loop once when a reminder's ticket is not in the mirror, and redraws the
/// tray icon. Takes the reminders lock, then the tray-state lock, never both at once.
bool sync_due_reminders(app::App& app, const std::vector<qo_core::records::Reminder>& list);

/// The tickets of every reminder of the copy, due or not, ascending and without repeats: the
/// reminders' share of the tickets the refresh cycle keeps.
std::vector<std::uint64_t> reminder_ticket_ids(app::AppState& state);

/// Shows a reminder notice on the desktop; a notice that can't be shown is logged.
void show_reminder_notice(app::App& app, const qo_core::ticket_reminders::Notice& notice);

/// One pass: the calendar, the idle report, the due reminders' notice and the reminders copy
/// ("reminders" to the page when it changed). Takes the tray-state lock itself. Failures are
/// logged; nothing thrown leaves it.
void reminders_pass(app::App& app);

/// Waits (30 seconds on the system clock, or until the reminders wake-up) and passes, while
/// `keep_going` says so.
void run_reminders_loop(app::App& app, const std::function<bool()>& keep_going);

/// The reminders loop on its own thread from construction; stopped and joined on destruction.
class RemindersLoop {
public:
    explicit RemindersLoop(app::App& app);
    ~RemindersLoop();
    RemindersLoop(const RemindersLoop&) = delete;
    RemindersLoop& operator=(const RemindersLoop&) = delete;

private:
    app::App& m_app;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qo_tray_lib::remind
