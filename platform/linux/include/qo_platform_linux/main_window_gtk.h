// SPDX-License-Identifier: MIT
// The popover's window as the program sees it, on GTK 3 around the page's web view; included
// inside platform/linux and by its window tests.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qo_platform/web_host.h"
#include "qo_platform_linux/glib_util.h"

namespace qo_platform_linux {

/// The window `main` around `view`: its placement and focus (main_window_gtk.cpp), its move
/// and maximise (window_move_gtk.cpp), the files dropped on it (window_drop_gtk.cpp), the
/// files and pictures pasted into its page (window_paste_gtk.cpp) and the file choosers its
/// page opens (window_chooser_gtk.cpp).
class GtkMainWindow : public qo_platform::Window {
public:
    GtkMainWindow(GtkWidget* window, WebKitWebView* view);
    ~GtkMainWindow() override;

    GtkWindow* gtk() const { return GTK_WINDOW(m_window); }

    /// The page asks to move the window with the pointer (a press in a drag region): the move
    /// starts once the held pointer passes the drag threshold, so that a click or a double
    /// click there stays one.
    void arm_move();

    /// Maximises the window or gives it back its size. A window manager maximises only a
    /// window that may change its size: the popover may while it is maximised.
    void toggle_maximize();

    /// Answers the page's request for a file its paste event carries, by the token the paste
    /// named: the file as the engine reads it, each token once. Refuses any other token.
    void answer_pasted(WebKitURISchemeRequest* request, const std::string& token);

protected:
    void show_impl() override;
    void hide_impl() override;
    void focus_impl() override;
    void set_position_impl(qo_platform::PointI p) override;
    void set_always_on_top_impl(bool on) override;
    std::optional<bool> is_visible_impl() const override;
    std::optional<bool> has_focus_impl() const override;
    std::optional<qo_platform::PointI> outer_position_impl() const override;
    std::optional<qo_platform::SizeU> outer_size_impl() const override;
    std::optional<double> scale_factor_impl() const override;
    std::optional<qo_platform::PointF> cursor_position_impl() const override;
    std::optional<qo_platform::Monitor> monitor_at_impl(qo_platform::PointI p) const override;
    std::optional<std::vector<qo_platform::Monitor>> monitors_impl() const override;
    void paste_as_engine_impl() override;
    void set_event_handler_impl(std::function<void(const qo_platform::WindowEvent&)> h) override;

private:
    // What a callback the window started holds instead of the window: it reaches the window
    // only while the window is there.
    using WindowRef = std::weak_ptr<GtkMainWindow>;
    gpointer new_ref() { return new WindowRef(std::shared_ptr<GtkMainWindow>(m_alive, this)); }
    /// The window a callback's `ref` (from `new_ref`) names, none once it is gone; frees the ref.
    static GtkMainWindow* take_ref(gpointer ref);

    int scale() const;

    void fire(qo_platform::WindowEventKind kind, std::vector<std::string> paths = {});

    template <class F>
    void on(gpointer obj, const char* signal, F f) {
        m_handlers.push_back({obj, g_signal_connect(obj, signal, G_CALLBACK(f), this)});
    }

    void connect();
    void connect_move();
    // Disconnects the wait for the frame that carries the size hints, if one waits.
    void drop_maximize_wait();
    void connect_drops();
    void connect_paste();
    void connect_chooser();

    /// A chooser's request has ended: the chooser has closed.
    static void chooser_closed(gpointer self, GObject* request);
    /// Leaves the requests of choosers still up to end unwatched.
    void forget_choosers();

    /// A file for the page's paste event: its name, type and contents, read as the page
    /// takes them.
    struct PastedFile {
        std::string name, type;
        GObjectPtr<GInputStream> data;
        gint64 size = -1;
    };

    void paste();
    void paste_image(GdkPixbuf* image);
    /// Tells the application of the copied files that are regular files, looked at off the
    /// desktop thread; pastes as the engine does when there are none.
    void paste_uris(gchar** uris);
    void paste_found(std::vector<std::string> files);
    /// A paste event with `files` at the page's focused element; the engine's own paste when
    /// the page does not take it.
    void paste_files(std::vector<PastedFile> files);

    // The last button press on the page and whether it is still held.
    struct Press {
        int button = 0;
        double x_root = 0, y_root = 0;
        bool held = false;
    } m_press;
    bool m_move_armed = false;
    gulong m_maximize_after = 0;
    GdkFrameClock* m_maximize_clock = nullptr;
    int m_restore_w = 0, m_restore_h = 0;  // the size to go back to from maximised

    GtkWidget* m_window;
    WebKitWebView* m_view;
    std::function<void(const qo_platform::WindowEvent&)> m_handler;
    std::vector<std::pair<gpointer, gulong>> m_handlers;
    int m_last_x = INT32_MIN, m_last_y = INT32_MIN, m_last_w = -1, m_last_h = -1;
    bool m_hovering = false;
    bool m_dropping = false;
    guint m_leave_timer = 0;  // the wait after a drag's leave for a drop
    // The files of the pastes under way by their tokens, until the page asks for them.
    std::map<std::string, PastedFile> m_pasted;
    // Released first by the destructor: the callbacks still under way find the window gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Cancelled by the destructor: the window's work in the page.
    GCancellable* m_cancel = g_cancellable_new();
    std::vector<WebKitFileChooserRequest*> m_choosers;  // watched until they end
};

}  // namespace qo_platform_linux
