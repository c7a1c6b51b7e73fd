// SPDX-License-Identifier: MIT
// test-label: gui
// The popover's window class around a page view of the test's own, in this process under a
// virtual display: a window that goes while its paste or a drag's leave is under way leaves
// nothing behind that runs on it afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/virtual_desktop.h"
#include "qo_platform_linux/main_window_gtk.h"
#include "qo_platform_linux/web_view_setup.h"
#include "support/temp_dir.h"

namespace qo_platform_linux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page: a text field with the focus; each paste event it gets is counted by its files.
constexpr const char* page_html = R"(<!doctype html><html><body><textarea autofocus></textarea>
<script>
window.pastes = [];
document.addEventListener("paste", (e) => {
  window.pastes.push([...e.clipboardData.files].map((f) => f.name + ":" + f.size));
});
</script></body></html>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page_html, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
}

// Runs the main loop until `done` holds, for at most `limit`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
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
// answers a process's requests in order.
bool clipboard_settled(GtkWidget* widget) {
    bool answered = false;
    gtk_clipboard_request_targets(
        gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, GdkAtom*, gint, gpointer flag) { *static_cast<bool*>(flag) = true; },
        &answered);
    return spin_until([&] { return answered; });
}

// A script's answer from the page, once the page has run the ones sent before it.
std::string page_value(WebKitWebView* view, const char* script) {
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        +[](GObject* v, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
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

class MainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new qo_test::TempDir;
        s_desktop = new qo_test::VirtualDesktop(s_dir->path(), *s_dir / "desktop.log", 140);
        if (s_desktop->failure()) return;
        for (const auto& [name, value] : s_desktop->env) setenv(name.c_str(), value.c_str(), 1);
        gtk_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete s_desktop;
        delete s_dir;
    }

    void SetUp() override {
        ASSERT_FALSE(s_desktop->failure()) << *s_desktop->failure();
        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        m_view = new_page_view(serve_page, nullptr, nullptr, ucm, false);
        g_object_unref(ucm);
        m_widget = new_popover_window(m_view, "window test", 420, 640);
        gtk_widget_realize(m_widget);
        m_window = std::make_unique<GtkMainWindow>(m_widget, m_view);
        m_window->set_event_handler(
            [this](const qo_platform::WindowEvent& e) { m_events.push_back(e.kind); });
        m_window->show();
        bool loaded = false;
        const gulong id = g_signal_connect(
            m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
            }),
            &loaded);
        webkit_web_view_load_uri(m_view, page_origin);
        ASSERT_TRUE(spin_until([&] { return loaded; }));
        g_signal_handler_disconnect(m_view, id);
    }

    void TearDown() override {
        m_window.reset();
        if (m_widget) gtk_widget_destroy(m_widget);
        // What the window's own callbacks would still have run by now.
        spin_until([] { return !g_main_context_pending(nullptr); }, 2s);
    }

    // Ctrl+V on the page, as the window sees it.
    void press_paste() {
        GdkEventKey key{};
        key.type = GDK_KEY_PRESS;
        key.window = gtk_widget_get_window(m_widget);
        key.keyval = GDK_KEY_v;
        key.state = GDK_CONTROL_MASK;
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_view, "key-press-event", &key, &handled);
        ASSERT_TRUE(handled);
    }

    // Another program owns the clipboard with `file` as `type` until it is ended.
    std::unique_ptr<qo_test::Child> own_clipboard(const char* type, const fs::path& file) {
        auto owner = std::make_unique<qo_test::Child>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i",
                                     file.string()},
            s_desktop->env, *s_dir / "xclip.log");
        EXPECT_TRUE(spin_until([&] {
            gchar* got = nullptr;
            GtkClipboard* cb = gtk_widget_get_clipboard(m_widget, GDK_SELECTION_CLIPBOARD);
            GdkAtom* targets = nullptr;
            gint n = 0;
            bool has = false;
            if (gtk_clipboard_wait_for_targets(cb, &targets, &n)) {
                for (gint i = 0; i < n; ++i) {
                    got = gdk_atom_name(targets[i]);
                    has = has || std::string(got) == type;
                    g_free(got);
                }
                g_free(targets);
            }
            return has;
        })) << type;
        return owner;
    }

    inline static qo_test::TempDir* s_dir = nullptr;
    inline static qo_test::VirtualDesktop* s_desktop = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_widget = nullptr;
    std::unique_ptr<GtkMainWindow> m_window;
    std::vector<qo_platform::WindowEventKind> m_events;
};

// A small picture as PNG.
fs::path write_png(const fs::path& dir) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    const fs::path file = dir / "square.png";
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    return file;
}

TEST_F(MainWindow, AWindowGoneWhileTheClipboardAnswersItsPasteRunsNothingOnIt) {
    // A picture and a list of files take two requests of the clipboard each: the window goes
    // after the first was sent, before the clipboard answered it.
    const fs::path picture = write_png(s_dir->path());
    const fs::path uris = *s_dir / "uris";
    qo_test::write_file(uris, "file://" + picture.string() + "\r\n");
    for (const auto& [type, file] : {std::pair{"image/png", picture}, {"text/uri-list", uris}}) {
        SCOPED_TRACE(type);
        auto owner = own_clipboard(type, file);
        press_paste();
        m_window.reset();
        ASSERT_TRUE(clipboard_settled(m_widget));
        ASSERT_TRUE(clipboard_settled(m_widget));
        EXPECT_EQ(page_value(m_view, "window.pastes.length"), "0");
        EXPECT_TRUE(m_events.empty());
        // A window again for the next row.
        m_window = std::make_unique<GtkMainWindow>(m_widget, m_view);
    }
}

TEST_F(MainWindow, AWindowGoneWhileThePageTakesItsPasteRunsNothingOnIt) {
    const fs::path picture = write_png(s_dir->path());
    auto owner = own_clipboard("image/png", picture);
    press_paste();
    // Both answers of the clipboard are in: the paste is on its way to the page.
    ASSERT_TRUE(clipboard_settled(m_widget));
    ASSERT_TRUE(clipboard_settled(m_widget));
    m_window.reset();
    // The page has run the paste and answered it by now; the page takes no text either way.
    EXPECT_EQ(page_value(m_view, "document.querySelector('textarea').value"), "\"\"");
}

TEST_F(MainWindow, AWindowGoneBeforeADragsLeaveCountsRunsNothingOnIt) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(m_widget, "drag-motion", nullptr, 10, 10, 0u, &handled);
    ASSERT_EQ(m_events, (std::vector{qo_platform::WindowEventKind::DragEnter}));
    g_signal_emit_by_name(m_widget, "drag-leave", nullptr, 0u);
    m_window.reset();
    // The window waited a tenth of a second for a drop; a wait as long, started after it, ends
    // after it.
    bool waited = false;
    g_timeout_add(
        100,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &waited);
    ASSERT_TRUE(spin_until([&] { return waited; }));
    EXPECT_EQ(m_events, (std::vector{qo_platform::WindowEventKind::DragEnter}));
}

TEST_F(MainWindow, ADragsLeaveWithoutADropIsToldOnce) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(m_widget, "drag-motion", nullptr, 10, 10, 0u, &handled);
    g_signal_emit_by_name(m_widget, "drag-leave", nullptr, 0u);
    g_signal_emit_by_name(m_widget, "drag-leave", nullptr, 0u);
    using K = qo_platform::WindowEventKind;
    ASSERT_TRUE(spin_until([&] { return m_events.size() == 2; }));
    EXPECT_EQ(m_events, (std::vector{K::DragEnter, K::DragLeave}));
}

}  // namespace
}  // namespace qo_platform_linux
