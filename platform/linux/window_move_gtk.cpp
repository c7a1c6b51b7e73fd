// SPDX-License-Identifier: MIT
// The popover's window moved by the page's drag regions and maximised from them, and given back
// its own size after.
#include <cstdlib>

#include "qo_platform_linux/main_window_gtk.h"

namespace qo_platform_linux {

void GtkMainWindow::arm_move() {
    m_move_armed = m_press.button > 0 && m_press.held;
}

void GtkMainWindow::toggle_maximize() {
    if (m_maximize_after) return;  // already on its way
    if (gtk_window_is_maximized(gtk())) {
        gtk_window_unmaximize(gtk());
        return;
    }
    // The size hints go out with the window's next layout; the request after them.
    gtk_window_get_size(gtk(), &m_restore_w, &m_restore_h);
    gtk_window_set_resizable(gtk(), TRUE);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(m_window);
    if (!clock) return gtk_window_maximize(gtk());
    // The clock is held while the handler waits, so that a window that goes first can disconnect
    // it.
    m_maximize_clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    m_maximize_after =
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                             auto* w = static_cast<GtkMainWindow*>(self);
                             w->drop_maximize_wait();
                             gtk_window_maximize(w->gtk());
                         }),
                         this);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

void GtkMainWindow::drop_maximize_wait() {
    if (m_maximize_after == 0) return;
    g_signal_handler_disconnect(m_maximize_clock, m_maximize_after);
    g_object_unref(m_maximize_clock);
    m_maximize_after = 0;
    m_maximize_clock = nullptr;
}

void GtkMainWindow::connect_move() {
    on(
        m_window, "window-state-event",
        +[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            if (w->m_restore_w > 0 && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
                !(e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
                // Back to the popover's own size, fixed again.
                gtk_window_resize(w->gtk(), w->m_restore_w, w->m_restore_h);
                gtk_window_set_resizable(w->gtk(), FALSE);
                w->m_restore_w = 0;
            }
            return FALSE;
        });
    on(
        m_view, "button-press-event",
        +[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            if (e->type == GDK_BUTTON_PRESS)
                w->m_press = {int(e->button), e->x_root, e->y_root, true};
            return FALSE;
        });
    on(
        m_view, "button-release-event",
        +[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            w->m_press.held = false;
            w->m_move_armed = false;
            return FALSE;
        });
    on(
        m_view, "motion-notify-event",
        +[](GtkWidget* view, GdkEventMotion* e, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            if (!w->m_move_armed) return FALSE;
            int threshold = 8;
            g_object_get(gtk_widget_get_settings(view), "gtk-dnd-drag-threshold", &threshold,
                         nullptr);
            const auto& p = w->m_press;
            if (std::abs(e->x_root - p.x_root) < threshold &&
                std::abs(e->y_root - p.y_root) < threshold)
                return FALSE;
            w->m_move_armed = false;
            gtk_window_begin_move_drag(w->gtk(), p.button, int(p.x_root), int(p.y_root), e->time);
            return TRUE;
        });
}

}  // namespace qo_platform_linux
