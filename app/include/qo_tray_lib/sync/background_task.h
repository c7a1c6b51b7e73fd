// SPDX-License-Identifier: MIT
// A loop of the application on a thread of its own, stopped by its owner without waiting for
// a server that does not answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qo_core/redmine/http_transport.h"

namespace qo_tray_lib::sync {

/// Runs `body` on its own thread from construction; `body` goes on while `keep_going` answers
/// true. An exception ending it is logged under `log_target` as "{what} ended: …". Destruction
/// asks the body to stop, cancels the curl transfers the thread and the threads it started for
/// its requests have in progress (later ones fail at once), calls `wake` and joins the thread.
class BackgroundTask {
public:
    using Body = std::function<void(const std::function<bool()>& keep_going)>;

    BackgroundTask(std::string log_target, std::string what, Body body, std::function<void()> wake);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

private:
    std::shared_ptr<qo_core::http_transport::CancelToken> m_stop =
        std::make_shared<qo_core::http_transport::CancelToken>();
    std::function<void()> m_wake;
    std::thread m_thread;
};

}  // namespace qo_tray_lib::sync
