// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/background_task.h"

#include <exception>

#include "qo_tray_lib/base/log.h"

namespace qo_tray_lib::sync {

// Runs a body on its own thread and, on destruction, cancels the stop token, calls the optional
// wake and joins, so that the body has returned before the object is gone.
BackgroundTask::BackgroundTask(std::string log_target, std::string what, Body body,
                               std::function<void()> wake)
    : m_wake(std::move(wake)) {
    m_thread = std::thread(
        [this, log_target = std::move(log_target), what = std::move(what), body = std::move(body)] {
            const qo_core::http_transport::CancelScope scope(m_stop);
            try {
                body([this] { return !m_stop->cancelled(); });
            } catch (const std::exception& e) {
                log::warn(log_target, "{} ended: {}", what, e.what());
            }
        });
}

BackgroundTask::~BackgroundTask() {
    m_stop->cancel();
    // Cancelling comes first, so a body woken here already gets false from its check.
    if (m_wake) m_wake();
    m_thread.join();
}

}  // namespace qo_tray_lib::sync
