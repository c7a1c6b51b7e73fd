// SPDX-License-Identifier: MIT
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace qo_core::detail {

/// The logger of a log target such as "qo_core::outbox", sharing the default logger's sinks.
inline std::shared_ptr<spdlog::logger> log_target(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = spdlog::default_logger()->clone(name);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        if (auto existing = spdlog::get(name)) return existing;
    }
    return logger;
}

}  // namespace qo_core::detail
