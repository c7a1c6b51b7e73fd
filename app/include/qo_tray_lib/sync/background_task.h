// SPDX-License-Identifier: MIT
// A loop of the application on a thread of its own, stopped by its owner without waiting for
// a server that does not answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qo_tray_lib::sync {

/// Runs `body` on its own thread from construction; `body` goes on while `keep_going` answers
/// true. An exception ending it is logged under `log_target` as "{what} ended: …". Destruction
/// asks the body to stop, calls `wake` and waits a few seconds for it to end; a body still busy
/// then (a request waiting for its server) is left to end with the process.
class BackgroundTask {
public:
    using Body = std::function<void(const std::function<bool()>& keep_going)>;

    BackgroundTask(std::string log_target, std::string what, Body body, std::function<void()> wake);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

private:
    /// What the thread and its owner share; it outlives an owner that stopped waiting.
    struct Control {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
    };
    std::shared_ptr<Control> m_control = std::make_shared<Control>();
    std::function<void()> m_wake;
    std::thread m_thread;
};

}  // namespace qo_tray_lib::sync
