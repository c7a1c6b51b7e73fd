// SPDX-License-Identifier: MIT
// The popover's window class around a page view of the test's own, in this process: a page that
// notes the files pasted into it, the command channel that hands it pasted files as the host
// does, and the main loop run until a thing happens. For the window's tests and the paste
// benchmark; the caller starts a display and GTK first.
#pragma once

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "qo_platform_linux/main_window_gtk.h"
#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/web_view_setup.h"
#include "support/temp_dir.h"

namespace qo_test {

using qo_platform_linux::GtkMainWindow;

// The page: a text field with the focus; each paste of files it gets is noted, and taken as
// the application's page takes it.
inline constexpr const char* page_html =
    R"(<!doctype html><html><body><textarea autofocus></textarea>
<script>
window.pastes = [];
window.pasted = [];
document.addEventListener("paste", (e) => {
  if (e.clipboardData.files.length === 0) return;
  e.preventDefault();
  window.pasted.push(...e.clipboardData.files);
  window.pastes.push([...e.clipboardData.files].map((f) => f.name + ":" + f.type + ":" + f.size));
});
</script></body></html>)";

inline void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page_html, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
}

// The command channel of the test's page and the window that answers it, if any; how often the
// page asked it.
struct PageChannel {
    GtkMainWindow* window = nullptr;
    int asked = 0;
};

// The command channel of the test's page: only the pasted files, as the host answers them.
inline void serve_channel(WebKitURISchemeRequest* request, gpointer data) {
    auto* channel = static_cast<PageChannel*>(data);
    ++channel->asked;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!path || std::string_view(path) != "/paste" || !channel->window)
        return qo_platform_linux::refuse_request(request, "no such channel");
    channel->window->answer_pasted(request, qo_platform_linux::request_body(request));
}

// Runs the main loop until `done` holds, for at most `limit`.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so that the limit is seen without an event.
    const guint tick = g_timeout_add(
        20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

// Waits until the clipboard has answered every request sent before this one: the X server
// hands its owner a process's requests in order. The targets are asked for as contents, as GTK
// answers a request for them from those it holds without asking the owner.
inline bool clipboard_settled(GtkWidget* widget) {
    bool answered = false;
    gtk_clipboard_request_contents(
        gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD),
        gdk_atom_intern_static_string("TARGETS"),
        +[](GtkClipboard*, GtkSelectionData*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        &answered);
    return spin_until([&] { return answered; });
}

// The JSON text of what the function `body` gives in the page (awaited), once the page has run
// the scripts sent before it.
inline std::string page_answer(WebKitWebView* view, const std::string& body) {
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* v, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(v), result, nullptr);
            if (value) {
                gchar* text = jsc_value_to_json(value, 0);
                a->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            a->done = true;
        },
        &answer);
    spin_until([&] { return answer.done; });
    return answer.text;
}

// The JSON text of the page's `expression`.
inline std::string page_value(WebKitWebView* view, const std::string& expression) {
    return page_answer(view, "return " + expression + ";");
}

// Whether this process has `file` open.
inline bool has_open(const fs::path& file) {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
}

// The four bytes at `at` of the page's pasted file `n`, as the page reads them.
inline std::string pasted_bytes(WebKitWebView* view, int n, std::int64_t at) {
    return page_answer(view,
                       fmt::format("return [...new Uint8Array(await window.pasted[{}].slice({}, {})"
                                   ".arrayBuffer())];",
                                   n, at, at + 4));
}

/// The window around a page view that has loaded the test's page.
class PageWindow {
public:
    PageWindow() {
        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        view = qo_platform_linux::new_page_view(serve_page, &m_channel, serve_channel, ucm, false);
        g_object_unref(ucm);
        widget = qo_platform_linux::new_popover_window(view, "window test", 420, 640);
        gtk_widget_realize(widget);
        make_window();
        window->show();
        bool loaded = false;
        const gulong id = g_signal_connect(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
            }),
            &loaded);
        webkit_web_view_load_uri(view, qo_platform_linux::page_origin);
        this->loaded = spin_until([&] { return loaded; });
        g_signal_handler_disconnect(view, id);
    }
    ~PageWindow() {
        drop_window();
        gtk_widget_destroy(widget);
        // What the window's own callbacks would still have run by now.
        spin_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    }
    PageWindow(const PageWindow&) = delete;

    void make_window() {
        window = std::make_unique<GtkMainWindow>(widget, view);
        m_channel.window = window.get();
    }
    void drop_window() {
        m_channel.window = nullptr;
        window.reset();
    }

    /// Ctrl+V on the page, as the window sees it; whether the window took it.
    bool press_paste() {
        GdkEventKey key{};
        key.type = GDK_KEY_PRESS;
        key.window = gtk_widget_get_window(widget);
        key.keyval = GDK_KEY_v;
        key.state = GDK_CONTROL_MASK;
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "key-press-event", &key, &handled);
        return handled;
    }

    /// Another program owns the clipboard with `file` as `type` until it is ended; none when
    /// the clipboard does not come to hold it.
    std::unique_ptr<Child> own_clipboard(const std::map<std::string, std::string>& env,
                                         const fs::path& log, const std::string& type,
                                         const fs::path& file) {
        auto owner = std::make_unique<Child>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i",
                                     file.string()},
            env, log);
        const bool held = spin_until([&] {
            GtkClipboard* cb = gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD);
            GdkAtom* targets = nullptr;
            gint n = 0;
            bool has = false;
            if (gtk_clipboard_wait_for_targets(cb, &targets, &n)) {
                for (gint i = 0; i < n; ++i) {
                    gchar* got = gdk_atom_name(targets[i]);
                    has = has || type == got;
                    g_free(got);
                }
                g_free(targets);
            }
            return has;
        });
        return held ? std::move(owner) : nullptr;
    }

    /// How often the page has asked its command channel.
    int channel_asked() const { return m_channel.asked; }

    WebKitWebView* view = nullptr;
    GtkWidget* widget = nullptr;
    std::unique_ptr<GtkMainWindow> window;
    bool loaded = false;

private:
    PageChannel m_channel;
};

/// Writes `size` bytes to `file`, each telling its place: the offset's low byte plus its
/// mebibyte.
inline void write_counting_file(const fs::path& file, std::int64_t size) {
    std::vector<char> block(1024 * 1024);
    std::ofstream out(file, std::ios::binary);
    for (std::int64_t mib = 0; mib < size / std::int64_t(block.size()); ++mib) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i + mib);
        out.write(block.data(), std::streamsize(block.size()));
    }
}

/// A clipboard's list of files with `file`.
inline void write_uri_list(const fs::path& list, const fs::path& file) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    write_file(list, std::string(uri) + "\r\n");
    g_free(uri);
}

}  // namespace qo_test
