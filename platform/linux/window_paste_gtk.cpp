// SPDX-License-Identifier: MIT
// Pictures and files pasted into the popover's page.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/main_window_gtk.h"
#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

void GtkMainWindow::connect_paste() {
    // WebKitGTK gives a paste event no files; the window hands the page the clipboard's
    // picture in one of its own, tells the application of copied files, and else pastes as
    // WebKit does.
    on(
        m_view, "key-press-event", +[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
            const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
            const bool paste =
                ((e->keyval == GDK_KEY_v || e->keyval == GDK_KEY_V) && mods == GDK_CONTROL_MASK) ||
                (e->keyval == GDK_KEY_Insert && mods == GDK_SHIFT_MASK);
            if (!paste) return FALSE;
            static_cast<GtkMainWindow*>(self)->paste();
            return TRUE;
        });
}

void GtkMainWindow::paste() {
    // The clipboard answers when its owner does, which may be after the window is gone.
    GtkClipboard* cb = gtk_widget_get_clipboard(GTK_WIDGET(m_view), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_targets(
        cb,
        +[](GtkClipboard* cb, GdkAtom* targets, gint n, gpointer ref) {
            auto* w = take_ref(ref);
            if (!w) return;
            if (targets && gtk_targets_include_image(targets, n, FALSE))
                gtk_clipboard_request_image(
                    cb,
                    +[](GtkClipboard*, GdkPixbuf* image, gpointer r) {
                        if (auto* w = take_ref(r)) w->paste_image(image);
                    },
                    w->new_ref());
            else if (targets && gtk_targets_include_uri(targets, n))
                gtk_clipboard_request_uris(
                    cb,
                    +[](GtkClipboard*, gchar** uris, gpointer r) {
                        if (auto* w = take_ref(r)) w->paste_uris(uris);
                    },
                    w->new_ref());
            else
                w->paste_as_engine();
        },
        new_ref());
}

void GtkMainWindow::paste_as_engine_impl() {
    webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
}

void GtkMainWindow::paste_image(GdkPixbuf* image) {
    gchar* png = nullptr;
    gsize size = 0;
    if (!image || !gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr))
        return paste_as_engine();
    GBytes* bytes = g_bytes_new_take(png, size);
    GObjectPtr<GInputStream> data(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    // Named as a browser names a pasted screenshot; the page gives it its dated name.
    std::vector<PastedFile> files;
    files.push_back({"image.png", "image/png", std::move(data), gint64(size)});
    paste_files(std::move(files));
}

void GtkMainWindow::paste_uris(gchar** uris) {
    auto found = std::make_unique<std::vector<std::string>>();
    for (gchar** u = uris; u && *u; ++u)
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            found->emplace_back(path);
            g_free(path);
        }
    if (found->empty()) return paste_as_engine();
    // Looked at in a thread of GIO's, which touches only the task's own data, as a file on a
    // network mount may take long to answer; the answer reaches the window if it is still
    // there. The application stages the files by path and reads them only when they are sent.
    GTask* task = g_task_new(
        nullptr, m_cancel,
        +[](GObject*, GAsyncResult* result, gpointer ref) {
            auto* w = take_ref(ref);
            auto* files =
                static_cast<std::vector<std::string>*>(g_task_get_task_data(G_TASK(result)));
            if (w) w->paste_found(std::move(*files));
        },
        new_ref());
    g_task_set_task_data(
        task, found.release(),
        +[](gpointer d) { delete static_cast<std::vector<std::string>*>(d); });
    g_task_run_in_thread(
        task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
            auto* files = static_cast<std::vector<std::string>*>(data);
            std::erase_if(*files, [](const std::string& path) {
                GStatBuf st;
                return g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
            });
            g_task_return_boolean(t, TRUE);
        });
    g_object_unref(task);
}

void GtkMainWindow::paste_found(std::vector<std::string> files) {
    if (files.empty()) return paste_as_engine();
    fire(qo_platform::WindowEventKind::Pasted, std::move(files));
}

void GtkMainWindow::paste_files(std::vector<PastedFile> files) {
    // The page fetches each file from the command channel by a token of the paste's own, so
    // that its contents reach the page as the engine reads them, never whole in this process.
    // One JSON text: the script's arguments take plain values only.
    auto list = nlohmann::json::array();
    auto tokens = std::make_unique<std::vector<std::string>>();
    for (auto& f : files) {
        gchar* token = g_uuid_string_random();
        list.push_back(nlohmann::json::array({f.name, f.type, token}));
        tokens->emplace_back(token);
        m_pasted.emplace(token, std::move(f));
        g_free(token);
    }
    const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string url = std::string(channel_scheme) + "://localhost/paste";
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "files", "s", text.c_str());
    g_variant_dict_insert(&args, "url", "s", url.c_str());
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&args));
    static constexpr const char* script = R"(
            const transfer = new DataTransfer();
            for (const [name, type, token] of JSON.parse(files)) {
                const answer = await fetch(url, { method: "POST", body: token });
                transfer.items.add(new File([await answer.blob()], name, { type }));
            }
            const event = new ClipboardEvent("paste",
                { clipboardData: transfer, bubbles: true, cancelable: true });
            return !(document.activeElement ?? document.body).dispatchEvent(event);)";
    struct Call {
        WindowRef window;
        std::unique_ptr<std::vector<std::string>> tokens;
    };
    webkit_web_view_call_async_javascript_function(
        m_view, script, -1, values, nullptr, nullptr, m_cancel,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* err = nullptr;
            JSCValue* taken = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &err);
            if (auto* w = call->window.lock().get()) {
                // A file the page did not ask for is let go of with the paste.
                for (const auto& token : *call->tokens) w->m_pasted.erase(token);
                if (err) platform_warn(std::string("a paste failed in the page: ") + err->message);
                if (!taken || !jsc_value_to_boolean(taken)) w->paste_as_engine();
            }
            if (err) g_error_free(err);
            if (taken) g_object_unref(taken);
        },
        new Call{std::shared_ptr<GtkMainWindow>(m_alive, this), std::move(tokens)});
    g_variant_unref(values);
}

void GtkMainWindow::answer_pasted(WebKitURISchemeRequest* request, const std::string& token) {
    auto it = m_pasted.find(token);
    if (it == m_pasted.end()) return refuse_request(request, "no such pasted file");
    PastedFile file = std::move(it->second);
    m_pasted.erase(it);
    finish_request(request, file.data.get(), file.size, "application/octet-stream",
                   {{"Content-Type", "application/octet-stream"},
                    {"Access-Control-Allow-Origin", page_request_origin},
                    {"Cache-Control", "no-store"}});
}

}  // namespace qo_platform_linux
