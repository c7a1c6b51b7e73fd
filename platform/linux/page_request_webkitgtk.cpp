// SPDX-License-Identifier: MIT
// Answers to the requests of the page's schemes: the embedded files and the command channel.
#include "qo_platform_linux/page_request_webkitgtk.h"

#include <libsoup/soup.h>

#include <array>
#include <string_view>

#include "qo_platform_linux/web_view_setup.h"

namespace qo_platform_linux {

// Answers WebKit's scheme requests and reads what they carry. The string form of finish_request
// wraps its bytes in a stream and hands on to the stream form, which builds the response;
// answer_request sends JSON that way, while refuse_request reports its error through fail_request.
// hold_request keeps a request alive for an answer given after the scheme callback has returned.
bool is_app_uri(const char* uri) {
    return uri && g_str_has_prefix(uri, page_origin);
}

void finish_request(WebKitURISchemeRequest* request, std::string body, const char* mime,
                    std::initializer_list<std::pair<const char*, const char*>> headers) {
    // WebKit may read the stream after this function returns, so the text moves to the heap
    // without a copy of its bytes. The GBytes owns it and deletes it with its last reference.
    auto* held = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        held->data(), held->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, held);
    const auto size = gint64(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes.
    g_bytes_unref(bytes);
    finish_request(request, stream, size, mime, headers);
    g_object_unref(stream);
}

void finish_request(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                    const char* mime,
                    std::initializer_list<std::pair<const char*, const char*>> headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, mime);
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(list, name, value);
    webkit_uri_scheme_response_set_http_headers(response, list);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, why.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

std::string request_body(WebKitURISchemeRequest* request) {
    std::string out;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return out;
    std::array<char, 16384> chunk{};
    // Each read may return less than a full chunk, so the loop goes on until 0, the end, or a
    // negative count, a failure; both return the bytes gathered so far. A body of 40000 bytes
    // needs at least three reads.
    for (;;) {
        const gssize n = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr);
        if (n <= 0) break;
        out.append(chunk.data(), std::size_t(n));
    }
    g_object_unref(body);
    return out;
}

// The page and the command channel have different schemes, so the page's calls are cross-origin,
// and the engine would withhold the answer from the script without the allowed origin. The
// no-store header keeps answers out of the cache.
void answer_request(WebKitURISchemeRequest* request, std::string text) {
    finish_request(request, std::move(text), "application/json",
                   {{"Content-Type", "application/json; charset=utf-8"},
                    {"Access-Control-Allow-Origin", page_request_origin},
                    {"Cache-Control", "no-store"}});
}

void refuse_request(WebKitURISchemeRequest* request, const char* why) {
    fail_request(request, G_IO_ERROR_PERMISSION_DENIED, why);
}

bool from_page_origin(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* from = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // An exact comparison with the form that has no trailing slash, as an Origin header carries
    // none. A request without the header does not pass.
    return from && std::string_view(from) == page_request_origin;
}

HeldRequest hold_request(WebKitURISchemeRequest* request) {
    return HeldRequest(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
}

}  // namespace qo_platform_linux
