// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qo_core {

/// A fixed pool of worker threads that runs commands and short tasks. A task that throws is
/// reported to the failure hook and the pool goes on.
class Executor {
public:
    using Task = std::function<void()>;
    using FailureHook = std::function<void(const std::string& what)>;

    explicit Executor(std::size_t threads, FailureHook on_failure = {});
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    /// Queues a task; tasks posted after shutdown are dropped.
    void post(Task task);
    /// Drops the tasks still queued, lets the running ones finish and joins the workers.
    void shutdown();
    /// True once shutdown began.
    bool stopping() const;

private:
    void work();

    FailureHook m_on_failure;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Task> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace qo_core
