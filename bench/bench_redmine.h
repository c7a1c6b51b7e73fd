// SPDX-License-Identifier: MIT
// The seeded test Redmine of a benchmark: the one $QO_REDMINE_ENV names, or one started with the
// project's script. Needs QO_SOURCE_DIR.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace qo_bench {

/// The KEY=VALUE lines of a server.env file; `#` lines are comments.
inline std::map<std::string, std::string> read_env(const std::filesystem::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

struct TestServer {
    std::filesystem::path env_file;
    std::map<std::string, std::string> values;  ///< of env_file
    std::filesystem::path started_state;        ///< set when this program started the server
};

/// The server $QO_REDMINE_ENV names; else one started in `state` with `bulk` extra tickets
/// (the program ends when that fails).
inline TestServer test_server(std::size_t bulk, const std::filesystem::path& state) {
    TestServer out;
    if (const char* given = std::getenv("QO_REDMINE_ENV"); given && *given) {
        out.env_file = given;
    } else {
        out.started_state = state;
        const std::string cmd =
            fmt::format("REDMINE_SEED_BULK={} '{}/scripts/redmine-test-server' start '{}' >&2",
                        bulk, QO_SOURCE_DIR, state.string());
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "starting the test server failed\n");
            std::exit(1);
        }
        out.env_file = state / "server.env";
    }
    out.values = read_env(out.env_file);
    return out;
}

/// Stops the server when this program started it.
inline void stop_test_server(const TestServer& s) {
    if (s.started_state.empty()) return;
    const std::string cmd = fmt::format("'{}/scripts/redmine-test-server' stop '{}' >&2",
                                        QO_SOURCE_DIR, s.started_state.string());
    (void)std::system(cmd.c_str());
}

}  // namespace qo_bench
