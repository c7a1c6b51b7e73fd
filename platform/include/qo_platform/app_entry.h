// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "qo_platform/status.h"
#include "qo_platform/tray_host.h"

namespace qo_platform {

/// What the desktop knows the application by: its name, the program it starts and its icon.
struct AppEntrySpec {
    std::string id;  ///< the single-instance identifier, which notifications name
    std::string name;
    std::filesystem::path executable;
    RgbaImage icon;
};

/// The application's entry in the user's list of applications, so that notifications and
/// launchers can show its name and icon.
class AppEntry {
public:
    virtual ~AppEntry() = default;

    /// Creates or replaces the entry and its icon.
    Status install(const AppEntrySpec& spec) { return install_impl(spec); }

protected:
    virtual Status install_impl(const AppEntrySpec& spec) = 0;
};

}  // namespace qo_platform
