// SPDX-License-Identifier: MIT
#include "qo_core/base/url_parts.h"

namespace qo_core::url_parts {

// Wraps the libcurl URL API so that a failure in any step comes back as a null handle or nullopt.
UrlHandle parse(const char* text, unsigned flags) {
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text, flags) != CURLUE_OK) return nullptr;
    return u;
}

UrlHandle join(CURLU* base, const char* reference, unsigned flags) {
    // Works on a copy, so base stays unchanged; libcurl resolves a relative reference against the
    // URL the copy already holds.
    UrlHandle u(curl_url_dup(base));
    if (!u || curl_url_set(u.get(), CURLUPART_URL, reference, flags) != CURLUE_OK) return nullptr;
    return u;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string text(out);
    // The string belongs to libcurl's allocator, so it is copied first.
    curl_free(out);
    return text;
}

}  // namespace qo_core::url_parts
