// SPDX-License-Identifier: MIT
// Measurement only: the desktop benchmark's own parts that need the toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qo_platform_linux {

/// A bare web view in a window made as the popover's, with the page's web context and
/// settings, showing an empty page: shown once, hidden a second later, then idle until the
/// process is ended. Writes "hidden" to `report` once hidden. Answers the exit status.
int run_bare_web_view(const std::filesystem::path& report);

/// A StatusNotifierWatcher of our own on the session bus at `bus_address`, served from a
/// thread of its own: it takes the first item that registers and can click it.
class TrayWatcher {
public:
    explicit TrayWatcher(const std::string& bus_address);
    ~TrayWatcher();
    TrayWatcher(const TrayWatcher&) = delete;
    TrayWatcher& operator=(const TrayWatcher&) = delete;

    /// Why the watcher could not start; none when it owns its name.
    std::optional<std::string> failure() const;
    /// CLOCK_MONOTONIC nanoseconds when the first item registered; none before.
    std::optional<std::int64_t> registered_ns() const;
    /// Calls the item's Activate at the physical point; answers CLOCK_MONOTONIC nanoseconds
    /// just before the call, none without an item or when the call failed.
    std::optional<std::int64_t> activate(int x, int y);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace qo_platform_linux
