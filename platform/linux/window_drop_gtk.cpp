// SPDX-License-Identifier: MIT
// Files dropped on the popover's window: the window takes them for the program, never the page.
#include "qo_platform_linux/main_window_gtk.h"

namespace qo_platform_linux {

void GtkMainWindow::connect_drops() {
    using K = qo_platform::WindowEventKind;
    // Files dropped on the window go to the application, never to the page.
    gtk_drag_dest_unset(GTK_WIDGET(m_view));
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(m_window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    on(
        m_window, "drag-motion",
        +[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            if (!w->m_hovering) {
                w->m_hovering = true;
                w->fire(K::DragEnter);
            } else {
                w->fire(K::DragOver);
            }
            return FALSE;
        });
    on(
        m_window, "drag-leave", +[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
            // GTK sends a leave before every drop too; only a leave without a drop counts. The
            // newest leave starts the wait again.
            auto* w = static_cast<GtkMainWindow*>(self);
            if (w->m_leave_timer) g_source_remove(w->m_leave_timer);
            w->m_leave_timer = g_timeout_add(
                100,
                +[](gpointer s) -> gboolean {
                    auto* w = static_cast<GtkMainWindow*>(s);
                    w->m_leave_timer = 0;
                    if (w->m_hovering && !w->m_dropping) {
                        w->m_hovering = false;
                        w->fire(K::DragLeave);
                    }
                    return G_SOURCE_REMOVE;
                },
                w);
        });
    on(
        m_window, "drag-drop",
        +[](GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) -> gboolean {
            static_cast<GtkMainWindow*>(self)->m_dropping = true;
            return FALSE;
        });
    on(
        m_window, "drag-data-received",
        +[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
            gpointer self) {
            auto* w = static_cast<GtkMainWindow*>(self);
            std::vector<std::string> paths;
            if (gchar** uris = gtk_selection_data_get_uris(data)) {
                for (gchar** u = uris; *u; ++u) {
                    if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
                        paths.emplace_back(p);
                        g_free(p);
                    }
                }
                g_strfreev(uris);
            }
            w->m_hovering = false;
            w->m_dropping = false;
            w->fire(K::Dropped, std::move(paths));
        });
}

}  // namespace qo_platform_linux
