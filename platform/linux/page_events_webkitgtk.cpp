// SPDX-License-Identifier: MIT
// The events handed to the page: one at a time, each a call of the page's event receiver with
// the event's name and its payload's JSON text, once the page has asked for the next one.
#include "qo_platform_linux/page_request_webkitgtk.h"
#include "qo_platform_linux/web_host_webkitgtk.h"

namespace qo_platform_linux {

namespace {

// The page's bridge sets the receiver; a document that hasn't yet has asked for no event.
constexpr const char* receive_event = "window.qoEvent(name, text);";

// A string argument of a call into the page is UTF-8: bytes that are not become U+FFFD, as
// the page's reading of a text answer made them.
GVariant* text_value(const std::string& text) {
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return g_variant_new_string(text.c_str());
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), gssize(text.size())));
}

}  // namespace

void WebKitHost::on_event_request(WebKitURISchemeRequest* request, const std::string& handed) {
    if (auto name = m_events.asked(handed); name && delivery_observer())
        guarded("event delivery", [&] { delivery_observer()(*name); });
    answer_request(request, std::string());
    hand_next_event();
}

void WebKitHost::emit_impl(std::string_view event, std::string payload_json) {
    dispatch([this, name = std::string(event), payload = std::move(payload_json)]() mutable {
        // Until the page asks (it is still loading, or it is busy with the event before), its
        // events wait, in order.
        m_events.push(std::move(name), std::move(payload));
        hand_next_event();
    });
}

void WebKitHost::hand_next_event() {
    if (!m_view) return;
    const PageEvent* e = m_events.hand();
    if (!e) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "name", text_value(e->name));
    g_variant_dict_insert_value(&args, "text",
                                text_value(e->payload.empty() ? "null" : e->payload));
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&args));
    // Nothing comes back: the page asks for the next event, naming this one once it took it,
    // and a value answered here would need a script engine of this process's own.
    webkit_web_view_call_async_javascript_function(m_view, receive_event, -1, values, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(values);
}

}  // namespace qo_platform_linux
