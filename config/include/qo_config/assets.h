// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qo_config {

/// One file of the page, Brotli-compressed at build time.
struct EmbeddedAsset {
    std::string_view path;  ///< "/index.html"
    std::string_view mime;
    const unsigned char* data;
    std::size_t size;      ///< stored bytes
    std::size_t raw_size;  ///< bytes when decompressed
};

/// The page's files, sorted by path in ascending byte order.
std::span<const EmbeddedAsset> embedded_assets();
/// The SHA-256 hash of every script file, each as "'sha256-…'", sorted.
std::span<const std::string_view> script_hashes();

}  // namespace qo_config
