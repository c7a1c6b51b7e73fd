// SPDX-License-Identifier: MIT
// The page's command channel on the "ipc" scheme: the page's command calls and the shell's own
// requests, each admitted by where it comes from.
#include <fmt/format.h>

#include "qo_platform_linux/main_window_gtk.h"
#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/posted_call.h"
#include "qo_platform_linux/web_host_webkitgtk.h"

namespace qo_platform_linux {

namespace {

using qo_core::Err;

// Routes each POST on the scheme by its path, after checking that it comes from the host's own
// view. Shell commands arrive either as full calls or as short requests, and both meet in one
// admission step that asks the gate before running anything. Application commands go to the
// registered handler instead, which may answer later and from another thread. The handler and the
// gate are read under the same mutex. Answers are JSON text, and invalid UTF-8 in strings is
// replaced during encoding, because the library would otherwise throw.
std::string json_text(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Runs a command that has already passed the gate. The result is JSON text, so a version keeps its
// quotes and "null" stands for no value; none means the key is unknown, which the caller turns
// into a refusal.
std::optional<std::string> WebKitHost::shell_command(const std::string& key,
                                                     const nlohmann::json& args) {
    if (key == "plugin:app|version") return json_text(m_config.version);
    // Only a fresh number is handed out and no listener is recorded, so unlisten has nothing to
    // undo.
    if (key == "plugin:event|listen") return std::to_string(m_next_listener++);
    if (key == "plugin:event|unlisten") return "null";
    if (key == "plugin:window|start_dragging") {
        m_window->arm_move();
        return "null";
    }
    if (key == "plugin:window|internal_toggle_maximize") {
        m_window->toggle_maximize();
        return "null";
    }
    (void)args;
    return std::nullopt;
}

void WebKitHost::serve_channel(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST")
        return refuse_request(request, "the channel takes POST requests only");
    // The null test also protects the use of m_view below.
    if (!h->m_view || webkit_uri_scheme_request_get_web_view(request) != h->m_view)
        return refuse_request(request, "not the application's window");
    const char* at = webkit_uri_scheme_request_get_path(request);
    // A string_view must not be built from null; the empty path ends at "no such channel".
    const std::string_view path = at ? at : "";
    // The application's own page: its document in the view and the request's origin.
    const bool local = is_app_uri(webkit_web_view_get_uri(h->m_view)) && from_page_origin(request);
    const std::string body = request_body(request);
    guarded("page request", [&] {
        if (path == "/call") return h->on_call(request, body, local);
        // Requests from elsewhere are passed on too, with local false, since the gate decides
        // about them.
        if (path == "/shell") return h->on_shell_request(request, body, local);
        if (path == "/event") {
            if (!local) return refuse_request(request, "events go to the application's page only");
            return h->on_event_request(request, body);
        }
        if (path == "/paste") {
            if (!local || !h->m_window)
                return refuse_request(request, "pasted files go to the application's page only");
            return h->m_window->answer_pasted(request, body);
        }
        refuse_request(request, "no such channel");
    });
}

void WebKitHost::on_call(WebKitURISchemeRequest* request, const std::string& body, bool local) {
    // The answer is the text {"ok": value} or {"err": value}, so error values keep their form.
    auto held = hold_request(request);
    // The lambda shares the held request, which keeps it available for a reply that comes after
    // this function has returned. The payload must already be JSON: true with 3 gives {"ok":3}.
    auto answer = [held](bool ok, const std::string& payload) {
        answer_request(held.get(), fmt::format("{{\"{}\":{}}}", ok ? "ok" : "err", payload));
    };

    // The arguments go on as the page wrote them: the command reads them strictly.
    auto call = split_posted_call(body);
    if (!call) return answer(false, json_text("malformed call"));
    std::string name = std::move(call->name);
    std::string args = std::move(call->args);

    qo_platform::CallOrigin from{"main", local};
    if (g_str_has_prefix(name.c_str(), "plugin:")) {
        auto parsed_args = nlohmann::json::parse(args, nullptr, false);
        // Arguments that fail to parse come back as a discarded value, which is no object either,
        // so both cases become {}.
        if (!parsed_args.is_object()) parsed_args = nlohmann::json::object();
        auto r = admit_shell_command(name, parsed_args, from);
        return r.ok() ? answer(true, r.value()) : answer(false, json_text(r.error()));
    }
    // Application commands only from the application's own page.
    if (!from.local)
        return answer(false, json_text(fmt::format("Command {} not allowed by ACL", name)));
    std::shared_ptr<qo_platform::CommandHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        // Copying the shared pointer keeps the handler alive during the call without holding the
        // lock, so a handler may take its time or replace itself.
        handler = m_commands;
    }
    if (!handler || !*handler) return answer(false, json_text("no command handler"));
    auto once = std::make_shared<std::atomic<bool>>(false);
    (*handler)(name, args, [this, answer, once](qo_core::Result<std::string, std::string> r) {
        // exchange returns the previous value: the first reply sees false and goes on, later ones
        // see true and are dropped.
        if (once->exchange(true)) return;
        bool ok = r.ok();
        std::string payload = ok ? r.value() : r.error();
        // The reply may come from any thread, but the WebKit request has to be answered on the
        // desktop thread.
        dispatch([answer, ok, payload] { answer(ok, payload); });
    });
}

qo_core::Result<std::string, std::string> WebKitHost::admit_shell_command(
    const std::string& key, const nlohmann::json& args, const qo_platform::CallOrigin& from) {
    // Starts out refused, so that a missing gate denies everything; a gate clears the text by
    // returning none.
    std::optional<std::string> refusal = fmt::format("Command {} not allowed by ACL", key);
    {
        std::lock_guard lock(m_mutex);
        // The gate runs with the mutex held, so it must not call anything that takes this mutex,
        // and it should be quick.
        if (m_gate) refusal = m_gate(key, from);
    }
    if (refusal) return Err{*refusal};
    if (auto r = shell_command(key, args)) return *r;
    return Err{fmt::format("Command {} not allowed by ACL", key)};
}

void WebKitHost::on_shell_request(WebKitURISchemeRequest* request, const std::string& body,
                                  bool local) {
    // Short names map to full keys, and other text just gets the prefix: "event|listen" becomes
    // "plugin:event|listen" and faces the same gate.
    std::string key = body == "version"          ? "plugin:app|version"
                      : body == "start_dragging" ? "plugin:window|start_dragging"
                      : body == "internal_toggle_maximize"
                          ? "plugin:window|internal_toggle_maximize"
                          : "plugin:" + body;
    auto r = admit_shell_command(key, nlohmann::json::object(), {"main", local});
    answer_request(request, r.ok() ? fmt::format("{{\"ok\":{}}}", r.value())
                                   : fmt::format("{{\"err\":{}}}", json_text(r.error())));
}

}  // namespace qo_platform_linux
