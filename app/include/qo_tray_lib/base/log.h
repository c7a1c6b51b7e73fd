// SPDX-License-Identifier: MIT
// The base, which every area uses: the log, the built-in definition, command arguments and
// results. May use the core library and the platform interfaces only.
#pragma once

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qo_tray_lib::log {

/// The largest log file; a write that would pass it starts the file anew.
inline constexpr std::uint64_t max_log_bytes = 1'000'000;

/// A file sink that keeps one file of at most `limit` bytes: a file at or above the limit when
/// opened, or one that a write would take past it, is deleted and started empty.
class SizeLimitedFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    SizeLimitedFileSink(std::filesystem::path path, std::uint64_t limit);
    ~SizeLimitedFileSink() override;
    bool is_open() const { return m_file != nullptr; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void start_anew();

    std::filesystem::path m_path;
    std::uint64_t m_limit;
    std::uint64_t m_size = 0;
    std::FILE* m_file = nullptr;
};

/// Formats every record as "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", in UTC.
std::unique_ptr<spdlog::formatter> make_formatter();

/// Sends INFO and above of every target to standard output and, when `file` is given, to the
/// size-limited log file (its folder created when missing). Answers the file error, if any.
std::string init(const std::optional<std::filesystem::path>& file);

/// The logger of a target ("qo_tray_lib::app"), made on first use with the shared sinks.
std::shared_ptr<spdlog::logger> get(std::string_view target);

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    get(target)->info(fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    get(target)->warn(fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    get(target)->error(fmt::format(f, std::forward<A>(a)...));
}

}  // namespace qo_tray_lib::log
