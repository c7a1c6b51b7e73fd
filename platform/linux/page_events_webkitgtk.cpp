// SPDX-License-Identifier: MIT
// The events handed to the page: each waits until the page's held event request takes it.
#include <algorithm>

#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/web_host_webkitgtk.h"

namespace qo_platform_linux {

void WebKitHost::on_event_request(WebKitURISchemeRequest* request, const std::string& ran) {
    if (m_handed) {
        const std::string name = std::move(*m_handed);
        m_handed.reset();
        if (ran == name && delivery_observer())
            guarded("event delivery", [&] { delivery_observer()(name); });
    }
    drop_event_request();
    m_event_request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    hand_next_event();
}

void WebKitHost::drop_event_request() {
    if (m_event_request) g_object_unref(m_event_request);
    m_event_request = nullptr;
}

void WebKitHost::emit_impl(std::string_view event, std::string payload_json) {
    dispatch([this, name = std::string(event), payload = std::move(payload_json)]() mutable {
        // Until the page asks (it is still loading, or it is busy with the event before), its
        // events wait, in order.
        m_pending.push(std::move(name), std::move(payload));
        hand_next_event();
    });
}

void WebKitHost::hand_next_event() {
    if (!m_event_request || m_pending.empty()) return;
    auto [name, payload] = *m_pending.take();
    // The name on the first line, the payload's JSON text after it.
    std::string text;
    text.reserve(name.size() + 1 + std::max<std::size_t>(payload.size(), 4));
    text += name;
    text += '\n';
    text += payload.empty() ? std::string_view("null") : std::string_view(payload);
    WebKitURISchemeRequest* request = std::exchange(m_event_request, nullptr);
    m_handed = std::move(name);
    answer_request(request, std::move(text));
    g_object_unref(request);
}

}  // namespace qo_platform_linux
