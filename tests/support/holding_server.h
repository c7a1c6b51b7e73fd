// SPDX-License-Identifier: MIT
// A loopback HTTP server whose answers a test can hold back (for the app and integration
// tests, which link cpp-httplib).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qo_test {

/// A server on 127.0.0.1 at a free port, on threads of its own. `answer` replies to every GET
/// but those `hold` picks: these get no reply (then a 503) until `release` or the server's end,
/// far longer than any request of the client may take.
class HoldingServer {
public:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Hold = std::function<bool(const httplib::Request&)>;

    explicit HoldingServer(
        Answer answer, Hold hold = [](const httplib::Request&) { return true; })
        : m_answer(std::move(answer)), m_hold(std::move(hold)) {
        // The pool's threads are all there once the constructor returns, so that a test can
        // count the threads of its own.
        m_server.new_task_queue = [this] {
            auto* pool = new httplib::ThreadPool(16);
            std::lock_guard lock(m_mutex);
            m_pooled = true;
            m_cv.notify_all();
            return pool;
        };
        m_server.Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_pooled; });
    }
    ~HoldingServer() {
        release();
        m_server.stop();
        m_thread.join();
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    /// Waits until `n` requests have been held; false when they did not come within a minute.
    bool wait_held(int n) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::minutes(1), [&] { return m_held >= n; });
    }
    int held() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    /// The requests that came, held or not.
    int requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    /// Lets every held request have its 503, and those to come at once.
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(m_mutex);
            ++m_requests;
            if (m_hold(req)) {
                ++m_held;
                m_cv.notify_all();
                m_cv.wait_for(lock, std::chrono::minutes(10), [this] { return m_released; });
                res.status = 503;
                return;
            }
        }
        m_answer(req, res);
    }

    Answer m_answer;
    Hold m_hold;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_held = 0;
    int m_requests = 0;
    bool m_released = false;
    bool m_pooled = false;
};

}  // namespace qo_test
