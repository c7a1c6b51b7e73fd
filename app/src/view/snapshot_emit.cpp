// SPDX-License-Identifier: MIT
// The snapshot of the running application: the address settled first, then the build and the
// emission under the tray-state lock.
#include <mutex>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/companion/team.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/view/snapshot.h"

namespace qo_tray_lib::snapshot {

namespace {

using qo_core::server_kind::ServerKind;

// Built and written while the caller holds the tray-state lock.
std::string locked_snapshot_json(app::App& a, app::AppState& s,
                                 const std::optional<std::string>& base_url) {
    const SyncState state = app::sync_status(a);
    const bool polish = app::polish();
    const LocalNow now{a.now(), qo_core::time_text::local_zone()};
    const qo_core::store_catalogue::StoreAccess shared{s.shared_dir};
    const auto threshold =
        qo_core::team::team_reply_days(shared, qo_core::calendar::local_date(now.now, now.zone));
    Snapshot snap = build_snapshot(s.tray, state, polish, now, threshold);
    snap.base_url = base_url;
    snap.server = qo_core::instance::stored_server_is_redmine(shared) ? ServerKind::Redmine
                                                                      : ServerKind::Easy8;
    return snapshot_reply_json(snap);
}

}  // namespace

std::string get_snapshot_json(app::App& a) {
    auto base_url = account::current_base_url(a);
    auto* s = a.state();
    if (!s) return snapshot_reply_json(Snapshot{});
    std::lock_guard lock(s->tray_mutex);
    return locked_snapshot_json(a, *s, base_url);
}

void emit_snapshot(app::App& a) {
    auto base_url = account::current_base_url(a);
    auto* s = a.state();
    if (!s) return;
    std::lock_guard lock(s->tray_mutex);
    // The event is only queued for the page, so the lock never waits on the page's thread.
    a.emit("snapshot", locked_snapshot_json(a, *s, base_url));
}

}  // namespace qo_tray_lib::snapshot
