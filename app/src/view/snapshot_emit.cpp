// SPDX-License-Identifier: MIT
// The snapshot of the running application: the address settled first, then the build and the
// emission under the tray-state lock.
#include <mutex>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/plan/briefing.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/view/snapshot.h"

namespace qo_tray_lib::snapshot {

namespace {

using qo_core::instance::InstanceFile;
using qo_core::server_kind::ServerKind;

// Built and written while the caller holds the tray-state lock.
std::string locked_snapshot_json(app::App& a, app::AppState& s,
                                 const std::optional<std::string>& base_url) {
    const SyncState state = app::sync_status(a);
    const bool polish = app::language() == app::Lang::Pl;
    const LocalNow now{a.now(), qo_core::time_text::local_zone()};
    const qo_core::store_catalogue::StoreAccess shared{s.shared_dir};
    const auto threshold =
        qo_core::briefing::team_reply_days(shared, qo_core::calendar::local_date(now.now, now.zone));
    Snapshot snap = build_snapshot(s.tray, state, polish, now, threshold);
    snap.base_url = base_url;
    snap.server = qo_core::instance::stored_server_is_redmine(shared) ? ServerKind::Redmine
                                                                      : ServerKind::Easy8;
    return snapshot_reply_json(snap);
}

}  // namespace

std::optional<std::string> current_base_url(app::App& a) {
    auto* s = a.state();
    if (!s) return std::nullopt;
    const qo_core::store_catalogue::StoreAccess shared{s->shared_dir};
    const auto read = qo_core::store::store_read<InstanceFile>(
        s->shared_dir, qo_core::store_catalogue::names::instance);
    qo_core::server_kind::set_server_kind(read.ok() && read->kind == ServerKind::Redmine);
    if (!read.ok()) {
        // A damaged record neither adopts nor forgets a server: the tray's address stays.
        log::warn(app::log_target, "reading the server instance failed: {}", read.error().text);
        std::lock_guard lock(s->tray_mutex);
        return s->tray.base_url;
    }
    const auto address = read->url ? qo_core::instance::normalize_server_url(*read->url)
                                   : std::optional<std::string>{};
    std::lock_guard lock(s->tray_mutex);
    if (!address) {
        if (s->tray.base_url) {
            app::reset_server_data(a, s->tray);
            (void)a.save_store(s->store_path, s->tray);
        }
        return std::nullopt;
    }
    if (s->tray.base_url == address) return address;
    const bool replaced = app::set_base_url(a, s->tray, *address);
    // Logged by the saver; the snapshot is drawn from memory either way.
    (void)a.save_store(s->store_path, s->tray);
    if (replaced) {
        s->poll_wake->notify_one();
        return std::nullopt;
    }
    return address;
}

std::string get_snapshot_json(app::App& a) {
    auto base_url = current_base_url(a);
    auto* s = a.state();
    if (!s) return snapshot_reply_json(Snapshot{});
    std::lock_guard lock(s->tray_mutex);
    return locked_snapshot_json(a, *s, base_url);
}

void emit_snapshot(app::App& a) {
    auto base_url = current_base_url(a);
    auto* s = a.state();
    if (!s) return;
    std::lock_guard lock(s->tray_mutex);
    // The event is only queued for the page, so the lock never waits on the page's thread.
    a.emit("snapshot", locked_snapshot_json(a, *s, base_url));
}

}  // namespace qo_tray_lib::snapshot
