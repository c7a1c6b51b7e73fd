// SPDX-License-Identifier: MIT
#include "qo_tray_lib/lib.h"

#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "qo_core/base/executor.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/editing/outbox.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/store/migrate.h"
#include "qo_core/store/write_gate.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/shell/app_autostart.h"
#include "qo_tray_lib/shell/app_presence.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/app_window.h"
#include "qo_tray_lib/shell/bridge.h"
#include "qo_tray_lib/sync/poll_task.h"
#include "qo_tray_lib/sync/reminders_loop.h"
#include "qo_tray_lib/update/update_task.h"
#include "qo_tray_lib/view/needs_you.h"
#include "qo_tray_lib/view/plan_day.h"
#include "qo_tray_lib/view/reading_state.h"
#include "qo_tray_lib/view/snapshot.h"

namespace qo_tray_lib::lib {

namespace fs = std::filesystem;
using qo_core::Err;

namespace {

constexpr const char* target = "qo_tray_lib";
constexpr std::size_t definition_stack_bytes = 8 * 1024 * 1024;

// The definition is materialised on its own thread with a large stack, before anything else.
std::optional<definition::AppDefinition> build_definition_on_big_stack() {
    struct Job {
        std::optional<definition::AppDefinition> result;
    } job;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 ||
        pthread_attr_setstacksize(&attr, definition_stack_bytes) != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_t thread;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->result = definition::build_app_definition();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "building the application definition failed: %s\n", e.what());
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0) {
        pthread_attr_destroy(&attr);
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(101);
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

// Threads of the run time that runs the asynchronous commands.
std::size_t command_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(n, 2, 8);
}

// Threads for the commands that wait on a server: as many pictures as a ticket usually shows
// load at once, and a hanging server holds no command that needs only this computer.
constexpr std::size_t server_command_threads = 8;

// How long the end of the program may take once it quits: past it the store writes under way
// finish and the process ends without waiting for the rest.
constexpr auto quit_bound = std::chrono::milliseconds(1500);
// How long a store write that had started may take to finish then.
constexpr auto write_finish_bound = std::chrono::seconds(10);

// Ends the process when its orderly end takes longer than `quit_bound`; a task stuck on a
// lock or a desktop service never keeps a quitting program alive.
class QuitWatch {
public:
    explicit QuitWatch(int code) {
        m_thread = std::thread([this, code] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, quit_bound, [this] { return m_done; })) return;
            lock.unlock();
            log::warn(target,
                      "quitting takes too long: ending once the store writes under way are done");
            if (!qo_core::store::hold_writes(std::chrono::steady_clock::now() + write_finish_bound))
                log::warn(target, "a store write did not finish in time");
            spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
            std::fflush(nullptr);
            ::_exit(code);
        });
    }
    ~QuitWatch() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    QuitWatch(const QuitWatch&) = delete;
    QuitWatch& operator=(const QuitWatch&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// The application state of a loaded tray state: the shared acceptances merged in before the
// index is built, and the briefing's attention as it stands at start.
std::unique_ptr<app::AppState> new_state(app::App& a, const fs::path& store_path,
                                         const fs::path& shared, state::StoreData tray) {
    reading_state::sync_shared_accepts(tray, shared, tray.lookups.unsaved_names);
    auto state = std::make_unique<app::AppState>(store_path, shared, std::move(tray));
    state->briefing_attention = plan::briefing_attention(
        *state, state->tray, plan::clock_at(a.now(), qo_core::time_text::local_zone()));
    return state;
}

}  // namespace

void serve_command(commands::Dispatcher& dispatcher, std::string name, std::string args,
                   qo_platform::CommandReply reply) {
    auto shared_reply = std::make_shared<qo_platform::CommandReply>(std::move(reply));
    commands::Responder responder([shared_reply](bool ok, std::string json) {
        if (ok) {
            (*shared_reply)(std::move(json));
        } else {
            (*shared_reply)(Err{std::move(json)});
        }
    });
    bool handled = false;
    try {
        handled = dispatcher.dispatch(name, std::move(args), responder);
    } catch (const std::exception& e) {
        log::warn(commands::log_target, "command {} failed: {}", name, e.what());
        responder.respond(false, app::error_value_from_string(e.what()));
        return;
    }
    if (!handled)
        responder.respond(false, app::error_value_from_string(commands::not_found_text(name)));
}

Folders resolve_folders(const qo_platform::Paths& paths, const definition::AppDefinition& def) {
    Folders f;
    if (auto data = paths.data_home()) {
        f.app_data = *data / def.identifier;
        f.shared = *data / shared_folder_name;
    }
    if (auto state = paths.state_home())
        f.log_file = *state / def.identifier / "logs" / (def.product_name + ".log");
    return f;
}

qo_platform::Result<StartFolders> begin_setup(app::App& a, const std::vector<std::string>& notes) {
    for (const auto& n : notes) log::warn(target, "{}", n);
    auto folders = resolve_folders(a.services.paths, a.definition);
    if (!folders.app_data) return Err{std::string("the application data folder is unknown")};
    if (!folders.shared) return Err{std::string("the user data folder is unknown")};
    // Whatever is said before the page has loaded (the tray menu, a first cycle's notices, a
    // ticket opened at once) is said in the user's language.
    app::set_language_flag(app::start_language(a));
    // The icon comes first: reading the tray state takes a while with many tickets, and a
    // click before the state is there still opens the window.
    QO_TRY(shell::create_tray_icon(a));
    return StartFolders{*folders.app_data, *folders.shared};
}

StartState read_start_state(app::App& a, const StartFolders& folders) {
    auto store = folders.app_data / "store.json";
    auto tray = state::load_store_data(store);
    std::error_code ec;
    const bool store_existed = fs::exists(store, ec);

    // The region is taken from the language tag once, here ("pl-PL" gives "PL").
    std::optional<std::string> region;
    if (auto tag = app::system_locale(a)) region = qo_core::calendar::locale_region(*tag);
    if (auto st = qo_core::calendar::remember_default_holiday_calendar(folders.shared,
                                                                       store_existed, region);
        !st.ok())
        log::warn(target, "remembering the holiday calendar failed: {}", st.error().text);
    qo_core::calendar::install_calendar(qo_core::calendar::load_calendar(folders.shared, region));
    const qo_core::store_catalogue::StoreAccess shared{folders.shared};
    qo_core::instance::adopt_stored_server_kind(shared);
    tray.lookups.unsaved_names = qo_core::logins::load_logins_and_people(shared);
    tray.lookups.resolved_override = qo_core::instance::stored_resolved_status_id(shared);
    // Reading every comment takes a while with many tickets; here it runs while the page loads.
    needs_you::make_ticket_texts(tray);
    // An earlier run kept the outbox beside store.json; it now lives in the shared folder.
    if (auto st = qo_core::outbox::outbox_take_over(folders.app_data, folders.shared); !st.ok())
        log::warn(target, "taking over the outbox failed: {}", st.error().text);
    StartState start;
    start.launch_at_login = tray.settings.launch_at_login;
    start.widget = tray.widget;
    start.state = new_state(a, store, folders.shared, std::move(tray));
    return start;
}

void finish_setup(app::App& a, StartState start) {
    a.manage(std::move(start.state));
    a.emit_snapshot = [&a] { snapshot::emit_snapshot(a); };
    a.command_client = [&a] { return account::command_client(a); };

    shell::sync_autostart(a, start.launch_at_login);
    shell::install_app_entry(a);
    if (auto* w = a.main_window())
        w->set_event_handler([&a](const qo_platform::WindowEvent& e) {
            try {
                shell::on_main_window_event(a, e);
            } catch (const std::exception& ex) {
                log::warn(app::log_target, "window event failed: {}", ex.what());
            }
        });
    if (start.widget) {
        shell::restore_widget_position(a, start.widget->x, start.widget->y);
    } else if (auto* w = a.main_window(); w && w->is_visible().value_or(false)) {
        // Opened before the state was there: the page now hears that it is shown.
        shell::present_popover(a);
    }
    log::info(target, "presence: {} observers registered", 0);
    {
        std::lock_guard lock(a.state()->ready_mutex);
        a.state()->ready = true;
    }
    shell::refresh_tray_icon(a);
}

qo_platform::Status setup(app::App& a, std::vector<std::string> notes) {
    QO_TRY_ASSIGN(auto folders, begin_setup(a, notes));
    finish_setup(a, read_start_state(a, folders));
    // The poll and reminders loops and the update task start in `run` once this step
    // succeeded.
    return {};
}

int run(app::Services services, std::optional<BridgeOptions> bridge_options) {
#if defined(__GLIBC__)
    // One heap for all threads: with a heap of their own, the poll's threads (a cycle's copy
    // of the tray state, the pages read, the snapshot built) left their heap's freed pages
    // scattered between what stays, where no other thread could reuse them, and that heap
    // grew by megabytes over the first hundred cycles. The program's threads seldom allocate
    // at once, so sharing the one lock costs next to nothing.
    mallopt(M_ARENA_MAX, 1);
    // Fixed thresholds: by default each freed large block (a poll's answers, a snapshot's text)
    // raises both, and a thread heap then keeps up to twice that much free at its top for good.
    // Large blocks get their own mapping and go back when freed; a heap's free top goes back
    // once it passes 128 KiB.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
    auto def = build_definition_on_big_stack();
    if (!def) std::exit(101);

    // The earlier edition's data, on every start and before the single-instance check; the
    // notes go to the set-up step.
    std::vector<std::string> notes =
        qo_core::migrate::migrate_earlier_edition(services.paths.data_home());

    app::App a(services, std::move(*def));
    qo_platform::HostConfig config;
    config.app_id = a.definition.identifier;
    config.title = a.definition.window.title;
    config.width = a.definition.window.width;
    config.height = a.definition.window.height;
    config.start_page = a.definition.window.page;
    config.version = a.definition.version;
    config.content_security_policy =
        definition::served_policy(a.definition.content_security_policy);
    config.assets = [](std::string_view path) { return definition::find_asset(path); };
#ifndef NDEBUG
    config.developer_tools = true;  // debug builds only; release builds never open them
#endif

    a.services.host.set_shell_gate(definition::shell_command_refusal);
    // The asynchronous commands run on these pools for the life of the process: those that
    // wait on a server on a pool of their own.
    auto task_failed = [](const std::string& what) {
        log::warn(commands::log_target, "a command task failed: {}", what);
    };
    qo_core::Executor executor(command_threads(), task_failed);
    qo_core::Executor server_executor(server_command_threads, task_failed);
    commands::CommandContext context{a};
    commands::Dispatcher dispatcher(
        commands::command_table(), context,
        [&executor](std::function<void()> task) { executor.post(std::move(task)); },
        [&server_executor](std::function<void()> task) { server_executor.post(std::move(task)); });
    // Calls that come before the state is read wait here, in their order; both live on the
    // desktop thread.
    std::vector<std::function<void()>> early_calls;
    bool serving = false;
    a.services.host.set_command_handler([&dispatcher, &early_calls, &serving](
                                            std::string name, std::string args,
                                            qo_platform::CommandReply reply) {
        if (serving)
            return serve_command(dispatcher, std::move(name), std::move(args), std::move(reply));
        early_calls.push_back([&dispatcher, name = std::move(name), args = std::move(args),
                               reply = std::move(reply)]() mutable {
            serve_command(dispatcher, std::move(name), std::move(args), std::move(reply));
        });
    });

    // The loopback test host, only when asked for: the same road as the page's calls.
    std::unique_ptr<bridge::TestBridge> test_bridge;
    if (bridge_options) {
        auto deliver = bridge_options->deliver;
        test_bridge = std::make_unique<bridge::TestBridge>(
            [&dispatcher, deliver](std::string name, std::string args, bridge::InvokeReply reply) {
                if (!dispatcher.find(name)) {
                    return reply(false, false,
                                 app::error_value_from_string(commands::not_found_text(name)));
                }
                deliver(std::move(name), std::move(args),
                        [reply](qo_core::Result<std::string, std::string> answer) {
                            if (answer.ok()) {
                                reply(true, true, std::move(answer).value());
                            } else {
                                reply(true, false, std::move(answer).error());
                            }
                        });
            },
            [](std::string_view path) -> std::optional<bridge::PageAsset> {
                auto asset = definition::find_asset(path == "/" ? "/index.html" : path);
                if (!asset) return std::nullopt;
                return bridge::PageAsset{std::move(asset->bytes), std::move(asset->mime)};
            },
            definition::loopback_served_policy(a.definition.content_security_policy),
            a.definition.version);
        bridge_options->connect_events(
            [b = test_bridge.get()](std::string_view event, const std::string& payload) {
                b->emit(event, payload);
            });
    }

    // The poll and reminders loops and the update task run from the end of the set-up step
    // until the event loop ends.
    std::unique_ptr<poll::PollTask> poll_task;
    std::unique_ptr<remind::RemindersLoop> reminders_loop;
    std::unique_ptr<update::UpdateTask> updates;
    // The stores are read on a thread of their own: another program may hold a shared store's
    // lock for a while, and the window, the tray icon and a quit answer meanwhile.
    std::thread start_reader;
    auto finish = [&a, &poll_task, &reminders_loop, &updates, &early_calls,
                   &serving](StartState start) {
        finish_setup(a, std::move(start));
        poll_task = std::make_unique<poll::PollTask>(a);
        reminders_loop = std::make_unique<remind::RemindersLoop>(a);
        updates =
            std::make_unique<update::UpdateTask>(a, update::app_task_env(a, a.service.update_url));
        serving = true;
        for (auto& call : std::exchange(early_calls, {})) call();
    };
    int code = a.services.host.run(
        config,
        [&a, &test_bridge, &bridge_options, &start_reader, &finish,
         notes = std::move(notes)]() -> qo_platform::Status {
            auto folders = resolve_folders(a.services.paths, a.definition);
            if (auto problem = log::init(folders.log_file); !problem.empty())
                std::fprintf(stderr, "log file: %s\n", problem.c_str());
            auto start_folders = begin_setup(a, notes);
            if (!start_folders.ok()) {
                std::fprintf(stderr, "%s\n", start_folders.error().c_str());
                return Err{start_folders.error()};
            }
            start_reader = std::thread([&a, &finish, at = std::move(start_folders).value()] {
                try {
                    auto start = std::make_shared<StartState>(read_start_state(a, at));
                    a.services.dispatcher.dispatch([&finish, start] { finish(std::move(*start)); });
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "reading the stores failed: %s\n", e.what());
                    a.services.host.exit(1);
                }
            });
            if (test_bridge) {
                auto port = test_bridge->start(bridge_options->port);
                if (!port.ok()) {
                    std::fprintf(stderr, "%s\n", port.error().c_str());
                    return Err{port.error()};
                }
                std::printf("bridge http://127.0.0.1:%u/ token %s\n", unsigned{*port},
                            test_bridge->token().c_str());
                std::fflush(stdout);
            }
            return {};
        },
        [&a] { shell::show_popover(a); });
    // Quitting: every transfer ends now, queued calls are dropped, a thread waiting for the
    // desktop thread is let go, and what still runs gets a short while to end.
    a.services.dispatcher.close();
    qo_core::http_transport::cancel_transfers();
    const QuitWatch watch(code);
    if (start_reader.joinable()) start_reader.join();
    server_executor.shutdown();
    executor.shutdown();
    updates.reset();
    reminders_loop.reset();
    poll_task.reset();
    if (test_bridge) test_bridge->stop();
    return code;
}

}  // namespace qo_tray_lib::lib
