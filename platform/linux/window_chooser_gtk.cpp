// SPDX-License-Identifier: MIT
// The file choosers the page opens over the popover's window: the program learns when one is up
// and when it has closed, so that the focus the chooser takes does not hide the window.
#include "qo_platform_linux/main_window_gtk.h"

namespace qo_platform_linux {

void GtkMainWindow::connect_chooser() {
    // Before WebKit's own handler, which shows the chooser and keeps the request until the user
    // has chosen or cancelled: the request's end is the chooser's.
    on(
        m_view, "run-file-chooser",
        +[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
            auto* w = static_cast<GtkMainWindow*>(self);
            w->m_choosers.push_back(request);
            g_object_weak_ref(G_OBJECT(request), &GtkMainWindow::chooser_closed, w);
            w->fire(qo_platform::WindowEventKind::ChooserOpened);
            return FALSE;
        });
}

void GtkMainWindow::chooser_closed(gpointer self, GObject* request) {
    auto* w = static_cast<GtkMainWindow*>(self);
    std::erase(w->m_choosers, reinterpret_cast<WebKitFileChooserRequest*>(request));
    w->fire(qo_platform::WindowEventKind::ChooserClosed);
}

void GtkMainWindow::forget_choosers() {
    for (auto* request : m_choosers)
        g_object_weak_unref(G_OBJECT(request), &GtkMainWindow::chooser_closed, this);
    m_choosers.clear();
}

}  // namespace qo_platform_linux
