// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// Opens links and files with the user's default applications.
class Opener {
public:
    virtual ~Opener() = default;

    Status open_url(const std::string& url) { return open_url_impl(url); }
    Status open_path(const std::filesystem::path& path) { return open_path_impl(path); }
    /// Shows the file selected in its folder.
    Status show_in_folder(const std::filesystem::path& path) { return show_in_folder_impl(path); }

protected:
    virtual Status open_url_impl(const std::string& url) = 0;
    virtual Status open_path_impl(const std::filesystem::path& path) = 0;
    virtual Status show_in_folder_impl(const std::filesystem::path& path) = 0;
};

}  // namespace qo_platform
