// SPDX-License-Identifier: MIT
// The state: the application, its services and the tray state with every type they hold.
// May use base.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qo_core/base/notify.h"
#include "qo_core/base/time_text.h"
#include "qo_core/editing/outbox.h"
#include "qo_core/json/time_values.h"
#include "qo_core/notice/presence.h"
#include "qo_core/plan/briefing.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/remind/reminder_record.h"
#include "qo_core/store/secret.h"
#include "qo_platform/app_entry.h"
#include "qo_platform/autostart.h"
#include "qo_platform/clipboard.h"
#include "qo_platform/dispatch.h"
#include "qo_platform/locale.h"
#include "qo_platform/notifier.h"
#include "qo_platform/opener.h"
#include "qo_platform/paths.h"
#include "qo_platform/secret_store.h"
#include "qo_platform/tray_host.h"
#include "qo_platform/web_host.h"
#include "qo_platform/zone_marker.h"
#include "qo_tray_lib/base/definition.h"
#include "qo_tray_lib/state/form_caches.h"
#include "qo_tray_lib/state/needs_you_reason.h"
#include "qo_tray_lib/state/staged_files.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/state/sync_state.h"

namespace qo_tray_lib::app {

inline constexpr const char* log_target = "qo_tray_lib::app";

/// The language of every text the back end forms for the user; at start the one chosen last
/// (`start_language`), then the page's.
enum class Lang : std::uint8_t { En, Pl };
Lang language();
/// Whether the user's texts are in Polish.
bool polish();
void set_language_flag(Lang lang);

/// The desktop services the application is assembled from.
struct Services {
    qo_platform::WebHost& host;
    qo_platform::TrayHost& tray;
    qo_platform::Notifier& notifier;
    qo_platform::Opener& opener;
    qo_platform::Clipboard& clipboard;
    qo_platform::Autostart& autostart;
    qo_platform::ZoneMarker& zone_marker;
    qo_platform::Locale& locale;
    qo_platform::Paths& paths;
    qo_platform::Dispatcher& dispatcher;
    qo_platform::CredentialStore& credentials;
    qo_platform::AppEntry& app_entry;
};

/// The saved position of the desktop widget: its top-left corner in logical pixels.
using WidgetPosition = state::Widget;

/// The digest record: batched items waiting for a common notice, the day's count of digests
/// and the flags presence and the My-time step leave for the next cycle. Never saved.
struct DigestRecord {
    std::vector<needs_you::DigestItem> held;    ///< at most one per ticket, the latest
    std::optional<qo_core::records::Date> day;  ///< the day `count` belongs to
    std::uint64_t count = 0;                    ///< digests delivered on `day`
    /// When the oldest held item began to wait; none while nothing is held.
    std::optional<qo_core::records::LocalDateTime> since;
    bool my_time_pending = false;  ///< a My-time reminder waits for the user's return
    bool activity = false;         ///< the user came back since the last cycle
};

/// The state of the program's own updates.
struct UpdateStatus {
    enum class Kind : std::uint8_t { off, checking, upToDate, ready, failed };
    Kind kind = Kind::checking;
    std::string version;  ///< `ready` only

    bool operator==(const UpdateStatus&) const = default;
};

/// Settings of the build for the program's own services; empty when the build gave none.
struct ServiceSettings {
    std::string update_url;      ///< https, the path "/" only
    std::string feedback_token;  ///< the bearer token of feedback reports; never logged
};

/// What the latest pick of a plan entry replaced, so that taking the pick back restores it.
struct PlanPickUndo {
    std::uint64_t issue_id = 0;
    qo_core::briefing::PickUndo replaced;
};

/// The one application state, shared by every command and loop for the life of the process.
class AppState {
public:
    /// Rebuilds the tray state's index and takes the last sync from it.
    AppState(std::filesystem::path store_path, std::filesystem::path shared_dir,
             state::StoreData tray);

    // Fixed after construction.
    const std::filesystem::path store_path;
    const std::filesystem::path shared_dir;

    // The tray state and its lock; commands and loops save it after a change.
    std::mutex tray_mutex;
    state::StoreData tray;

    // Wake-ups; the poll wake-up is shared so that a presence timer can hold it.
    std::shared_ptr<qo_core::Notify> poll_wake = std::make_shared<qo_core::Notify>();
    qo_core::Notify update_wake;
    qo_core::Notify reminders_wake;

    // Presence, each behind its own lock, taken in this order.
    std::mutex presence_mutex;
    qo_core::presence::Flags presence;
    std::mutex away_mutex;
    std::optional<qo_core::presence::SystemTime> away_since;
    std::mutex absence_mutex;
    std::optional<qo_core::presence::SystemTime> absence_to_report;
    std::mutex notices_mutex;
    DigestRecord digest;

    // The settle timer after a presence event of kind 1, which wakes the poll loop; a newer
    // one replaces it, and the state's end stops and joins it.
    std::mutex presence_timer_mutex;
    std::jthread presence_timer;

    std::mutex ready_mutex;
    bool ready = false;

    // The connection state every snapshot copies; set with `set_sync_status`.
    std::mutex connection_mutex;
    state::SyncState connection{state::SyncState::Kind::syncing, {}, std::nullopt};

    // Editing: the files staged by the open forms behind the staged-files lock, the option
    // caches of the forms (each with its own locks), what is known of logins, and the outbox
    // of changes waiting to be sent ("outbox.json" in the shared folder, which the companion
    // application reads and writes too).
    std::mutex staged_mutex;
    staged::StagedFiles staged;
    form_caches::MemberCache member_cache;
    form_caches::CreateCaches create_caches;
    qo_core::logins::LoginState logins;
    qo_core::outbox::Outbox outbox;

    // The tickets the page pinned and those opened from outside the user's lists; memory
    // only, empty at start, each behind its own lock. Every refresh cycle reads both.
    std::mutex pinned_mutex;
    std::set<std::uint64_t> pinned;
    std::mutex opened_mutex;
    std::set<std::uint64_t> opened;

    // The whole list of the shared reminders store, due or not, as the reminders
    // loop or a reminder command last saw it; filled at construction.
    std::mutex reminders_mutex;
    std::vector<qo_core::records::Reminder> reminders;

    // The plan pick that `unpick_plan` can take back; memory only, empty at start.
    std::mutex pick_undo_mutex;
    std::optional<PlanPickUndo> pick_undo;

    // The update task's last report; checking until it reports.
    std::mutex update_mutex;
    UpdateStatus update;

    std::atomic<std::uint64_t> account_generation{0};
    std::atomic<std::uint64_t> hidden_ms{0};
    std::atomic<std::int64_t> last_sync_ms{0};
    std::atomic<std::uint64_t> move_counter{0};
    std::atomic<bool> briefing_attention{false};
    std::atomic<bool> updating{false};
    /// Choosers and prompts the program or the page opened that may be up now: a sign-in's
    /// keyring prompt, a file chooser. The popover does not hide for the focus they take.
    std::atomic<int> prompts_up{0};
    std::atomic<bool> install_requested{false};
    std::atomic<bool> widget{false};
    /// A wipe of the outbox failed: nothing may be sent until `outbox_cleared` succeeds.
    std::atomic<bool> outbox_wipe_pending{false};
};

/// Writes the tray state to `store.json`; a failure is logged and returned, and memory keeps
/// the change for the next save.
using SaveStore =
    std::function<qo_core::store::FsStatus(const std::filesystem::path&, const state::StoreData&)>;

/// The plain save: "saving store failed: {}" as an error under `qo_tray_lib::app` on failure.
qo_core::store::FsStatus save_store(const std::filesystem::path& path,
                                    const state::StoreData& data);

/// The unit of the point a notification-area host reports for its icon: the screen's pixels,
/// or the host's own logical ones (a GTK panel at GDK_SCALE=2 gives half the screen's values).
enum class TrayPointUnit { Physical, Logical };

/// The application handle: the services, the definition and, once set up, the state.
class App {
public:
    App(Services services, definition::AppDefinition definition);

    Services services;
    const definition::AppDefinition definition;
    /// The API key in the credential store, with the process's one key cache.
    qo_core::secret::ApiKeys api_keys;
    ServiceSettings service;
    /// The transport of the sign-in requests and feedback reports; none: the process's own.
    std::shared_ptr<qo_core::http_transport::HttpTransport> transport;

    AppState* state() const { return m_state.get(); }
    void manage(std::unique_ptr<AppState> state) { m_state = std::move(state); }

    /// The window `main`, or none.
    qo_platform::Window* main_window() const;
    /// Sends an event to the page; failures are ignored.
    void emit(std::string_view event, std::string payload_json) const;

    /// The current moment; tests fix it.
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
    /// Milliseconds since the Unix epoch; 0 before it.
    std::uint64_t now_ms() const;

    qo_core::presence::PresenceClock presence_clock;
    SaveStore save_store = app::save_store;
    /// Whether something proposed needs the user, besides the briefing and due reminders;
    /// unset, nothing else asks for attention.
    std::function<bool(std::chrono::system_clock::time_point)> more_attention;
    /// Whether a notification-area host shows the tray icon, as the tray last said; until it
    /// says, the icon counts as shown.
    std::atomic<bool> tray_hosted{true};
    /// The unit of the icon point the notification-area host reports, as the last click on
    /// the icon told it; the desktop thread's alone.
    TrayPointUnit tray_point_unit = TrayPointUnit::Physical;
    /// The attention mark last handed to the tray icon, under its lock; none before the icon.
    std::mutex tray_mark_mutex;
    std::optional<bool> tray_mark;
    /// Pushes a fresh snapshot to the page; set at start-up.
    std::function<void()> emit_snapshot;
    /// The server client of a command, or the text that asks the user to connect first. Set at
    /// start-up, where the saved credentials are loaded; unset, every command that needs the
    /// server asks the user to connect.
    std::function<qo_core::Result<qo_core::qo_client::ClientPtr, std::string>()> command_client;

private:
    std::unique_ptr<AppState> m_state;
};

/// Stores the connection state under its own lock.
void set_sync_status(App& app, const state::SyncState& state);
/// A copy of the connection state.
state::SyncState sync_status(App& app);

/// Forgets the previous server's data: the tray state (settings kept, roles dropped; the
/// widget position only in widget mode), the form and login caches, the pinned, opened,
/// reminder and staged sets (staged ids are never reused), the plan pick's undo, the outbox, the
/// digest, a new account generation and the cached attachments. The caller holds the tray-state
/// lock.
void reset_server_data(App& app, state::StoreData& tray);
/// Starts the tray state afresh for another user on the same server: the settings (roles
/// included), the address and, in widget mode, the widget position stay; the pinned, opened
/// and staged sets and the outbox are emptied. The caller holds the tray-state lock.
void reset_for_new_user(App& app, state::StoreData& tray);
/// Whether the outbox may be sent: true unless an earlier wipe failed and retrying it fails.
bool outbox_cleared(AppState& state);
/// Stores the server address, first resetting the data of a different previous address;
/// true exactly when it reset. The caller holds the tray-state lock.
bool set_base_url(App& app, state::StoreData& tray, const std::string& address);

/// The pinned and opened tickets and those of every reminder, ascending, each once.
std::set<std::uint64_t> kept_ticket_ids(AppState& state);

/// Whether the tray icon shows the attention mark at `now`.
bool tray_needs_attention(const App& app, std::chrono::system_clock::time_point now);

/// The attachments cache folder: the cache home, the identifier, "attachments"; none when the
/// cache home can't be resolved.
std::optional<std::filesystem::path> attachments_cache_dir(const App& app);

/// The user's first preferred interface language, such as "pl-PL", or none.
std::optional<std::string> system_locale(const App& app);

/// The language the user chose last, as `remember_language` kept it in "language.json" of the
/// application's data folder; none before any choice, or when the file can't be read.
std::optional<Lang> chosen_language(const App& app);
/// Keeps the user's choice for the next start. A failure is logged: the choice still holds for
/// this run.
void remember_language(const App& app, Lang lang);
/// The language to start in: the one chosen last, else Polish where the locale is Polish, else
/// English.
Lang start_language(const App& app);

/// The moment `now` with the offset of the local zone there (UTC when the zone is unknown).
qo_core::time_text::OffsetTime local_time(std::chrono::system_clock::time_point now);

/// A command's failure text as its error value: a JSON string.
std::string error_value_from_string(std::string_view text);

/// Hands the allocator's free pages back to the system.
void release_free_memory();
/// The same on the desktop thread a moment from now, once the work just started there (a
/// delivered snapshot, a hidden popover's last drawing) has left its garbage.
void release_free_memory_soon(App& app);

}  // namespace qo_tray_lib::app
