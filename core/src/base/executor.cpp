// SPDX-License-Identifier: MIT
#include "qo_core/base/executor.h"

#include <exception>

namespace qo_core {

// Runs posted tasks on a fixed set of worker threads that share one queue guarded by one mutex. A
// worker takes the oldest task under the lock and runs it outside, so tasks can post more work.
// Shutdown wakes the workers and joins them.
Executor::Executor(std::size_t threads, FailureHook on_failure)
    : m_on_failure(std::move(on_failure)) {
    if (threads == 0) threads = 1;
    m_workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) m_workers.emplace_back([this] { work(); });
}

Executor::~Executor() {
    shutdown();
}

void Executor::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_queue.push_back(std::move(task));
    }
    m_cv.notify_one();
}

void Executor::shutdown() {
    // Outlives the locked block, so the dropped tasks are destroyed without the mutex held and
    // their destructors may call back into the executor.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_workers.empty()) return;
        m_stopping = true;
        // Queued work is not started on the way out: a quitting program answers no one.
        dropped.swap(m_queue);
    }
    m_cv.notify_all();
    for (auto& t : m_workers) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
    m_workers.clear();
}

bool Executor::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void Executor::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Checked before the queue, so a worker leaves even while tasks wait.
            if (m_stopping) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            if (m_on_failure) m_on_failure(e.what());
        } catch (...) {
            if (m_on_failure) m_on_failure("unknown exception");
        }
    }
}

}  // namespace qo_core
