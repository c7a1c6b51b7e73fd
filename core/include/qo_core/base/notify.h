// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qo_core {

/// A wake-up for one waiting loop that keeps one stored permit: a wake-up given while the loop
/// is busy ends its next wait at once, and several such wake-ups count as one.
class Notify {
public:
    /// Stores the permit and wakes a waiter.
    void notify_one() {
        {
            std::lock_guard lock(m_mutex);
            m_permit = true;
        }
        m_cv.notify_one();
    }

    /// Takes the permit when it is there, without waiting.
    bool try_take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_permit, false);
    }

    /// Waits until the permit is there or the steady-clock deadline passes; true (and the
    /// permit taken) when woken.
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_until(lock, deadline, [&] { return m_permit; });
        return std::exchange(m_permit, false);
    }

    /// Waits until the permit is there or the deadline passes, leaving it stored; true when
    /// it is there.
    bool wait_pending_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_until(lock, deadline, [&] { return m_permit; });
    }

    /// Looks without taking.
    bool pending() const {
        std::lock_guard lock(m_mutex);
        return m_permit;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_permit = false;
};

}  // namespace qo_core
