// SPDX-License-Identifier: MIT
#include "qo_platform_linux/desktop_bench.h"

#include <gio/gio.h>

#include <fstream>

#include "qo_platform_linux/page_engine.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

namespace {

// Gives the benchmark a hook that reports top-level windows as they are mapped, and a run of an
// empty page in a web view. The hook is installed from an idle callback, so it takes effect only
// once a main loop turns. In the run, the end of the page's load shows the window, and a timer
// then hides it and writes the report. Requests that reach the handler here fail as not found.
void serve_nothing(WebKitURISchemeRequest* request, gpointer) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

}  // namespace

void on_window_mapped(std::function<void()> mapped) {
    // Hooked at the main loop's first turn, once the toolkit is set up and before any window
    // can be mapped.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer d) -> gboolean {
            // Loading the class registers its signals; until then the lookup of "map-event" gives
            // 0 and no hook can be added.
            g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
            // The hook takes over the function: the idle source has no destroy notify, so it is
            // freed once, with the hook.
            g_signal_add_emission_hook(
                g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0,
                +[](GSignalInvocationHint*, guint, const GValue* params, gpointer f) -> gboolean {
                    auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
                    if (gtk_widget_is_toplevel(widget)) (*static_cast<std::function<void()>*>(f))();
                    // FALSE would remove the hook after the first window.
                    return TRUE;
                },
                d, +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(mapped)), nullptr);
}

int run_bare_web_view(const std::filesystem::path& report) {
    set_page_engine_options();
    gtk_init(nullptr, nullptr);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitWebView* view = new_page_view(serve_nothing, nullptr, nullptr, ucm, false);
    g_object_unref(ucm);
    GtkWidget* win = new_popover_window(view, "bare web view", 420, 640);
    gtk_widget_realize(win);
    // Lives in this stack frame, which stays while `gtk_main` runs the callbacks that point to it.
    struct Run {
        GtkWidget* win;
        std::filesystem::path report;
        bool shown = false;
    } run{win, report};
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* r = static_cast<Run*>(data);
                         // The earlier load stages arrive here too, and a second finish must not
                         // start another timer.
                         if (event != WEBKIT_LOAD_FINISHED || r->shown) return;
                         r->shown = true;
                         gtk_widget_show_all(r->win);
                         g_timeout_add(
                             1000,
                             +[](gpointer d) -> gboolean {
                                 auto* r2 = static_cast<Run*>(d);
                                 gtk_widget_hide(r2->win);
                                 // The temporary stream closes with this statement, so the text is
                                 // written before the process is ended.
                                 std::ofstream(r2->report) << "hidden\n";
                                 return G_SOURCE_REMOVE;
                             },
                             r);
                     }),
                     &run);
    webkit_web_view_load_html(
        view, "<!doctype html><html><head><title></title></head><body></body></html>", page_origin);
    gtk_main();
    return 0;
}

}  // namespace qo_platform_linux
