// SPDX-License-Identifier: MIT
// test-label: gui
// The popover's window class around a page view of the test's own, in this process under a
// virtual display: a large pasted file is told to the application without being read, and
// a window that goes while its paste or a drag's leave is under way leaves nothing behind that
// runs on it afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/page_window.h"
#include "platform/virtual_desktop.h"
#include "support/temp_dir.h"

namespace qo_test {
namespace {

using namespace std::chrono_literals;

class MainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_desktop = new VirtualDesktop(s_dir->path(), *s_dir / "desktop.log");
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
        m_page = std::make_unique<PageWindow>();
        ASSERT_TRUE(m_page->loaded);
        m_page->window->set_event_handler([this](const qo_platform::WindowEvent& e) {
            m_events.push_back(e.kind);
            if (!e.paths.empty()) m_paths = e.paths;
        });
        m_view = m_page->view;
        m_widget = m_page->widget;
    }
    void TearDown() override { m_page.reset(); }

    void press_paste() { ASSERT_TRUE(m_page->press_paste()); }
    void drop_window() { m_page->drop_window(); }
    void make_window() { m_page->make_window(); }
    std::unique_ptr<Child> own_clipboard(const char* type, const fs::path& file) {
        auto owner = m_page->own_clipboard(s_desktop->env, *s_dir / "xclip.log", type, file);
        EXPECT_TRUE(owner) << "the clipboard holds " << type;
        return owner;
    }

    inline static TempDir* s_dir = nullptr;
    inline static VirtualDesktop* s_desktop = nullptr;
    std::unique_ptr<PageWindow> m_page;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_widget = nullptr;
    std::vector<qo_platform::WindowEventKind> m_events;
    std::vector<std::string> m_paths;  // those of the last event with any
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

TEST_F(MainWindow, AHundredMegabyteFilePastedIsToldToTheApplicationUnread) {
    constexpr gint64 size = 100 * 1024 * 1024;
    const fs::path big = *s_dir / "big log.bin";
    write_counting_file(big, size);
    fs::create_directories(*s_dir / "folder");
    // A folder, a file and an address that names no file: only the file is told.
    gchar* file_uri = g_filename_to_uri(big.c_str(), nullptr, nullptr);
    gchar* folder_uri = g_filename_to_uri((*s_dir / "folder").c_str(), nullptr, nullptr);
    const fs::path uris = *s_dir / "big-uris";
    write_file(uris, std::string(folder_uri) + "\r\n" + file_uri + "\r\nhttps://example.org/a\r\n");
    g_free(file_uri);
    g_free(folder_uri);
    auto owner = own_clipboard("text/uri-list", uris);

    // The window never opens the file: a source of the test's own, of the lowest priority,
    // looks whenever the loop is idle.
    struct Watch {
        fs::path file;
        bool seen_open = false;
    } watch{big};
    const guint id = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            w->seen_open = w->seen_open || has_open(w->file);
            return G_SOURCE_CONTINUE;
        },
        &watch, nullptr);
    press_paste();
    const bool told = spin_until([&] { return !m_events.empty(); });
    g_source_remove(id);
    ASSERT_TRUE(told);
    EXPECT_EQ(m_events, (std::vector{qo_platform::WindowEventKind::Pasted}));
    EXPECT_EQ(m_paths, (std::vector{big.string()}));
    EXPECT_FALSE(watch.seen_open);
    EXPECT_EQ(page_value(m_view, "window.pastes.length"), "0");
    EXPECT_EQ(page_value(m_view, "document.querySelector('textarea').value"), "\"\"");
}

TEST_F(MainWindow, AWindowGoneWhileTheClipboardAnswersItsPasteRunsNothingOnIt) {
    // A picture and a list of files take two requests of the clipboard each: the window goes
    // after the first was sent, before the clipboard answered it.
    const fs::path picture = write_png(s_dir->path());
    const fs::path uris = *s_dir / "uris";
    write_uri_list(uris, picture);
    for (const auto& [type, file] : {std::pair{"image/png", picture}, {"text/uri-list", uris}}) {
        SCOPED_TRACE(type);
        auto owner = own_clipboard(type, file);
        press_paste();
        drop_window();
        ASSERT_TRUE(clipboard_settled(m_widget));
        ASSERT_TRUE(clipboard_settled(m_widget));
        EXPECT_EQ(page_value(m_view, "window.pastes.length"), "0");
        EXPECT_TRUE(m_events.empty());
        // A window again for the next row.
        make_window();
    }
}

TEST_F(MainWindow, AWindowGoneWhileThePageTakesItsPasteRunsNothingOnIt) {
    const fs::path picture = write_png(s_dir->path());
    auto owner = own_clipboard("image/png", picture);
    press_paste();
    // Both answers of the clipboard are in: the paste is on its way to the page.
    ASSERT_TRUE(clipboard_settled(m_widget));
    ASSERT_TRUE(clipboard_settled(m_widget));
    drop_window();
    // The page asks for the picture, and is refused once the window is gone.
    ASSERT_TRUE(spin_until([&] { return m_page->channel_asked() == 1; }));
    // The page has run the paste and answered it by now; the page takes no text either way.
    EXPECT_EQ(page_value(m_view, "document.querySelector('textarea').value"), "\"\"");
}

TEST_F(MainWindow, AWindowGoneBeforeADragsLeaveCountsRunsNothingOnIt) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(m_widget, "drag-motion", nullptr, 10, 10, 0u, &handled);
    ASSERT_EQ(m_events, (std::vector{qo_platform::WindowEventKind::DragEnter}));
    g_signal_emit_by_name(m_widget, "drag-leave", nullptr, 0u);
    drop_window();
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

TEST_F(MainWindow, AWindowGoneBeforeItsMaximiseFrameRunsNothingOnIt) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(m_widget);
    ASSERT_NE(clock, nullptr);
    m_page->window->toggle_maximize();
    drop_window();
    // The frame the maximise waited for comes and goes, and a window manager's answer with it.
    bool painted = false;
    const gulong id = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
        &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
    ASSERT_TRUE(spin_until([&] { return painted; }));
    g_signal_handler_disconnect(clock, id);
    gdk_display_sync(gtk_widget_get_display(m_widget));
    spin_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    EXPECT_FALSE(gtk_window_is_maximized(GTK_WINDOW(m_widget)));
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
}  // namespace qo_test
