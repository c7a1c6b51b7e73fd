// SPDX-License-Identifier: MIT
// The program started headless with its loopback bridge, driven over HTTP.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qo_test {

/// One answer of the bridge.
struct BridgeAnswer {
    int status = 0;  ///< 0 when no answer came
    std::string body;
};

/// `korvatix-ridi --headless --bridge 127.0.0.1:0` with its XDG folders in a fresh temporary
/// folder. Stopped with SIGTERM when the object goes.
class HeadlessApp {
public:
    HeadlessApp();
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    bool started() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    const std::string& token() const { return m_token; }
    const std::filesystem::path& home() const { return m_dir.path(); }

    /// POST /invoke/<name> with the token and a JSON body.
    BridgeAnswer invoke(const std::string& name, const std::string& args = "{}") const;
    /// Sends SIGTERM and waits; the exit code, or none when it did not end in time.
    std::optional<int> stop(std::chrono::seconds wait = std::chrono::seconds(20));

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    std::string m_token;
};

}  // namespace qo_test
