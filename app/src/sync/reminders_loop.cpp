// SPDX-License-Identifier: MIT
// The reminders loop: due reminders reach the desktop, and the page and the tray icon follow the
// shared reminders store.
#include "qo_tray_lib/sync/reminders_loop.h"

#include <algorithm>
#include <exception>

#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/sync/notices.h"
#include "qo_tray_lib/view/calendar_view.h"

namespace qo_tray_lib::remind {

namespace tr = qo_core::ticket_reminders;
namespace pr = qo_core::presence;
using qo_core::records::Reminder;

namespace {

// What a notice says of a mirrored ticket: its subject, status and assignee.
tr::MirrorLookup mirror_of(const state::StoreData& tray) {
    // The lookup keeps a reference to the store, so it may be called only while the store lives
    // and tray_mutex is held, as pass() does. A ticket that isn't mirrored gives nullopt, and one
    // without an assignee leaves that field empty.
    return [&tray](std::uint64_t id) -> std::optional<tr::MirroredTicket> {
        auto it = tray.issues.find(id);
        if (it == tray.issues.end()) return std::nullopt;
        const auto& issue = it->second.issue;
        tr::MirroredTicket t{issue.subject, issue.status.name, std::nullopt};
        if (issue.assigned_to) t.assignee = issue.assigned_to->name;
        return t;
    };
}

// Takes and releases presence_mutex on its own, so pass() never holds it together with tray_mutex.
bool user_away(app::AppState& s) {
    std::lock_guard lock(s.presence_mutex);
    return s.presence.away();
}

// One round: reload the calendar, record how long the user has been idle, show a due notice, then
// bring the in-memory list in line with the shared store. A failed notice check is logged and the
// list is still read; a failed read ends the round and leaves the previous list in place.
void pass(app::App& app) {
    app::AppState& s = *app.state();
    calendar_view::reload_calendar(app);

    const auto now = app.now();
    // Recorded before user_away() is asked below, so the answer takes this round's idle time into
    // account.
    shell::note_presence(s, {{pr::kind_idle_report, app.presence_clock.idle_seconds()}}, now);

    tr::NoticeContext ctx;
    ctx.zone = qo_core::time_text::local_zone();
    ctx.now = qo_core::time_text::in_zone(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(now), ctx.zone);
    ctx.polish = app::polish();
    ctx.away = user_away(s);
    // Starts as a success that holds no notice. It is declared outside the block so that the
    // notice can be shown after tray_mutex is released.
    qo_core::store::FsResult<std::optional<tr::Notice>> notice = std::optional<tr::Notice>{};
    {
        std::lock_guard lock(s.tray_mutex);
        ctx.notifications = s.tray.settings.notifications;
        ctx.mirror = mirror_of(s.tray);
        notice = tr::due_reminder_notice(s.shared_dir, ctx);
    }
    if (!notice.ok())
        log::warn(app::log_target, "ticket reminder check failed: {}", notice.error().text);
    else if (*notice)
        show_reminder_notice(app, **notice);

    auto list = tr::load_reminders(s.shared_dir);
    if (!list.ok()) {
        log::warn(app::log_target, "reading ticket reminders failed: {}", list.error().text);
        return;
    }
    // A changed list already refreshes the icon inside sync_due_reminders, so the other branch
    // does it for an unchanged one.
    if (sync_due_reminders(app, *list))
        app.emit("reminders", tr::serialize_reminder_list(*list));
    else
        shell::refresh_tray_icon(app);
}

}  // namespace

// Compares and replaces the list under one lock, so two callers with the same new list can't both
// report a change. Returns false, with nothing else done, when the list is the same as before.
bool sync_due_reminders(app::App& app, const std::vector<Reminder>& list) {
    app::AppState& s = *app.state();
    {
        std::lock_guard lock(s.reminders_mutex);
        if (s.reminders == list) return false;
        s.reminders = list;
    }
    bool missing = false;
    {
        std::lock_guard lock(s.tray_mutex);
        for (const auto& r : list)
            if (!s.tray.issues.contains(r.issue_id)) missing = true;
    }
    // A reminder may point to a ticket that isn't in the store yet, so the waiter on poll_wake is
    // woken. This happens once, however many tickets are missing, and after the lock is released.
    if (missing) s.poll_wake->notify_one();
    shell::refresh_tray_icon(app);
    return true;
}

// Several reminders can share a ticket, so the ids are sorted and made unique: 7, 3, 7 becomes 3,
// 7. The lock covers just the copying.
std::vector<std::uint64_t> reminder_ticket_ids(app::AppState& state) {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(state.reminders_mutex);
        for (const auto& r : state.reminders) ids.push_back(r.issue_id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void show_reminder_notice(app::App& app, const tr::Notice& notice) {
    // The reminder stays due and unseen, so the page and the tray icon still show it.
    const auto target =
        notice.ticket ? notices::NoticeTarget::ticket(*notice.ticket) : notices::NoticeTarget{};
    if (auto st = notices::show_notification(app, notice.title, notice.body, target); !st.ok())
        log::warn(app::log_target, "showing the reminder notice failed: {}", st.error());
}

// Stops exceptions here, because one that left the thread function would end the whole process.
// The loop then goes on with its next round.
void reminders_pass(app::App& app) {
    try {
        pass(app);
    } catch (const std::exception& e) {
        log::warn(app::log_target, "reminders pass failed: {}", e.what());
    } catch (...) {
        log::warn(app::log_target, "reminders pass failed");
    }
}

// Waits before the first round too. The stop condition is asked again after the wait, since a
// wake-up may have come from the destructor and no further round should start then.
void run_reminders_loop(app::App& app, const std::function<bool()>& keep_going) {
    while (keep_going()) {
        (void)shell::wait_sleep_or_wake(pass_interval, app.state()->reminders_wake);
        if (!keep_going()) return;
        reminders_pass(app);
    }
}

// The thread starts in the constructor's body, when the members it reads are already initialised.
// It captures this, so the object must stay at its address until the thread is joined.
RemindersLoop::RemindersLoop(app::App& app) : m_app(app) {
    m_thread =
        std::thread([this] { run_reminders_loop(m_app, [this] { return !m_stop.load(); }); });
}

// The flag is set before the wake-up, so the woken loop sees it and returns. Joining waits for a
// round in progress, which still uses the app.
RemindersLoop::~RemindersLoop() {
    m_stop = true;
    m_app.state()->reminders_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace qo_tray_lib::remind
