// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// The desktop clipboard; safe to call from any thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    Status set_text(const std::string& text) { return set_text_impl(text); }

protected:
    virtual Status set_text_impl(const std::string& text) = 0;
};

}  // namespace qo_platform
