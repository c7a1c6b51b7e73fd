// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// Desktop notifications. Title and body are plain text; the backing escapes them.
class Notifier {
public:
    virtual ~Notifier() = default;

    Status show(const std::string& title, const std::string& body) {
        return show_impl(title, body);
    }

protected:
    virtual Status show_impl(const std::string& title, const std::string& body) = 0;
};

}  // namespace qo_platform
