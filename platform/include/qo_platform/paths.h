// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>

namespace qo_platform {

/// The user's base folders; none when one can't be resolved.
class Paths {
public:
    virtual ~Paths() = default;

    /// Holds the shared folder and the application folder.
    std::optional<std::filesystem::path> data_home() const { return data_home_impl(); }
    std::optional<std::filesystem::path> cache_home() const { return cache_home_impl(); }
    /// Holds the log folder.
    std::optional<std::filesystem::path> state_home() const { return state_home_impl(); }
    /// The running program's executable.
    std::optional<std::filesystem::path> executable() const { return executable_impl(); }

protected:
    virtual std::optional<std::filesystem::path> data_home_impl() const = 0;
    virtual std::optional<std::filesystem::path> cache_home_impl() const = 0;
    virtual std::optional<std::filesystem::path> state_home_impl() const = 0;
    virtual std::optional<std::filesystem::path> executable_impl() const = 0;
};

}  // namespace qo_platform
