// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qo_core/redmine/http_transport.h"

namespace qo_test {

/// A transport that answers from a table of URLs (or a handler) and records every request.
/// It honours the request's body limit like the real one; unknown URLs answer 404.
class FakeTransport final : public qo_core::http_transport::HttpTransport {
public:
    using Request = qo_core::http_transport::Request;
    using Response = qo_core::http_transport::Response;
    using Result = qo_core::http_transport::TransportResult;
    using Handler = std::function<Result(const Request&)>;

    void reply(std::string url, std::uint16_t status, std::string body,
               std::vector<qo_core::http_transport::Header> headers = {}) {
        std::lock_guard lock(m_mutex);
        // A second reply for the same URL replaces the first.
        m_replies[std::move(url)] = Response{status, std::move(headers), std::move(body)};
    }
    void handler(Handler h) {
        std::lock_guard lock(m_mutex);
        // While a handler is set, the table of replies is not consulted at all; setting an empty
        // handler brings the table back into use.
        m_handler = std::move(h);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.url);
        return out;
    }
    int max_in_flight() const { return m_max_in_flight.load(); }

protected:
    Result send_impl(const Request& request) override {
        int now = ++m_in_flight;
        int seen = m_max_in_flight.load();
        // Raises the recorded peak to `now` unless it is already that high. A failed exchange
        // reloads `seen`, so the loop checks against the newest peak: if the peak is 2 and two
        // threads arrive as 3 and 4, it ends at 4 in either order.
        while (now > seen && !m_max_in_flight.compare_exchange_weak(seen, now)) {
        }
        Handler h;
        Result result = Response{404, {}, ""};
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer is made, so a request whose handler is still blocking
            // already shows up in requests().
            m_requests.push_back(request);
            // The handler is copied under the lock but called after it is dropped, so it may
            // block, overlap with other requests or call requests() without a deadlock.
            h = m_handler;
            if (!h) {
                auto it = m_replies.find(request.url);
                if (it != m_replies.end()) result = it->second;
            }
        }
        if (h) result = h(request);
        --m_in_flight;
        // Applies to table replies and handler results alike. A body of exactly `max_body` bytes
        // still passes.
        if (result.ok() && result->body.size() > request.max_body) {
            return qo_core::Err{qo_core::http_transport::TransportError{
                qo_core::http_transport::FailureKind::TooLarge, "body over the limit"}};
        }
        return result;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_replies;
    Handler m_handler;
    std::vector<Request> m_requests;
    std::atomic<int> m_in_flight{0};
    std::atomic<int> m_max_in_flight{0};
};

}  // namespace qo_test
