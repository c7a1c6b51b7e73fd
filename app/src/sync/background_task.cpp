// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/background_task.h"

#include <chrono>
#include <exception>

#include "qo_tray_lib/base/log.h"

namespace qo_tray_lib::sync {

BackgroundTask::BackgroundTask(std::string log_target, std::string what, Body body,
                               std::function<void()> wake)
    : m_wake(std::move(wake)) {
    m_thread = std::thread([log_target = std::move(log_target), what = std::move(what),
                            body = std::move(body), control = m_control] {
        try {
            body([&control] { return !control->stop.load(); });
        } catch (const std::exception& e) {
            log::warn(log_target, "{} ended: {}", what, e.what());
        }
        std::lock_guard lock(control->mutex);
        control->done = true;
        control->done_cv.notify_all();
    });
}

BackgroundTask::~BackgroundTask() {
    m_control->stop = true;
    if (m_wake) m_wake();
    std::unique_lock lock(m_control->mutex);
    const bool ended = m_control->done_cv.wait_for(lock, std::chrono::seconds(3),
                                                   [this] { return m_control->done; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

}  // namespace qo_tray_lib::sync
