// SPDX-License-Identifier: MIT
// Answering the requests of the page's schemes; included inside platform/linux and by the
// window's tests.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace qo_platform_linux {

/// Answers a request of one of the view's schemes with `body` of type `mime` and `headers`.
void finish_request(WebKitURISchemeRequest* request, std::string body, const char* mime,
                    std::initializer_list<std::pair<const char*, const char*>> headers);

/// Answers a request with what `stream` gives, `size` bytes (-1: as many as it gives); the
/// engine reads the stream as the page takes it.
void finish_request(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                    const char* mime,
                    std::initializer_list<std::pair<const char*, const char*>> headers);

/// Fails a request with the GIO error `code` and `why`.
void fail_request(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& why);

/// The body of a channel request: the page's text, held in memory by the engine.
std::string request_body(WebKitURISchemeRequest* request);

/// Answers a channel request with `text`, for the page's origin only.
void answer_request(WebKitURISchemeRequest* request, std::string text);

/// Refuses a channel request, saying `why`.
void refuse_request(WebKitURISchemeRequest* request, const char* why);

/// The request comes from a document of the page's origin.
bool from_page_origin(WebKitURISchemeRequest* request);

/// The URI is one of the page's own.
bool is_app_uri(const char* uri);

/// A reference to a request, held until its answer.
using HeldRequest = std::shared_ptr<WebKitURISchemeRequest>;

HeldRequest hold_request(WebKitURISchemeRequest* request);

}  // namespace qo_platform_linux
