// SPDX-License-Identifier: MIT
#include "qo_tray_lib/update/update_status.h"

#include "qo_core/json/json.h"

namespace qo_tray_lib::app {

namespace {

std::string_view kind_name(UpdateStatus::Kind k) {
    switch (k) {
    case UpdateStatus::Kind::off: return "off";
    case UpdateStatus::Kind::checking: return "checking";
    case UpdateStatus::Kind::upToDate: return "upToDate";
    case UpdateStatus::Kind::ready: return "ready";
    case UpdateStatus::Kind::failed: return "failed";
    }
    return "off";
}

}  // namespace

std::string update_status_json(const UpdateStatus& status) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("kind");
    w.string(kind_name(status.kind));
    if (status.kind == UpdateStatus::Kind::ready) {
        w.key("version");
        w.string(status.version);
    }
    w.end_object();
    return w.take();
}

void set_update_status(App& app, const UpdateStatus& status) {
    app.emit("update", update_status_json(status));
    auto* s = app.state();
    if (!s) return;
    std::lock_guard lock(s->update_mutex);
    s->update = status;
}

UpdateStatus update_status(App& app) {
    auto* s = app.state();
    if (!s) return {};
    std::lock_guard lock(s->update_mutex);
    return s->update;
}

bool check_updates(App& app) {
    auto* s = app.state();
    if (!s) return false;
    {
        std::lock_guard lock(s->update_mutex);
        switch (s->update.kind) {
        case UpdateStatus::Kind::upToDate:
        case UpdateStatus::Kind::failed: s->update = {UpdateStatus::Kind::checking, {}}; break;
        case UpdateStatus::Kind::ready: s->install_requested = true; break;
        case UpdateStatus::Kind::off:
        case UpdateStatus::Kind::checking: return false;
        }
    }
    s->update_wake.notify_one();
    return true;
}

bool can_install_update_now(App& app) {
    auto* s = app.state();
    const bool updating = s && s->updating;
    if (auto* w = app.main_window()) {
        if (w->is_visible().value_or(false)) return false;
    }
    return !updating;
}

}  // namespace qo_tray_lib::app
