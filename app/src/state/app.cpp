// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include "qo_config/service_settings.h"
#include "qo_core/base/time_text.h"
#include "qo_core/companion/proposals.h"
#include "qo_core/json/record.h"
#include "qo_core/remind/ticket_reminders.h"
#include "qo_core/store/store.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/state/settings.h"

namespace qo_tray_lib::app {

namespace {
// Builds the running state from the stored tray data and carries out the operations that touch
// several parts of it at once. A change of server or user goes through the two reset functions,
// which rework the tray data passed in and then empty the account's sets, each under its own
// mutex, and the outbox. An outbox wipe that fails leaves a flag behind, and outbox_cleared tries
// again. The remaining functions derive answers from the state and the platform services, such as
// the start language, the local time and whether the tray needs attention.
std::atomic<Lang> g_language{Lang::En};
}

Lang language() {
    return g_language.load(std::memory_order_relaxed);
}
bool polish() {
    return language() == Lang::Pl;
}
void set_language_flag(Lang lang) {
    // Relaxed order makes the store atomic but orders no other memory: a thread that sees the new
    // language must not conclude that other writes are visible too.
    g_language.store(lang, std::memory_order_relaxed);
}

// The outbox is built from the member shared_dir, because the parameter has been moved from by
// then. Members initialise in declaration order, so shared_dir has to stay declared before outbox.
AppState::AppState(std::filesystem::path store_path_, std::filesystem::path shared_dir_,
                   state::StoreData tray_)
    : store_path(std::move(store_path_)),
      shared_dir(std::move(shared_dir_)),
      tray(std::move(tray_)),
      outbox(shared_dir) {
    const date::time_zone* zone = nullptr;
    // current_zone throws when the zone cannot be determined. That must not stop the start, so it
    // is logged and zone stays null.
    try {
        zone = date::current_zone();
    } catch (const std::exception& e) {
        log::warn(log_target, "local time zone unknown: {}", e.what());
    }
    // Without a zone the rebuild is skipped and the index stays as it came in with the tray data.
    if (zone) state::rebuild_issue_index(tray, zone);
    widget = tray.widget.has_value();
    if (auto list = qo_core::ticket_reminders::load_reminders(shared_dir); list.ok())
        reminders = std::move(list).value();
    // Stored as RFC 3339 text, kept as milliseconds since the epoch: one second after the epoch
    // gives 1000. Text that does not parse leaves last_sync_ms untouched.
    if (tray.last_sync) {
        if (auto t = qo_core::time_text::parse_rfc3339(*tray.last_sync))
            last_sync_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(t->utc.time_since_epoch())
                    .count();
    }
}

// Logs a failure and still returns it, so the caller decides whether to go on.
qo_core::store::FsStatus save_store(const std::filesystem::path& path,
                                    const state::StoreData& data) {
    auto st = state::save_store_data(path, data);
    if (!st.ok()) log::error(log_target, "saving store failed: {}", st.error().text);
    return st;
}

App::App(Services s, definition::AppDefinition d)
    : services(s),
      definition(std::move(d)),
      api_keys(s.credentials, qo_core::secret::credential_user(qo_core::secret::process_env)),
      service{qo_config::update_service_url, qo_config::feedback_token} {}

qo_platform::Window* App::main_window() const {
    return services.host.window(definition.window.label);
}

void App::emit(std::string_view event, std::string payload_json) const {
    services.host.emit(event, std::move(payload_json));
}

std::uint64_t App::now_ms() const {
    auto since = now().time_since_epoch();
    // A clock set before the epoch gives a negative count, which the unsigned cast would turn into
    // a huge number: -1 would become 2^64 - 1.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Without an AppState the status is dropped, and sync_status then answers with a default one.
void set_sync_status(App& app, const state::SyncState& state) {
    auto* s = app.state();
    if (!s) return;
    std::lock_guard lock(s->connection_mutex);
    s->connection = state;
}

state::SyncState sync_status(App& app) {
    auto* s = app.state();
    if (!s) return {};
    std::lock_guard lock(s->connection_mutex);
    // The copy is made while the lock is still held, so the caller never sees a half-written
    // status.
    return s->connection;
}

namespace {

void wipe_outbox(AppState& s) {
    if (auto st = s.outbox.wipe(); !st.ok()) {
        // Remembers that entries of the earlier account may still be on disk; outbox_cleared reads
        // this flag and repeats the wipe.
        s.outbox_wipe_pending = true;
        log::error(log_target, "clearing the outbox failed: {}", st.error().text);
        return;
    }
    s.outbox_wipe_pending = false;
}

// What belongs to the signed-in account besides the tray state.
void forget_account_sets(AppState& s) {
    {
        // One mutex at a time, each in its own scope, so these locks form no order that could
        // clash with kept_ticket_ids, which holds three together. Another thread may find one set
        // empty and the next still full.
        std::lock_guard lock(s.opened_mutex);
        s.opened.clear();
    }
    {
        std::lock_guard lock(s.pinned_mutex);
        s.pinned.clear();
    }
    {
        std::lock_guard lock(s.reminders_mutex);
        s.reminders.clear();
    }
    {
        std::lock_guard lock(s.staged_mutex);
        staged::staged_files_clear(s.staged);
    }
    wipe_outbox(s);
}

// The widget position outlives a reset only while the widget is shown.
void keep_widget(const AppState& s, state::StoreData& tray,
                 const std::optional<state::Widget>& widget) {
    tray.widget = s.widget ? widget : std::nullopt;
}

}  // namespace

void reset_server_data(App& app, state::StoreData& tray) {
    // Copied first, because the reset below works on the whole tray and keep_widget needs the
    // earlier position.
    const auto widget = tray.widget;
    state::reset_store_for_server(tray);
    auto* s = app.state();
    if (s) {
        keep_widget(*s, tray, widget);
        form_caches::options_caches_clear(s->member_cache, s->logins);
        form_caches::create_caches_clear(s->create_caches);
        forget_account_sets(*s);
        {
            std::lock_guard lock(s->pick_undo_mutex);
            s->pick_undo.reset();
        }
        {
            std::lock_guard lock(s->notices_mutex);
            s->digest = DigestRecord{};
        }
        // Code that noted the earlier number can tell from the difference that the server data has
        // been reset since.
        ++s->account_generation;
    }
    if (auto dir = attachments_cache_dir(app)) {
        std::error_code ec;
        // The error_code overload reports a failure instead of throwing, and a folder that does
        // not exist is no error.
        std::filesystem::remove_all(*dir, ec);
        if (ec) log::warn(log_target, "removing cached attachments failed: {}", ec.message());
    }
}

// Only the settings and the server address carry over, plus the widget while it is shown;
// everything else starts from the defaults.
void reset_for_new_user(App& app, state::StoreData& tray) {
    state::StoreData fresh = state::store_data_default();
    fresh.settings = std::move(tray.settings);
    fresh.base_url = std::move(tray.base_url);
    auto* s = app.state();
    // Has to run before tray is overwritten, since it still reads the earlier widget from it.
    if (s) keep_widget(*s, fresh, tray.widget);
    tray = std::move(fresh);
    if (s) forget_account_sets(*s);
}

// True at once when no wipe is owed; otherwise tries once more and tells whether that worked.
bool outbox_cleared(AppState& state) {
    if (!state.outbox_wipe_pending) return true;
    wipe_outbox(state);
    return !state.outbox_wipe_pending;
}

bool set_base_url(App& app, state::StoreData& tray, const std::string& address) {
    // The first address ever set resets nothing. The comparison is exact, so an address that
    // merely gains a trailing slash counts as another server.
    const bool reset = tray.base_url && *tray.base_url != address;
    if (reset) reset_server_data(app, tray);
    // Assigned after the reset, so that the reset cannot discard the new address.
    tray.base_url = address;
    return reset;
}

std::set<std::uint64_t> kept_ticket_ids(AppState& state) {
    // All three locks are held together so that the union shows one moment. Code that needs more
    // than one of them must take them in this order, pinned, opened, reminders, or it can deadlock
    // with this function.
    std::lock_guard pinned(state.pinned_mutex);
    std::lock_guard opened(state.opened_mutex);
    std::lock_guard reminders(state.reminders_mutex);
    std::set<std::uint64_t> ids = state.pinned;
    ids.insert(state.opened.begin(), state.opened.end());
    for (const auto& r : state.reminders) ids.insert(r.issue_id);
    return ids;
}

bool tray_needs_attention(const App& app, std::chrono::system_clock::time_point now) {
    if (auto* s = app.state()) {
        if (s->briefing_attention) return true;
        {
            std::lock_guard lock(s->reminders_mutex);
            const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
            if (qo_core::ticket_reminders::count_due_unseen(s->reminders, at) > 0) return true;
        }
        // The proposals the page lists, read without any lock held.
        const auto today = date::floor<date::days>(local_time(now).local());
        // Today is the local day: at 23:30 UTC with an offset of +60 minutes the clock reads
        // 00:30, so the next day counts.
        if (qo_core::proposals::proposals_need_attention(s->shared_dir,
                                                         qo_core::records::Date(today)))
            return true;
    }
    // The hook is optional, and an unset one counts as no.
    return app.more_attention && app.more_attention(now);
}

qo_core::time_text::OffsetTime local_time(std::chrono::system_clock::time_point now) {
    qo_core::time_text::OffsetTime t;
    t.utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
    try {
        // The offset is the one in force at the given moment, not at the time of the call, so
        // summer time comes out right for other moments too.
        if (const auto* zone = date::current_zone())
            t.offset = std::chrono::duration_cast<std::chrono::minutes>(
                zone->get_info(std::chrono::time_point_cast<std::chrono::seconds>(now)).offset);
    } catch (const std::exception&) {
        // An unknown zone counts as UTC.
    }
    return t;
}

std::optional<std::filesystem::path> attachments_cache_dir(const App& app) {
    auto cache = app.services.paths.cache_home();
    if (!cache) return std::nullopt;
    // Only composes the path and creates nothing. The identifier keeps reset_server_data, which
    // deletes this folder, inside the application's own part of the cache.
    return *cache / app.definition.identifier / "attachments";
}

std::optional<std::string> system_locale(const App& app) {
    return app.services.locale.preferred_language();
}

namespace {

constexpr std::string_view language_file_name = "language.json";
// "pl" or "en" and a little room; anything larger is not this file.
constexpr std::uint64_t language_file_max_bytes = 64;

std::optional<std::filesystem::path> app_data_dir(const App& app) {
    auto data = app.services.paths.data_home();
    if (!data) return std::nullopt;
    return *data / app.definition.identifier;
}

}  // namespace

std::optional<Lang> chosen_language(const App& app) {
    auto folder = app_data_dir(app);
    if (!folder) return std::nullopt;
    const auto path = *folder / language_file_name;
    auto bytes = qo_core::store::read_file_bytes(path, language_file_max_bytes);
    // A file that cannot be read or is absent is passed over without a log line; only content that
    // fails to parse is reported below.
    if (!bytes.ok() || !bytes.value()) return std::nullopt;
    auto lang = qo_core::json::parse_whole<state::Lang>(**bytes, state::read_lang);
    if (!lang.ok()) {
        log::warn(log_target, "{} is unreadable: the locale chooses the language", path.string());
        return std::nullopt;
    }
    return *lang == state::Lang::Pl ? Lang::Pl : Lang::En;
}

void remember_language(const App& app, Lang lang) {
    auto folder = app_data_dir(app);
    if (!folder) return;
    // The quotes belong to the content: chosen_language parses the file as one JSON value.
    const std::string_view text = lang == Lang::Pl ? "\"pl\"" : "\"en\"";
    if (auto st = qo_core::store::write_file_atomically(*folder, language_file_name, text);
        !st.ok())
        log::warn(log_target, "keeping the language failed: {}", st.error().text);
}

// A stored choice wins over the locale. Of the locale tag only the first two letters count, in
// either case: "PL-pl" gives Polish, "de-DE" and a missing tag give English.
Lang start_language(const App& app) {
    if (auto chosen = chosen_language(app)) return *chosen;
    auto tag = system_locale(app);
    if (!tag || tag->size() < 2) return Lang::En;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower((*tag)[0]) == 'p' && lower((*tag)[1]) == 'l' ? Lang::Pl : Lang::En;
}

// Gives a quoted JSON string: a"b becomes "a\"b". Bytes that are not valid UTF-8 are replaced,
// where the default handler would throw in the middle of reporting an error.
std::string error_value_from_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void release_free_memory() {
#if defined(__GLIBC__)
    // Hands free heap pages back to the system, which glibc may otherwise keep; with other C
    // libraries the function does nothing.
    malloc_trim(0);
#endif
}

void release_free_memory_soon(App& app) {
    // The callback captures nothing, so it does not depend on app still existing when it runs.
    app.services.dispatcher.dispatch_after(std::chrono::seconds(2), [] { release_free_memory(); });
}

}  // namespace qo_tray_lib::app
