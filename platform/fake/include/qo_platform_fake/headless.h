// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qo_platform/dispatch.h"
#include "qo_platform/secret_store.h"
#include "qo_platform/web_host.h"
#include "qo_platform_fake/fake_platform.h"

namespace qo_platform_fake {

/// A desktop without a display: the thread that calls `run` is the desktop thread, which runs
/// the queued work, and delayed work once it falls due, one piece at a time until `exit`. The
/// window `main` is a fake one; events go to the sink that the owner sets.
class HeadlessWebHost : public qo_platform::WebHost {
public:
    HeadlessWebHost();

    /// Where emitted events go (set before `run`).
    std::function<void(std::string_view event, const std::string& payload)> event_sink;

    /// Runs an application command the way the page's calls arrive: on the desktop thread.
    /// False when the host has no command handler.
    bool invoke(std::string name, std::string args_json, qo_platform::CommandReply reply);

    /// The road onto the desktop thread.
    qo_platform::Dispatcher& dispatcher() { return *m_dispatcher; }

protected:
    int run_impl(const qo_platform::HostConfig& config,
                 std::function<qo_platform::Status()> on_ready,
                 std::function<void()> on_second_instance) override;
    void exit_impl(int code) override;
    qo_platform::Window* window_impl(std::string_view label) override {
        return label == "main" ? &m_window : nullptr;
    }
    void set_command_handler_impl(qo_platform::CommandHandler h) override {
        m_handler = std::move(h);
    }
    void set_shell_gate_impl(qo_platform::ShellCommandGate) override {}
    void emit_impl(std::string_view event, std::string payload_json) override {
        if (event_sink) event_sink(event, payload_json);
    }

private:
    class LoopDispatcher;
    friend class LoopDispatcher;
    void post(std::function<void()> fn);
    void post_at(std::chrono::steady_clock::time_point due, std::function<void()> fn);
    /// Waits for the next piece of work; the exit code instead once the host is to end.
    std::optional<int> next_work(std::function<void()>& fn);

    FakeWindow m_window;
    qo_platform::CommandHandler m_handler;
    std::unique_ptr<qo_platform::Dispatcher> m_dispatcher;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    // Delayed work by the time it falls due; what has not come due when the host goes is
    // dropped with it.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_delayed;
    std::optional<int> m_exit;
    std::thread::id m_loop_thread;
};

/// Credentials kept in one JSON file readable by its owner only. For the headless test host:
/// it keeps the secret in the clear, so nothing but a test run may use it.
class FileCredentialStore final : public qo_platform::CredentialStore {
public:
    explicit FileCredentialStore(std::filesystem::path file);

protected:
    qo_core::Result<qo_platform::Credential, qo_platform::CredentialError> read_impl(
        std::string_view target) override;
    qo_core::Status<qo_platform::CredentialError> write_impl(
        std::string_view target, std::string_view user,
        const qo_platform::Credential& credential) override;

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
};

}  // namespace qo_platform_fake
