// SPDX-License-Identifier: MIT
// The program started headless with its loopback bridge, driven over HTTP.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace qo_test {

/// One answer of the bridge.
struct BridgeAnswer {
    int status = 0;  ///< 0 when no answer came
    std::string body;
};

/// A loopback address where nothing listens: the public-holiday service of every headless
/// test, so that no test goes out to the real one.
inline constexpr const char* k_dead_service = "http://127.0.0.1:9/";

/// `korvatix-ridi --headless --bridge 127.0.0.1:0 --holiday-service <holidays>` with its XDG
/// folders in a fresh temporary folder, which `prepare` may fill first. Stopped with SIGTERM
/// when the object goes.
class HeadlessApp {
public:
    explicit HeadlessApp(
        std::string holidays = k_dead_service,
        const std::function<void(const std::filesystem::path& home)>& prepare = {});
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    bool started() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    const std::string& token() const { return m_token; }
    const std::filesystem::path& home() const { return m_dir.path(); }

    /// POST /invoke/<name> with the token and a JSON body.
    BridgeAnswer invoke(const std::string& name, const std::string& args = "{}") const;
    /// Sends SIGTERM and waits; the exit code, or none when it did not end in time.
    std::optional<int> stop(std::chrono::seconds wait = std::chrono::seconds(20));
    /// Waits for the program to end by itself; the exit code, or none when it did not end in time.
    std::optional<int> wait_exit(std::chrono::seconds wait);

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_token;
    std::jthread m_drain;  // reads the program's output to its end
};

/// How one run of the program ended: its exit code (none when it was still running at the
/// deadline and had to be killed) and what it wrote to stdout and stderr.
struct ProgramEnd {
    std::optional<int> code;
    std::string output;
};

/// Runs `korvatix-ridi` with `args` in a fresh home folder without a desktop and waits up to
/// `wait` for its end.
ProgramEnd run_program(const std::vector<std::string>& args,
                       std::chrono::seconds wait = std::chrono::seconds(20));

}  // namespace qo_test
