// SPDX-License-Identifier: MIT
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace qo_core::url_parts {

/// Frees a handle of libcurl's URL API.
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
/// An address held by libcurl's URL API; null when there is none.
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

/// The text read as a whole address with curl_url_set's `flags`; null when it is none.
UrlHandle parse(const char* text, unsigned flags = 0);
/// `reference` read against `base` as a link on the page at `base` is: a copy of `base` with
/// the reference set into it; null when it is no address.
UrlHandle join(CURLU* base, const char* reference, unsigned flags = 0);
/// One part of the address with curl_url_get's `flags`; none when the address has no such part.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0);

}  // namespace qo_core::url_parts
