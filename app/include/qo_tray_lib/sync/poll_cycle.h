// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/calendar/my_time.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/state/sync_state.h"
#include "qo_tray_lib/sync/poll.h"

namespace qo_tray_lib::poll {

inline constexpr const char* app_target = "qo_tray_lib::app";

// ---- the Easy8 holiday feed --------------------------------------------------------------

using qo_core::records::Date;

/// The local date of a feed event's member: a 10-byte date, or an RFC 3339 moment taken to
/// `zone`, or the first 10 bytes of a longer text that is neither.
std::optional<Date> feed_event_date(const qo_core::json::Value& event, std::string_view key,
                                    const date::time_zone* zone);
/// The days off one event adds: its first day alone, or with `allDay` not false every day up to
/// the day before its end, at most 366.
std::vector<Date> feed_event_days(const qo_core::json::Value& event, const date::time_zone* zone);
/// "easy_calendar/feed.json?start=…&end=…&enabled_calendars[]=easy_holiday_calendar" for a
/// window of 400 days either side of today.
std::string feed_path(Date today);
/// Once a day: the user's working time and the server's holiday days into the calendar store.
void easy8_calendar_feed(const Client& client, const std::filesystem::path& shared_dir, Date today,
                         const date::time_zone* zone);

// ---- the My-time reminder ----------------------------------------------------------------

/// What the My-time checks of one cycle came to.
struct MyTimeResult {
    state::TimeCheck time;
    std::vector<qo_core::my_time::Notice> notices;
    /// Away while a check is due: the user's return should bring the reminder.
    bool pending = false;
};

/// Runs the two checks on a copy of the time state. Fails when the checked days' entries can't
/// be fetched.
qo_core::Result<MyTimeResult, ClientError> run_my_time_checks(
    const Client& client, state::TimeCheck time, const qo_core::records::ReminderSettings& settings,
    qo_core::records::LocalDateTime now, bool away, bool polish);

// ---- the refresh cycle -------------------------------------------------------------------

/// The group ids of the signed-in user, learned once per account.
struct GroupCache {
    std::optional<std::uint64_t> generation;
    Ids ids;
};

/// Everything a refresh cycle reads and writes outside the server. The application wires these
/// to its state; tests wire them to plain values.
struct CycleEnv {
    std::mutex& state_mutex;
    state::StoreData& live;
    std::filesystem::path store_path;
    std::filesystem::path shared_dir;
    const std::atomic<std::uint64_t>& account_generation;
    /// Milliseconds since the epoch of the last successful sync; 0 never.
    std::atomic<std::int64_t>& last_sync_ms;
    GroupCache& groups;

    std::function<SysTime()> now = std::chrono::system_clock::now;
    const date::time_zone* zone = nullptr;
    std::function<Ids()> gather_kept_ids = [] { return Ids{}; };
    std::function<bool()> away = [] { return false; };
    std::function<bool()> polish = [] { return false; };
    std::function<std::optional<std::string>()> system_locale = [] {
        return std::optional<std::string>{};
    };
    std::function<void(const state::SyncState&)> set_sync_status = [](const state::SyncState&) {};
    std::function<void()> refresh_tray_icon = [] {};
    /// Takes the tray-state lock itself; never called with it held.
    std::function<void()> emit_snapshot = [] {};
    std::function<void(const std::string&, const std::string&)> show_notification =
        [](const std::string&, const std::string&) {};
    /// The digest notices of the new items, run under the tray-state lock when notifications
    /// are on.
    std::function<void(const std::vector<needs_you::DigestItem>&, bool stale,
                       const state::StoreData&)>
        digest_notices =
            [](const std::vector<needs_you::DigestItem>&, bool, const state::StoreData&) {};
    std::function<void(bool)> set_my_time_pending = [](bool) {};
    /// Run under the tray-state lock after the write-back (the briefing attention).
    std::function<void(const state::StoreData&)> after_write_back = [](const state::StoreData&) {};
    /// The public-holiday and calendar-link downloads.
    std::function<void(SysTime)> calendar_downloads = [](SysTime) {};
    /// False once the cycle's owner stops it: what it fetched is not written back.
    std::function<bool()> keep_going = [] { return true; };
};

/// How a cycle that did not fail ended.
enum class CycleEnd {
    written,    ///< the mirror was written back
    discarded,  ///< the account changed or the owner stopped it meanwhile; nothing was written
};

/// One refresh: user, lookups, mirror, write-back, My time, state ok, snapshot, calendar.
qo_core::Result<CycleEnd, PollError> refresh_cycle(CycleEnv& env, const Client& client,
                                                   bool had_failures);

/// Whether a cycle counts as coming after a gap in syncing.
bool is_stale(bool had_failures, std::int64_t last_sync_ms, std::int64_t now_ms,
              std::uint32_t poll_minutes);

}  // namespace qo_tray_lib::poll
