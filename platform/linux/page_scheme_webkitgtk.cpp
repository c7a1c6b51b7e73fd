// SPDX-License-Identifier: MIT
// The page's own scheme: its embedded files, served with their security policy, and the view
// kept on them.
#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/web_host_webkitgtk.h"

namespace qo_platform_linux {

// Serves the page's embedded files and keeps the view on them. serve looks the path up through the
// configured assets function and answers with the file, or fails the request when the URI is
// outside the page's origin or no asset is found. decide_policy uses the same is_app_uri test to
// stop navigation elsewhere.
void WebKitHost::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* h = static_cast<WebKitHost*>(self);
    std::string path = webkit_uri_scheme_request_get_path(request)
                           ? webkit_uri_scheme_request_get_path(request)
                           : "/";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<qo_platform::Asset> asset;
    if (is_app_uri(uri) && h->m_config.assets) {
        if (path.empty() || path == "/") path = "/index.html";
        asset = h->m_config.assets(path);
    }
    if (!asset) return fail_request(request, G_IO_ERROR_NOT_FOUND, "not found: " + path);
    // Points into asset, which lives to the end of the call; only the bytes are moved out below.
    const char* mime = asset->mime.c_str();
    // A prefix test, so "text/html; charset=utf-8" counts too and gets the security policy.
    if (g_str_has_prefix(mime, "text/html"))
        finish_request(request, std::move(asset->bytes), mime,
                       {{"Content-Type", mime},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", h->m_config.content_security_policy.c_str()}});
    else
        finish_request(request, std::move(asset->bytes), mime,
                       {{"Content-Type", mime}, {"X-Content-Type-Options", "nosniff"}});
}

gboolean WebKitHost::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // TRUE tells WebKit that the decision is made here.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        if (!is_app_uri(webkit_uri_request_get_uri(req))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // WebKit's default applies to the page's own navigations and to the other decision types.
    return FALSE;
}

}  // namespace qo_platform_linux
