// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME and the default.
std::optional<fs::path> base(const char* var, const char* fallback) {
    // A relative value is passed over, not reported: XDG_CACHE_HOME=cache falls through to HOME as
    // if it were unset.
    if (const char* v = std::getenv(var); v && v[0] == '/') return fs::path(v);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / fallback;
    // With neither variable usable no folder is made up, so the caller has to handle none.
    return std::nullopt;
}

class XdgPaths : public qo_platform::Paths {
protected:
    std::optional<fs::path> data_home_impl() const override {
        // With the variable unset and HOME=/home/u this gives /home/u/.local/share; the folder is
        // not created or looked for.
        return base("XDG_DATA_HOME", ".local/share");
    }
    std::optional<fs::path> cache_home_impl() const override {
        return base("XDG_CACHE_HOME", ".cache");
    }
    std::optional<fs::path> state_home_impl() const override {
        return base("XDG_STATE_HOME", ".local/state");
    }
    std::optional<fs::path> executable_impl() const override {
        std::error_code ec;
        // The kernel keeps this link pointing at the running program, so neither argv nor PATH is
        // needed. The error_code overload turns a failed read into none instead of an exception.
        auto p = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return p;
    }
};

}  // namespace

std::unique_ptr<qo_platform::Paths> make_xdg_paths() {
    return std::make_unique<XdgPaths>();
}

}  // namespace qo_platform_linux
