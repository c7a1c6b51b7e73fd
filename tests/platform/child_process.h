// SPDX-License-Identifier: MIT
// Child processes for the desktop tests: a virtual display, a private session bus, a keyring.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qo_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A child process with its own environment; ended with SIGTERM (then SIGKILL) when dropped.
/// Its output goes to `output`, and its descriptor 3, when `fd3` is given, writes to that file.
class Child {
public:
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const fs::path& output, const fs::path& fd3 = {}) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
        }
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envs) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (!fd3.empty())
            posix_spawn_file_actions_addopen(&fa, 3, fd3.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (posix_spawnp(&m_pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    Child(const Child&) = delete;
    ~Child() { stop(); }

    pid_t pid() const { return m_pid; }
    bool running() {
        if (m_pid <= 0) return false;
        int st = 0;
        pid_t r = waitpid(m_pid, &st, WNOHANG);
        if (r == 0) return true;
        m_status = st;
        m_pid = -1;
        return false;
    }
    /// Waits for the exit; the exit code, or none on time-out.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    void stop() {
        if (!running()) return;
        kill(m_pid, SIGTERM);
        if (!wait(5s)) {
            kill(m_pid, SIGKILL);
            (void)wait(5s);
        }
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

/// `f` true within `limit`, asked every `every`.
template <class F>
bool eventually(std::chrono::milliseconds limit, F f,
                std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(every);
    }
    return f();
}

}  // namespace qo_test
