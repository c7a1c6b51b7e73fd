// SPDX-License-Identifier: MIT
// The page's web view and the popover's window around it, as the host and the desktop
// benchmark's bare view make them.
#include <cstdlib>

#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

namespace {

// Set only by the desktop benchmark; see `allow_page_probes`.
std::string g_probe_folder;

constexpr double memory_poll_seconds = 300;

// The view a WebDriver session drives: the page's own, never a new one.
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    platform_warn("a WebDriver session drives the page");
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
}

}  // namespace

void allow_page_probes(const std::string& folder) {
    g_probe_folder = folder;
}

const std::string& page_probe_folder() {
    return g_probe_folder;
}

WebKitWebView* new_page_view(WebKitURISchemeRequestCallback serve, gpointer serve_data,
                             WebKitURISchemeRequestCallback serve_channel,
                             WebKitUserContentManager* ucm, bool developer_tools, bool automation) {
    // The page's process measures its own memory (a walk of all its mappings) at each poll of
    // the memory pressure settings, every 30 s by default; a page of a few dozen MB is looked at
    // every 5 minutes.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, memory_poll_seconds);
    auto* ctx = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // One local page that never navigates: the smallest memory caches, no back-forward cache.
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The page's language follows the same variables as the program's own texts; WebKit alone
    // would take LC_MESSAGES, which falls back to English where that locale isn't installed.
    if (auto tag = language_tag_from_env(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                         std::getenv("LC_MESSAGES"), std::getenv("LANG"))) {
        const gchar* languages[] = {tag->c_str(), nullptr};
        webkit_web_context_set_preferred_languages(ctx, languages);
    }
    webkit_web_context_register_uri_scheme(ctx, page_scheme, serve, serve_data, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, page_scheme);
    if (serve_channel) {
        webkit_web_context_register_uri_scheme(ctx, channel_scheme, serve_channel, serve_data,
                                               nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(sec, channel_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, channel_scheme);
    }
    if (!g_probe_folder.empty())
        webkit_web_context_set_web_extensions_directory(ctx, g_probe_folder.c_str());
    webkit_web_context_set_automation_allowed(ctx, automation);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                              "user-content-manager", ucm,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation)
        g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), view);
    g_object_unref(ctx);
    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(s, developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, developer_tools);
    webkit_settings_set_enable_page_cache(s, FALSE);
    // Features the page never uses.
    webkit_settings_set_enable_webgl(s, FALSE);
    webkit_settings_set_enable_webaudio(s, FALSE);
    webkit_settings_set_enable_media(s, FALSE);
    webkit_settings_set_enable_media_stream(s, FALSE);
    webkit_settings_set_enable_mediasource(s, FALSE);
    webkit_settings_set_enable_encrypted_media(s, FALSE);
    webkit_settings_set_enable_webrtc(s, FALSE);
    webkit_settings_set_enable_site_specific_quirks(s, FALSE);
    // A short list in a small window draws well enough without the GPU compositor, which
    // keeps a GL context and a thread of its own in the page's process.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return view;
}

GtkWidget* new_popover_window(WebKitWebView* view, const std::string& title, int width,
                              int height) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(win), TRUE);
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
        rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    return win;
}

}  // namespace qo_platform_linux
