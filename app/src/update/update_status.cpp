// SPDX-License-Identifier: MIT
#include "qo_tray_lib/update/update_status.h"

#include "qo_core/json/json.h"

namespace qo_tray_lib::update {

namespace {

// These names are what the page receives as "kind". The switch has no default; the return after it
// covers a value outside the enum.
std::string_view kind_name(app::UpdateStatus::Kind k) {
    switch (k) {
        case app::UpdateStatus::Kind::off:
            return "off";
        case app::UpdateStatus::Kind::checking:
            return "checking";
        case app::UpdateStatus::Kind::upToDate:
            return "upToDate";
        case app::UpdateStatus::Kind::ready:
            return "ready";
        case app::UpdateStatus::Kind::failed:
            return "failed";
    }
    return "off";
}

}  // namespace

// The version is written for a ready update alone, for example {"kind":"ready","version":"1.4.0"};
// the other kinds give just {"kind":"checking"} and the like.
std::string update_status_json(const app::UpdateStatus& status) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("kind");
    w.string(kind_name(status.kind));
    if (status.kind == app::UpdateStatus::Kind::ready) {
        w.key("version");
        w.string(status.version);
    }
    w.end_object();
    return w.take();
}

// The lock ends with the inner block, so the event is sent without holding update_mutex. Without a
// state nothing is stored, but the event still goes out.
void set_update_status(app::App& app, const app::UpdateStatus& status) {
    // Stored before the page hears of it, so that a read after the event finds it.
    if (auto* s = app.state()) {
        std::lock_guard lock(s->update_mutex);
        s->update = status;
    }
    app.emit("update", update_status_json(status));
}

app::UpdateStatus update_status(app::App& app) {
    auto* s = app.state();
    if (!s) return {};
    std::lock_guard lock(s->update_mutex);
    return s->update;
}

// Turns one user action into what the current status allows: a new check, or an install when a
// package is ready. Returns false when there is nothing to do, which covers updates being off and
// a check already running.
bool check_updates(app::App& app) {
    auto* s = app.state();
    if (!s) return false;
    {
        std::lock_guard lock(s->update_mutex);
        switch (s->update.kind) {
            case app::UpdateStatus::Kind::upToDate:
            case app::UpdateStatus::Kind::failed:
                // Set here and not left to the task, so a second call before the task wakes finds
                // a running check and returns false.
                s->update = {app::UpdateStatus::Kind::checking, {}};
                break;
            case app::UpdateStatus::Kind::ready:
                s->install_requested = true;
                break;
            case app::UpdateStatus::Kind::off:
            case app::UpdateStatus::Kind::checking:
                return false;
        }
    }
    // Ends the wait in run_update_task, which then checks again or looks at the install request.
    s->update_wake.notify_one();
    return true;
}

// A visible main window holds the install back. No window, or a visibility that can't be read,
// counts as hidden.
bool can_install_update_now(app::App& app) {
    auto* s = app.state();
    const bool updating = s && s->updating;
    if (auto* w = app.main_window()) {
        if (w->is_visible().value_or(false)) return false;
    }
    return !updating;
}

}  // namespace qo_tray_lib::update
