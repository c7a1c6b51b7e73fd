// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll_cycle.h"

#include <algorithm>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/view/reading_state.h"

namespace qo_tray_lib::poll {

namespace client = qo_core::qo_client;
namespace calendar = qo_core::calendar;
using qo_core::Err;
using state::StoreData;

// Runs one polling cycle: fetch, merge into the live store, save, then notify. refresh_cycle
// copies what it needs under state_mutex, sends its requests without that lock, and takes it again
// to apply the answers. The account generation read at the start is compared before the write, so
// answers for a replaced account are dropped. The My-time check, the sync stamp, the snapshot and
// the calendar downloads follow the write-back in that order, and calendar changes get a second
// snapshot.
bool is_stale(bool had_failures, std::int64_t last_sync_ms, std::int64_t now_ms,
              std::uint32_t poll_minutes) {
    if (had_failures) return true;
    // A clock set back behind the last sync counts as no time passed, not as a negative gap.
    const std::int64_t since = now_ms > last_sync_ms ? now_ms - last_sync_ms : 0;
    // The limit is two polling intervals: with poll_minutes 5 it is 5 * 120,000 = 600,000 ms, and
    // a gap of exactly that length is not yet stale. A setting of 0 counts as 1. Widening before
    // the multiplication keeps large settings from overflowing 32 bits.
    return since > static_cast<std::int64_t>(std::max<std::uint32_t>(poll_minutes, 1)) * 120'000;
}

namespace {

std::int64_t to_ms(SysTime t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Times before the epoch become 0, which offline_updated reads as "no sync yet".
    return ms > 0 ? ms : 0;
}

qo_core::records::LocalDateTime local_now(SysTime now, const date::time_zone* zone) {
    return qo_core::time_text::in_zone(qo_core::time_text::SysNanos{now.time_since_epoch()}, zone)
        .local();
}

// Runs at the start of a cycle and again after the downloads; refresh_cycle compares the installed
// calendars around the second run.
void reload_calendar(CycleEnv& env) {
    auto region = calendar::locale_region(env.system_locale().value_or(""));
    calendar::install_calendar(calendar::load_calendar(env.shared_dir, region));
}

/// The My-time step: fetch without the lock, write back and notify under it.
void my_time_step(CycleEnv& env, const Client& client) {
    state::TimeCheck time;
    qo_core::records::ReminderSettings reminders;
    {
        std::lock_guard lock(env.state_mutex);
        time = env.live.time;
        reminders = env.live.settings.reminders;
    }
    const auto now = local_now(env.now(), env.zone);
    const bool away = env.away();
    auto result = run_my_time_checks(client, std::move(time), reminders, now, away, env.polish());
    if (!result.ok()) {
        log::warn(app_target, "time reminder check failed: {}",
                  client::client_error_text(result.error()));
        return;
    }
    // Set before state_mutex is taken, because the callback may take a lock of its own (the app's
    // takes notices_mutex) and the two need not nest here.
    env.set_my_time_pending(result.value().pending);
    std::lock_guard lock(env.state_mutex);
    // An unchanged result skips the write to disk.
    if (!(result.value().time == env.live.time)) {
        env.live.time = result.value().time;
        (void)app::save_store(env.store_path, env.live);
    }
    // The setting is read again here, so switching notifications off while the requests ran still
    // silences these notices.
    if (env.live.settings.notifications) {
        for (const auto& n : result.value().notices) env.show_notification(n.title, n.body);
    }
}

// Asks the server once per account generation and answers from env.groups afterwards.
Ids group_ids(CycleEnv& env, const Client& client, std::uint64_t generation) {
    if (env.groups.generation == generation) return env.groups.ids;
    auto groups = current_group_ids(client);
    // A failure gives an empty set for this cycle but leaves the cache untouched, so the next
    // cycle asks again.
    if (!groups.ok()) return {};
    env.groups.generation = generation;
    env.groups.ids = std::move(groups).value();
    return env.groups.ids;
}

}  // namespace

qo_core::Result<CycleEnd, PollError> refresh_cycle(CycleEnv& env, const Client& client,
                                                   bool had_failures) {
    if (!env.zone) env.zone = qo_core::time_text::local_zone();
    const date::time_zone* zone = env.zone;
    reload_calendar(env);
    // Must be read before any account data is copied: a switch after this point then shows up as a
    // different number at the write-back.
    const std::uint64_t generation = env.account_generation.load();

    // The network half runs on small copies; the tickets are read under the lock between
    // requests and brought up to date in place at the end.
    std::optional<qo_core::records::Me> me;
    std::vector<state::RoleRule> roles;
    state::Lookups lookups;
    {
        std::lock_guard lock(env.state_mutex);
        me = env.live.me;
        roles = env.live.settings.roles;
        lookups = env.live.lookups;
    }

    // A stop fails the requests under way and every later one: the cycle ends quietly, with
    // nothing written.
    if (!me) {
        auto fetched = client::current_me(client);
        // Tested before the result itself, since a stop also makes the request fail and would
        // otherwise be reported as a poll error.
        if (!env.keep_going()) return CycleEnd::discarded;
        if (!fetched.ok()) return Err{PollError::request(std::move(fetched).error())};
        me = std::move(fetched).value();
    }
    if (lookups_incomplete(lookups)) {
        auto refreshed = refresh_lookups(client, lookups);
        if (!env.keep_going()) return CycleEnd::discarded;
        if (!refreshed.ok()) return Err{PollError::request(std::move(refreshed).error())};
    }

    const qo_core::store_catalogue::StoreAccess access{env.shared_dir};
    lookups.unsaved_names = qo_core::logins::load_logins_and_people(access);
    // Has to come after refresh_lookups, which clears resolved_override.
    lookups.resolved_override = qo_core::instance::stored_resolved_status_id(access);

    PollContext ctx;
    ctx.kept_ids = env.gather_kept_ids();
    ctx.logins = lookups.unsaved_names;
    ctx.group_ids = group_ids(env, client, generation);
    ctx.now = env.now();
    ctx.zone = zone;
    // The lock is held for one callback at a time, so f must neither send requests nor lock
    // state_mutex itself.
    const StateReader read = [&env](const std::function<void(const StoreData&)>& f) {
        std::lock_guard lock(env.state_mutex);
        f(env.live);
    };
    auto fetched = poll_fetch(client, *me, roles, lookups, read, ctx);
    if (!env.keep_going()) return CycleEnd::discarded;
    if (!fetched.ok()) return Err{std::move(fetched).error()};

    {
        std::lock_guard lock(env.state_mutex);
        // Checked under the same lock as the write, so nothing fetched for the old account is
        // mixed into the new one's store.
        if (env.account_generation.load() != generation) return CycleEnd::discarded;
        // Worked out before last_sync_ms is stamped below; afterwards the gap would be close to
        // zero.
        const bool stale = is_stale(had_failures, env.last_sync_ms.load(), to_ms(env.now()),
                                    env.live.settings.poll_minutes);
        Ids newly;
        // Finds tickets that became kept while the fetch ran: with {1, 2} at the start and {2, 3}
        // now, newly is {3}. poll_apply gets them separately because the fetch was made with the
        // older set.
        for (std::uint64_t id : env.gather_kept_ids())
            if (!ctx.kept_ids.count(id)) newly.insert(id);
        env.live.me = std::move(me);
        env.live.lookups = std::move(lookups);
        const std::vector<needs_you::DigestItem> items =
            poll_apply(env.live, std::move(fetched).value(), ctx, newly);
        reading_state::sync_shared_accepts(env.live, env.shared_dir, ctx.logins);
        // Tickets kept in view during the cycle belong in the index too.
        state::rebuild_issue_index(env.live, zone);
        (void)app::save_store(env.store_path, env.live);
        // This and after_write_back run with state_mutex held, so both are handed the live store
        // and must not lock that mutex again.
        if (env.live.settings.notifications) env.digest_notices(items, stale, env.live);
        env.after_write_back(env.live);
    }

    // Stays outside the block above, because my_time_step takes state_mutex itself and sends
    // requests.
    my_time_step(env, client);

    const SysTime done = env.now();
    env.last_sync_ms.store(to_ms(done));
    env.set_sync_status(state::SyncState{
        state::SyncState::Kind::ok,
        qo_core::time_text::format_utc_seconds(std::chrono::floor<std::chrono::seconds>(done)),
        std::nullopt});
    env.refresh_tray_icon();
    env.emit_snapshot();

    // Keeps hold of the calendar in use before the downloads, so the test at the end can compare
    // contents and skip a needless second snapshot.
    const calendar::CalendarPtr before = calendar::current_calendar();
    const Date today = calendar::local_date(env.now(), zone);
    easy8_calendar_feed(client, env.shared_dir, today, zone);
    env.calendar_downloads(env.now());
    reload_calendar(env);
    if (!(*calendar::current_calendar() == *before)) env.emit_snapshot();
    return CycleEnd::written;
}

}  // namespace qo_tray_lib::poll
