// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/result.h"

namespace qo_core::http_transport {

struct Header {
    std::string name;
    std::string value;
};

/// One HTTP request. Redirects are never followed.
struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds timeout{20000};  ///< the whole request, up to the end of the body
    /// The most body bytes accepted; a declared or actual longer body fails as `TooLarge`.
    std::uint64_t max_body = 64ull * 1024 * 1024;
};

struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers;  ///< names as sent
    std::string body;

    /// The first header of that name (case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class FailureKind {
    Connect,  ///< the connection could not be made
    Timeout,
    TooLarge,  ///< the body is over the request's limit
    BodyRead,  ///< the status came, but the body broke off
    Other,
};

/// A failure of the transport itself (no HTTP status came back, or the body could not be read).
struct TransportError {
    FailureKind kind = FailureKind::Other;
    std::string text;
};

using TransportResult = qo_core::Result<Response, TransportError>;

/// Sends HTTP requests. Implementations are safe to use from many threads at once.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    TransportResult send(const Request& request) { return send_impl(request); }

protected:
    virtual TransportResult send_impl(const Request& request) = 0;
};

/// The libcurl transport: system CA store and proxy settings, no redirects. Each thread keeps
/// its own connections, reused by its later requests until it ends; the resolved names and the
/// TLS sessions are shared by every request it sends.
std::shared_ptr<HttpTransport> make_curl_transport(std::string user_agent);

/// Ends every curl transfer in progress at once and fails every later one, for a program that
/// quits; the failure is `Other`. It stays in force for the rest of the process.
void cancel_transfers();

/// A stop for the curl transfers of the threads that run under it (`CancelScope`): once
/// cancelled, their transfer in progress ends at once and every later one fails as `Other`.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    /// A descriptor that becomes readable, and stays so, once cancelled; -1 when none could be
    /// made (a transfer then sees the cancel within a second).
    int event() const { return m_event; }

private:
    std::atomic<bool> m_cancelled{false};
    int m_event = -1;
};

/// Runs the calling thread under `token` for the scope's life; the scope before is restored at
/// its end.
class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<CancelToken> token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    std::shared_ptr<CancelToken> m_before;
};

/// The token the calling thread runs under; none outside every scope.
std::shared_ptr<CancelToken> current_cancel();

/// True once the program quits or the calling thread's token is cancelled: a request now fails.
bool transfers_cancelled();

/// `f` to run under the calling thread's token: for a thread it starts to send part of its own
/// requests, so that a cancel reaches those too.
template <class F>
auto under_current_cancel(F f) {
    return [token = current_cancel(), f = std::move(f)]() mutable {
        const CancelScope scope(std::move(token));
        return f();
    };
}

/// The process-wide curl transport with the client's user agent.
std::shared_ptr<HttpTransport> default_transport();

/// Percent-encodes a text for a query component (UTF-8 bytes; only unreserved characters stay).
std::string percent_encode(std::string_view text);

/// "a=1&b=x%20y" from (name, value) pairs, each part percent-encoded.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace qo_core::http_transport
