// SPDX-License-Identifier: MIT
// Measurement only: the desktop benchmark's own parts that need the toolkit.
#pragma once

#include <filesystem>
#include <functional>

namespace qo_platform_linux {

/// A bare web view in a window made as the popover's, with the page's web context and
/// settings, showing an empty page: shown once, hidden a second later, then idle until the
/// process is ended. Writes "hidden" to `report` once hidden. Answers the exit status.
int run_bare_web_view(const std::filesystem::path& report);

/// Calls `mapped` on the toolkit's thread whenever one of this process's top-level windows is
/// mapped on the display. Call before the main loop runs.
void on_window_mapped(std::function<void()> mapped);

}  // namespace qo_platform_linux
