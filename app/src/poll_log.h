// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace qo_tray_lib::poll::log {

/// A warning under a log target, through that target's logger when one is registered.
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    auto logger = spdlog::get(std::string(target));
    if (!logger) logger = spdlog::default_logger();
    logger->warn("[{}] {}", target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace qo_tray_lib::poll::log
