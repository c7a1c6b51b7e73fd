// SPDX-License-Identifier: MIT
// Pictures and files pasted into the popover's page.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/main_window_gtk.h"

namespace qo_platform_linux {

void GtkMainWindow::connect_paste() {
    // WebKitGTK gives a paste event no files; the window hands the page the clipboard's
    // picture or copied files in one of its own, and else pastes as WebKit does.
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
                w->paste_as_webkit();
        },
        new_ref());
}

void GtkMainWindow::paste_as_webkit() {
    webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
}

void GtkMainWindow::paste_image(GdkPixbuf* image) {
    gchar* png = nullptr;
    gsize size = 0;
    if (!image || !gdk_pixbuf_save_to_buffer(image, &png, &size, "png", nullptr, nullptr))
        return paste_as_webkit();
    // Named as a browser names a pasted screenshot; the page gives it its dated name.
    std::vector<PastedFile> files{{"image.png", "image/png", std::string(png, size)}};
    g_free(png);
    paste_files(std::move(files));
}

void GtkMainWindow::paste_uris(gchar** uris) {
    // Pasted files are read whole, as a browser reads them; one larger than the page could
    // stage goes the way of a dropped file, which says why it is not taken.
    constexpr goffset most_read = 100 * 1024 * 1024;
    std::vector<PastedFile> files;
    std::vector<std::string> large;
    for (gchar** u = uris; u && *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (!path) continue;
        GStatBuf st;
        if (g_stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
            gchar* data = nullptr;
            gsize size = 0;
            if (st.st_size > most_read) {
                large.emplace_back(path);
            } else if (g_file_get_contents(path, &data, &size, nullptr)) {
                gchar* base = g_path_get_basename(path);
                gchar* guess =
                    g_content_type_guess(base, reinterpret_cast<guchar*>(data), size, nullptr);
                gchar* mime = guess ? g_content_type_get_mime_type(guess) : nullptr;
                files.push_back(
                    {base, mime ? mime : "application/octet-stream", std::string(data, size)});
                g_free(mime);
                g_free(guess);
                g_free(base);
                g_free(data);
            }
        }
        g_free(path);
    }
    if (!large.empty()) fire(qo_platform::WindowEventKind::Dropped, std::move(large));
    if (files.empty()) {
        if (large.empty()) paste_as_webkit();
        return;
    }
    paste_files(std::move(files));
}

void GtkMainWindow::paste_files(std::vector<PastedFile> files) {
    // One JSON text: the script's arguments take plain values only.
    auto list = nlohmann::json::array();
    for (const auto& f : files) {
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(f.data.data()), f.data.size());
        list.push_back(nlohmann::json::array({f.name, f.type, b64}));
        g_free(b64);
    }
    const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "files", "s", text.c_str());
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&args));
    static constexpr const char* script = R"(
            const transfer = new DataTransfer();
            for (const [name, type, data] of JSON.parse(files)) {
                const text = atob(data);
                const bytes = new Uint8Array(text.length);
                for (let k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k);
                transfer.items.add(new File([bytes], name, { type }));
            }
            const event = new ClipboardEvent("paste",
                { clipboardData: transfer, bubbles: true, cancelable: true });
            return !(document.activeElement ?? document.body).dispatchEvent(event);)";
    webkit_web_view_call_async_javascript_function(
        m_view, script, -1, values, nullptr, nullptr, m_cancel,
        +[](GObject* view, GAsyncResult* result, gpointer ref) {
            GError* err = nullptr;
            JSCValue* taken = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &err);
            auto* w = take_ref(ref);
            if (err && w) platform_warn(std::string("a paste failed in the page: ") + err->message);
            if (w && (!taken || !jsc_value_to_boolean(taken))) w->paste_as_webkit();
            if (err) g_error_free(err);
            if (taken) g_object_unref(taken);
        },
        new_ref());
    g_variant_unref(values);
}

}  // namespace qo_platform_linux
