// SPDX-License-Identifier: MIT
#include "qo_tray_lib/lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "qo_core/calendar.h"
#include "qo_core/instance.h"
#include "qo_core/migrate.h"
#include "qo_core/server_kind.h"
#include "qo_tray_lib/app_autostart.h"
#include "qo_tray_lib/app_presence.h"
#include "qo_tray_lib/app_tray.h"
#include "qo_tray_lib/app_window.h"
#include "qo_tray_lib/log.h"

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

// DISPATCH: the shell's own commands until the command dispatcher takes over the handler.
void interim_command_handler(app::App& a, const std::string& name, const std::string& args,
                             const qo_platform::CommandReply& reply) {
    auto parsed = nlohmann::json::parse(args, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) parsed = nlohmann::json::object();
    if (name == "hide_window") {
        app::hide_popover(a);
        return reply(std::string("null"));
    }
    if (name == "get_widget") {
        auto* s = a.state();
        return reply(std::string(s && s->widget ? "true" : "false"));
    }
    if (name == "set_widget" && parsed.contains("on") && parsed["on"].is_boolean()) {
        app::set_widget(a, parsed["on"].get<bool>());
        return reply(std::string("null"));
    }
    if (name == "quit_app") {
        a.services.host.exit(0);
        return reply(std::string("null"));
    }
    if (name == "set_tray_tooltip" && parsed.contains("text") && parsed["text"].is_string()) {
        app::set_tray_tooltip_body(a, parsed["text"].get<std::string>());
        return reply(std::string("null"));
    }
    if (name == "set_language" && parsed.contains("lang") && parsed["lang"].is_string()) {
        auto lang = parsed["lang"].get<std::string>();
        if (lang == "en" || lang == "pl") {
            auto err = app::set_language(a, lang == "pl" ? app::Lang::Pl : app::Lang::En);
            if (err) return reply(Err{app::error_value_from_string(*err)});
            return reply(std::string("null"));
        }
    }
    if (name == "get_snapshot") {
        // SNAPSHOT: the state of a first start, until the snapshot piece answers.
        return reply(std::string(
            R"({"state":{"kind":"needsKey"},"me":null,"items":[],"time":[],"sprint":null,)"
            R"("offDays":[],"waiting":[],"baseUrl":null,"server":"easy8"})"));
    }
    reply(Err{app::error_value_from_string("Command " + name + " not found")});
}

}  // namespace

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

qo_platform::Status setup(app::App& a, std::vector<std::string> notes) {
    for (const auto& n : notes) log::warn(target, "{}", n);
    auto folders = resolve_folders(a.services.paths, a.definition);
    if (!folders.app_data) return Err{std::string("the application data folder is unknown")};
    if (!folders.shared) return Err{std::string("the user data folder is unknown")};
    auto store = *folders.app_data / "store.json";

    auto tray = store::load_store_data(store);
    std::error_code ec;
    const bool store_existed = fs::exists(store, ec);

    // The region is taken from the language tag once, here ("pl-PL" gives "PL").
    auto system_region = [&a]() -> std::optional<std::string> {
        auto tag = app::system_locale(a);
        if (!tag) return std::nullopt;
        return qo_core::calendar::locale_region(*tag);
    };
    const auto region = system_region();
    if (auto st = qo_core::calendar::remember_default_holiday_calendar(*folders.shared,
                                                                      store_existed, region);
        !st.ok())
        log::warn(target, "remembering the holiday calendar failed: {}", st.error().text);
    qo_core::calendar::install_calendar(
        qo_core::calendar::load_calendar(*folders.shared, system_region()));
    const qo_core::store_catalogue::StoreAccess shared{*folders.shared};
    qo_core::server_kind::set_server_kind(qo_core::instance::stored_server_is_redmine(shared));
    tray.lookups.resolved_override = qo_core::instance::stored_resolved_status_id(shared);
    // LOGINS: the shared logins go into the tray state's in-memory map when it has one.
    const bool launch_at_login = tray.settings.launch_at_login;
    const auto widget = tray.widget;
    auto state = std::make_unique<app::AppState>(store, *folders.shared, std::move(tray));
    a.manage(std::move(state));

    app::sync_autostart(a, launch_at_login);
    QO_TRY(app::create_tray_icon(a));
    if (auto* w = a.main_window())
        w->set_event_handler([&a](const qo_platform::WindowEvent& e) {
            try {
                app::on_main_window_event(a, e);
            } catch (const std::exception& ex) {
                log::warn(app::log_target, "window event failed: {}", ex.what());
            }
        });
    if (widget) app::restore_widget_position(a, widget->x, widget->y);
    log::info(target, "presence: {} observers registered", 0);
    {
        std::lock_guard lock(a.state()->ready_mutex);
        a.state()->ready = true;
    }
    app::refresh_tray_icon(a);
    // POLL / REMINDERS / UPDATE: the three background tasks start here with their pieces.
    return {};
}

int run(app::Services services) {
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
    config.content_security_policy = definition::served_policy(a.definition.content_security_policy);
    config.assets = [](std::string_view path) { return definition::find_asset(path); };
#ifndef NDEBUG
    config.developer_tools = true;  // debug builds only; release builds never open them
#endif

    a.services.host.set_shell_gate(definition::shell_command_refusal);
    a.services.host.set_command_handler(
        [&a](std::string name, std::string args, qo_platform::CommandReply reply) {
            try {
                interim_command_handler(a, name, args, reply);
            } catch (const std::exception& e) {
                log::warn(target, "command {} failed: {}", name, e.what());
                reply(Err{app::error_value_from_string(e.what())});
            }
        });

    int code = a.services.host.run(
        config,
        [&a, notes = std::move(notes)]() mutable -> qo_platform::Status {
            auto folders = resolve_folders(a.services.paths, a.definition);
            if (auto problem = log::init(folders.log_file); !problem.empty())
                std::fprintf(stderr, "log file: %s\n", problem.c_str());
            auto st = setup(a, std::move(notes));
            if (!st.ok()) std::fprintf(stderr, "%s\n", st.error().c_str());
            return st;
        },
        [&a] { app::show_popover(a); });
    return code;
}

}  // namespace qo_tray_lib::lib
