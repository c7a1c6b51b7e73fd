// SPDX-License-Identifier: MIT
#include "qo_platform_linux/desktop_bench.h"

#include <gio/gio.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

namespace {

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void serve_nothing(WebKitURISchemeRequest* request, gpointer) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

int run_bare_web_view(const std::filesystem::path& report) {
    gtk_init(nullptr, nullptr);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qo", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qoShell", nullptr);
    WebKitWebView* view = new_page_view(serve_nothing, nullptr, ucm, false);
    g_object_unref(ucm);
    GtkWidget* win = new_popover_window(view, "bare web view", 420, 640);
    gtk_widget_realize(win);
    struct Run {
        GtkWidget* win;
        std::filesystem::path report;
        bool shown = false;
    } run{win, report};
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* r = static_cast<Run*>(data);
                         if (event != WEBKIT_LOAD_FINISHED || r->shown) return;
                         r->shown = true;
                         gtk_widget_show_all(r->win);
                         g_timeout_add(1000, +[](gpointer d) -> gboolean {
                             auto* r2 = static_cast<Run*>(d);
                             gtk_widget_hide(r2->win);
                             std::ofstream(r2->report) << "hidden\n";
                             return G_SOURCE_REMOVE;
                         }, r);
                     }),
                     &run);
    webkit_web_view_load_html(view, "<!doctype html><html><head><title></title></head><body></body></html>",
                              page_origin);
    gtk_main();
    return 0;
}

struct TrayWatcher::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint owner = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::optional<std::string> failure;
    std::optional<std::string> item;  // the item's bus name
    std::optional<std::int64_t> registered;

    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                          gpointer data) {
        auto* s = static_cast<State*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            std::lock_guard lock(s->mutex);
            if (!s->item) {
                s->registered = monotonic_ns();
                // The service is a bus name, or an object path on the sender's connection.
                s->item = service && service[0] != '/' ? service : sender;
            }
        }
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GError**, gpointer data) {
        auto* s = static_cast<State*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(s->mutex);
        if (s->item) g_variant_builder_add(&items, "s", s->item->c_str());
        return g_variant_builder_end(&items);
    }
};

TrayWatcher::TrayWatcher(const std::string& bus_address) : m_state(std::make_unique<State>()) {
    State* s = m_state.get();
    std::promise<void> ready;
    auto started = ready.get_future();
    s->thread = std::thread([s, bus_address, &ready] {
        g_main_context_push_thread_default(s->context);
        GError* raw = nullptr;
        s->bus = g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw);
        GErrorPtr err(raw);
        if (!s->bus) {
            std::lock_guard lock(s->mutex);
            s->failure = "the watcher can't reach the session bus: " + error_text(err.get());
            ready.set_value();
            return;
        }
        s->node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {State::on_method, State::on_property, nullptr, {}};
        s->registration = g_dbus_connection_register_object(s->bus, "/StatusNotifierWatcher",
                                                            s->node->interfaces[0], &vtable, s,
                                                            nullptr, nullptr);
        // Owned before anyone asks: the call answers once the bus has given the name.
        GVariant* owned = g_dbus_connection_call_sync(
            s->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", watcher_name, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 reply = 0;
        if (owned) {
            g_variant_get(owned, "(u)", &reply);
            g_variant_unref(owned);
        }
        if (reply != 1) {
            std::lock_guard lock(s->mutex);
            s->failure = "the watcher's name is taken";
        }
        ready.set_value();
        g_main_loop_run(s->loop);
        g_main_context_pop_thread_default(s->context);
    });
    started.wait();
}

TrayWatcher::~TrayWatcher() {
    State* s = m_state.get();
    g_main_context_invoke(s->context, +[](gpointer d) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(d));
        return G_SOURCE_REMOVE;
    }, s->loop);
    if (s->thread.joinable()) s->thread.join();
    if (s->bus && s->registration) g_dbus_connection_unregister_object(s->bus, s->registration);
    if (s->bus) g_object_unref(s->bus);
    if (s->node) g_dbus_node_info_unref(s->node);
    g_main_loop_unref(s->loop);
    g_main_context_unref(s->context);
}

std::optional<std::string> TrayWatcher::failure() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

std::optional<std::int64_t> TrayWatcher::registered_ns() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->registered;
}

std::optional<std::int64_t> TrayWatcher::activate(int x, int y) {
    std::optional<std::string> item;
    {
        std::lock_guard lock(m_state->mutex);
        item = m_state->item;
    }
    if (!item || !m_state->bus) return std::nullopt;
    const std::int64_t at = monotonic_ns();
    GVariant* r = g_dbus_connection_call_sync(m_state->bus, item->c_str(), "/StatusNotifierItem",
                                              "org.kde.StatusNotifierItem", "Activate",
                                              g_variant_new("(ii)", x, y), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return std::nullopt;
    g_variant_unref(r);
    return at;
}

}  // namespace qo_platform_linux
