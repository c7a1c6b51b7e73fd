// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll_task.h"

#include <chrono>
#include <functional>

#include "qo_core/base/time_text.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/sync/notices.h"
#include "qo_tray_lib/sync/poll_flush.h"
#include "qo_tray_lib/view/calendar_view.h"
#include "qo_tray_lib/view/plan_day.h"

namespace qo_tray_lib::poll {

namespace qc = qo_core::qo_client;

namespace {

// Connects the polling loop to the running app. The two factory functions fill CycleEnv and
// LoopHooks with callbacks that lock the app's own mutexes, and PollTask builds both inside its
// task and hands them to run_poll_loop. A turn goes from the hooks into refresh_cycle through the
// shared env, and after a written cycle into flush_outbox with a FlushEnv made for that one flush.
// The callbacks hold references to the app, its state and env, so all of these must outlive the
// loop.
qc::ClientPtr client_for(app::AppState& s, const Credentials& creds) {
    const bool redmine = qo_core::instance::stored_server_is_redmine(
        qo_core::store_catalogue::StoreAccess{s.shared_dir});
    return qc::shared_client(creds.url, creds.key,
                             redmine ? qo_core::server_kind::ServerKind::Redmine
                                     : qo_core::server_kind::ServerKind::Easy8);
}

/// True when the shared instance record is there but can't be read.
bool instance_unreadable(app::AppState& s) {
    const qo_core::store_catalogue::StoreAccess shared{s.shared_dir};
    // Both tests are needed: a record that was never saved also yields no URL, but then there is
    // nothing to retry, and the loop should wait for a wake-up.
    return !qo_core::instance::stored_server_missing(shared) &&
           !qo_core::instance::stored_server_url(shared);
}

}  // namespace

// Leaves keep_going unset; the caller must fill it before the first cycle, because refresh_cycle
// calls it.
CycleEnv app_cycle_env(app::App& app, GroupCache& groups) {
    app::AppState& s = *app.state();
    // Filled by position, so the order must follow the fields of CycleEnv. The cycle's state_mutex
    // and live are the app's tray_mutex and tray.
    CycleEnv env{s.tray_mutex,         s.tray,         s.store_path, s.shared_dir,
                 s.account_generation, s.last_sync_ms, groups};
    env.now = [&app] { return app.now(); };
    env.zone = qo_core::time_text::local_zone();
    env.gather_kept_ids = [&s] { return app::kept_ticket_ids(s); };
    env.away = [&s] {
        std::lock_guard lock(s.presence_mutex);
        return s.presence.away();
    };
    env.polish = app::polish;
    env.system_locale = [&app] { return app::system_locale(app); };
    env.set_sync_status = [&app](const state::SyncState& st) { app::set_sync_status(app, st); };
    env.refresh_tray_icon = [&app] { shell::refresh_tray_icon(app); };
    env.emit_snapshot = [&app] {
        // The app's callback may be unset, and calling an empty std::function would throw.
        if (app.emit_snapshot) app.emit_snapshot();
    };
    env.show_notification = [&app](const std::string& title, const std::string& body) {
        (void)notices::show_notification(app, title, body);
    };
    // Called with tray_mutex already held by the cycle; the store is passed in so that it need not
    // be locked again.
    env.digest_notices = [&app](const std::vector<needs_you::DigestItem>& items, bool stale,
                                const state::StoreData& live) {
        notices::digest_notices(app, items, stale, live);
    };
    env.set_my_time_pending = [&s](bool pending) {
        std::lock_guard lock(s.notices_mutex);
        s.digest.my_time_pending = pending;
    };
    // Also runs under tray_mutex, right after the write-back, so briefing_attention is worked out
    // from the data just saved.
    env.after_write_back = [&app, &s](const state::StoreData& live) {
        s.briefing_attention = plan::briefing_attention(
            s, live, plan::clock_at(app.now(), qo_core::time_text::local_zone()));
    };
    env.calendar_downloads = [&s](SysTime now) {
        calendar_view::calendar_downloads(s.shared_dir, now);
    };
    return env;
}

// The hooks keep a reference to env, not a copy, so env must stay in place as long as they are
// used.
LoopHooks app_loop_hooks(app::App& app, CycleEnv& env) {
    app::AppState& s = *app.state();
    LoopHooks hooks;
    hooks.load_credentials = [&app]() -> std::optional<Credentials> {
        auto creds = account::load_credentials(app);
        if (!creds) return std::nullopt;
        return Credentials{std::move(creds->url), std::move(creds->key)};
    };
    hooks.instance_unreadable = [&s] { return instance_unreadable(s); };
    hooks.forget_cached_api_key = [&app] { app.api_keys.forget_cached_api_key(); };
    hooks.refresh = [&s, &env](const Credentials& creds, bool had_failures) {
        // Built from the credentials of this turn, so a changed address or key takes effect
        // without restarting the loop.
        auto client = client_for(s, creds);
        return refresh_cycle(env, *client, had_failures);
    };
    // Copied from env so that the loop and the cycle report status and snapshots through the same
    // callbacks.
    hooks.set_sync_status = env.set_sync_status;
    hooks.emit_snapshot = env.emit_snapshot;
    hooks.show_key_rejected = [&app] {
        const auto notice = notices::key_rejected_notice(app::polish());
        (void)notices::show_notification(app, notice.title, notice.body, notice.target);
    };
    hooks.flush_outbox = [&app, &s, &env](const Credentials& creds) {
        auto client = client_for(s, creds);
        FlushEnv flush{s.outbox};
        flush.emit_outbox_changed = [&app] { app.emit("outbox-changed", "null"); };
        // flush_outbox calls this after something was sent, so that the next poll brings in the
        // changed tickets.
        flush.wake_poll = [&s] { s.poll_wake->notify_one(); };
        flush.polish = app::polish;
        // Read at flush time, because refresh_cycle may have filled in a zone that was null when
        // env was built.
        flush.zone = env.zone;
        flush.outbox_cleared = [&s] { return app::outbox_cleared(s); };
        (void)flush_outbox(flush, *client);
    };
    hooks.refresh_tray_icon = env.refresh_tray_icon;
    hooks.poll_minutes = [&s] {
        // Settings can change from elsewhere, hence the lock. The loop asks after refresh has
        // returned, when the cycle no longer holds this mutex.
        std::lock_guard lock(s.tray_mutex);
        return s.tray.settings.poll_minutes;
    };
    hooks.last_sync_ms = [&s] { return s.last_sync_ms.load(); };
    hooks.wait = [&s](std::optional<std::chrono::seconds> timer) {
        return wait_on(*s.poll_wake, timer);
    };
    return hooks;
}

// Everything the loop needs lives on the task's own stack, declared so that groups outlives env
// and env outlives the hooks that refer to it.
PollTask::PollTask(app::App& app)
    : m_task(
          app::log_target, "the poll loop",
          [&app](const std::function<bool()>& keep_going) {
              GroupCache groups;
              CycleEnv env = app_cycle_env(app, groups);
              // The cycle and the loop share one stop signal, so a stop in mid-cycle discards the
              // cycle and then ends the loop.
              env.keep_going = keep_going;
              LoopHooks hooks = app_loop_hooks(app, env);
              // A turn's garbage (the lists read, the snapshot built, then its delivery) goes
              // back to the system before the loop sleeps, instead of staying with the
              // allocator for the hours until the next turn.
              hooks.wait = [&app,
                            wait = std::move(hooks.wait)](std::optional<std::chrono::seconds> t) {
                  // Wraps the plain wait, so it runs after each turn, whatever its outcome.
                  app::release_free_memory();
                  app::release_free_memory_soon(app);
                  return wait(t);
              };
              // Declared outside the loop, because the failure count and the rejected key must
              // last from one turn to the next.
              LoopState state;
              run_poll_loop(state, hooks, keep_going);
          },
          [&app] {
              // Ends a wait that has no timer, so that run_poll_loop gets back to testing
              // keep_going. The state may already be gone, hence the null check.
              if (auto* s = app.state()) s->poll_wake->notify_one();
          }) {}

}  // namespace qo_tray_lib::poll
