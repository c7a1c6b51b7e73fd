// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// Start at login: entries named by a program name, each starting one executable.
class Autostart {
public:
    virtual ~Autostart() = default;

    /// Makes the system start `executable` (no arguments) at login under `name`.
    Status enable(const std::string& name, const std::filesystem::path& executable) {
        return enable_impl(name, executable);
    }
    /// Removes the entry of `name`; an absent entry is a failure with its own text.
    Status disable(const std::string& name) { return disable_impl(name); }
    bool is_enabled(const std::string& name) const { return is_enabled_impl(name); }

protected:
    virtual Status enable_impl(const std::string& name,
                               const std::filesystem::path& executable) = 0;
    virtual Status disable_impl(const std::string& name) = 0;
    virtual bool is_enabled_impl(const std::string& name) const = 0;
};

}  // namespace qo_platform
