// SPDX-License-Identifier: MIT
// An HTTP server of a test, bound already, served on a thread of its own.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace qo_test {

/// Serves `server` on a new thread, returned once the server accepts or its listen has ended
/// (an unbound server). A stop before the listen began would be lost, and the join after it
/// would wait for ever.
inline std::thread serve_bound(httplib::Server& server) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread serving([&server, ended] {
        server.listen_after_bind();
        ended->store(true);
    });
    while (!server.is_running() && !ended->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return serving;
}

}  // namespace qo_test
