// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// Marks a downloaded file with the address it came from.
class ZoneMarker {
public:
    virtual ~ZoneMarker() = default;

    Status mark(const std::filesystem::path& file, const std::string& origin_url) {
        return mark_impl(file, origin_url);
    }

protected:
    virtual Status mark_impl(const std::filesystem::path& file, const std::string& origin_url) = 0;
};

}  // namespace qo_platform
