// SPDX-License-Identifier: MIT
#include "support/headless_app.h"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qo_test {
namespace {

// In the child: the program with `args`, its folders under `home`, no desktop, stdout (and
// stderr too when `both`) into the pipe `out`.
[[noreturn]] void exec_program(const std::filesystem::path& home, const int out[2], bool both,
                               const std::vector<std::string>& args) {
    dup2(out[1], STDOUT_FILENO);
    if (both) dup2(out[1], STDERR_FILENO);
    // The write end lives on as the standard stream duplicated above. The two original descriptors
    // would otherwise stay open across the exec.
    close(out[0]);
    close(out[1]);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string exe = std::string(QO_BINARY_DIR) + "/app/korvatix-ridi";
    // execv wants non-const pointers but leaves the strings alone. They point into `exe` and
    // `args`, which must outlive the call, and the list has to end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which must not run or be flushed twice.
    _exit(127);
}

std::optional<int> exit_code(int status) {
    // Death by a signal is folded into the shell's convention: SIGTERM, number 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

HeadlessApp::HeadlessApp(std::string holidays,
                         const std::function<void(const std::filesystem::path& home)>& prepare) {
    // Has to run before the fork, so that the program finds the prepared files when it starts.
    if (prepare) prepare(m_dir.path());
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0)
        exec_program(m_dir.path(), out, false,
                     {"--headless", "--bridge", "127.0.0.1:0", "--holiday-service", holidays});
    // While the parent kept its own write end open, reading would never reach end of file, and
    // neither the loop below nor the drain would end with the program.
    close(out[1]);
    // Read lines until the bridge line; log lines come before it.
    FILE* f = fdopen(out[0], "r");
    char line[1024];
    while (f && std::fgets(line, sizeof line, f)) {
        unsigned port = 0;
        char token[129] = {};
        // Both fields must match before the port is taken. The width 128 leaves room for the
        // closing zero in `token`. If the output ends without such a line, the port stays 0 and
        // started() is false.
        if (std::sscanf(line, "bridge http://127.0.0.1:%u/ token %128s", &port, token) == 2) {
            m_port = static_cast<std::uint16_t>(port);
            m_token = token;
            break;
        }
    }
    // Keep draining the program's output so that it never blocks on a full pipe.
    if (f)
        m_drain = std::jthread([f] {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, f)) {
            }
            std::fclose(f);
        });
}

HeadlessApp::~HeadlessApp() {
    if (m_pid > 0) {
        // Tests whether a code came back, not its value: an exit code of 0 counts as stopped.
        // Without one the program outlived the default wait of stop(), and `m_pid` still names it.
        if (!stop()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The program's end closes its output, which ends the drain.
    if (m_drain.joinable()) m_drain.join();
}

BridgeAnswer HeadlessApp::invoke(const std::string& name, const std::string& args) const {
    httplib::Client c("127.0.0.1", m_port);
    c.set_read_timeout(60, 0);
    auto r = c.Post("/invoke/" + name, {{"X-Bridge-Token", m_token}}, args, "application/json");
    // No HTTP answer, for example a refused connection or a timeout, becomes status 0 with an
    // empty body.
    if (!r) return {};
    return {r->status, r->body};
}

std::optional<int> HeadlessApp::stop(std::chrono::seconds wait) {
    if (m_pid <= 0) return std::nullopt;
    kill(m_pid, SIGTERM);
    return wait_exit(wait);
}

std::optional<int> HeadlessApp::wait_exit(std::chrono::seconds wait) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the pid may be given to another process. Forgetting it keeps later
            // calls and the destructor from signalling a stranger; they return none or do nothing.
            m_pid = -1;
            return exit_code(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // `m_pid` is kept on a timeout, so the caller can wait again and the destructor can still end
    // the program.
    return std::nullopt;
}

ProgramEnd run_program(const std::vector<std::string>& args, std::chrono::seconds wait) {
    TempDir home;
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) exec_program(home.path(), out, true, args);
    close(out[1]);
    ProgramEnd end;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The time left is worked out anew for each poll, so a program that keeps writing cannot
        // push the deadline back.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        const auto n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        end.output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // SIGKILL is taken as the deadline's doing and leaves the code empty. Other signals still give
    // a code, which keeps a crash apart from a timeout.
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) end.code = exit_code(status);
    return end;
}

}  // namespace qo_test
