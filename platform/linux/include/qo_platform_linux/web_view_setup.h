// SPDX-License-Identifier: MIT
// The web view and the window of the page as the host makes them, shared with the bare view of
// the desktop benchmark; included only inside platform/linux.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace qo_platform_linux {

/// The page's scheme and the origin of its documents.
inline constexpr const char* page_scheme = "qo";
inline constexpr const char* page_origin = "qo://localhost/";
/// The page's origin as a request from it names it.
inline constexpr const char* page_request_origin = "qo://localhost";
/// The command channel's scheme, as the page's security policy names it: the page's calls,
/// the shell's own requests and its event requests are POSTs to `ipc://localhost/...`.
inline constexpr const char* channel_scheme = "ipc";

/// A web view with the page's web context and settings: the `page_scheme` served by `serve`
/// and, when given, the `channel_scheme` served by `serve_channel`, both secure and
/// CORS-enabled, and the style sheets of `ucm` (owned by the caller). With `automation` the
/// context accepts a WebDriver session and hands it this view.
WebKitWebView* new_page_view(WebKitURISchemeRequestCallback serve, gpointer serve_data,
                             WebKitURISchemeRequestCallback serve_channel,
                             WebKitUserContentManager* ucm, bool developer_tools,
                             bool automation = false);

/// The popover's window around `view`: undecorated, not resizable, above the others, out of
/// the taskbar, `width` × `height` logical pixels, transparent where the screen composites.
GtkWidget* new_popover_window(WebKitWebView* view, const std::string& title, int width, int height);

/// The folder of the page's process extensions that `allow_page_probes` named; empty unless the
/// desktop benchmark runs.
const std::string& page_probe_folder();

}  // namespace qo_platform_linux
