// SPDX-License-Identifier: MIT
// The application on GTK 3 and WebKitGTK 4.1; included only inside platform/linux.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qo_platform/web_host.h"
#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/page_event_queue.h"

namespace qo_platform_linux {

class GtkMainWindow;

/// Single instance through GtkApplication and the window `main` (web_host_webkitgtk.cpp), the
/// page served from the embedded files on the "qo" scheme (page_scheme_webkitgtk.cpp), its
/// command channel on the "ipc" scheme (command_channel_webkitgtk.cpp), the events handed to
/// the page (page_events_webkitgtk.cpp) and the benchmark's probes (page_probe_webkitgtk.cpp).
class WebKitHost : public qo_platform::WebHost {
public:
    ~WebKitHost() override;

    void dispatch(std::function<void()> fn) {
        auto* f = new std::function<void()>(std::move(fn));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer d) -> gboolean {
                guarded("host", [&] { (*static_cast<std::function<void()>*>(d))(); });
                return G_SOURCE_REMOVE;
            },
            f, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    }

protected:
    int run_impl(const qo_platform::HostConfig& config,
                 std::function<qo_platform::Status()> on_ready,
                 std::function<void()> on_second_instance) override;
    void exit_impl(int code) override;
    qo_platform::Window* window_impl(std::string_view label) override;
    void set_command_handler_impl(qo_platform::CommandHandler h) override {
        std::lock_guard lock(m_mutex);
        m_commands = std::make_shared<qo_platform::CommandHandler>(std::move(h));
    }
    void set_shell_gate_impl(qo_platform::ShellCommandGate g) override {
        std::lock_guard lock(m_mutex);
        m_gate = std::move(g);
    }
    void emit_impl(std::string_view event, std::string payload_json) override;
    void run_probe_impl(std::string body,
                        std::function<void(std::optional<std::string>)> done) override;

private:
    static void on_startup(GApplication* app, gpointer self);
    static void on_activate(GApplication* app, gpointer self);
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    // The page's command channel; the page's own messages never go through a script context
    // in this process, which would cost it a script engine of its own.
    static void serve_channel(WebKitURISchemeRequest* request, gpointer self);
    // A command call, the text {"cmd": name, "args": {...}}.
    void on_call(WebKitURISchemeRequest* request, const std::string& body, bool local);
    // The shell's own requests of the page ("version", "start_dragging", …).
    void on_shell_request(WebKitURISchemeRequest* request, const std::string& body, bool local);
    // The page asks for its next event, naming the one it ran last.
    void on_event_request(WebKitURISchemeRequest* request, const std::string& ran);
    static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self);
    void build_window();
    // Answers the page's held event request with the first waiting event; see `emit_impl`.
    void hand_next_event();
    // Lets go of the held event request unanswered: its page is gone or asked again.
    void drop_event_request();
    std::optional<std::string> shell_command(const std::string& key, const nlohmann::json& args);
    qo_core::Result<std::string, std::string> admit_shell_command(
        const std::string& key, const nlohmann::json& args, const qo_platform::CallOrigin& from);

    qo_platform::HostConfig m_config;
    std::function<qo_platform::Status()> m_on_ready;
    std::function<void()> m_on_second;
    GtkApplication* m_app = nullptr;
    std::unique_ptr<GtkMainWindow> m_window;
    WebKitWebView* m_view = nullptr;
    bool m_activated = false;
    bool m_ready = false;
    std::optional<std::string> m_failure;
    std::atomic<int> m_exit_code{0};
    std::mutex m_mutex;
    std::shared_ptr<qo_platform::CommandHandler> m_commands;
    qo_platform::ShellCommandGate m_gate;
    std::uint64_t m_next_listener = 1;
    // Events in order until the page takes them (desktop thread only).
    PageEventQueue m_pending;
    // The page's event request, held until an event waits, and the event it was last handed.
    WebKitURISchemeRequest* m_event_request = nullptr;
    std::optional<std::string> m_handed;
};

}  // namespace qo_platform_linux
