// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/base/result.h"

namespace qo_tray_lib::bridge {

/// One file of the page.
struct PageAsset {
    std::string body;
    std::string content_type;
};

/// Gives a file of the page by its path ("/" for the page itself), or none.
using PageSource = std::function<std::optional<PageAsset>(std::string_view path)>;

/// The answer to one command: whether the name is a command, and its JSON answer.
using InvokeReply = std::function<void(bool handled, bool ok, std::string json)>;
/// Runs a command by name with the JSON body of its named arguments.
using Invoke = std::function<void(std::string name, std::string args_json, InvokeReply reply)>;

/// What one caller may ask of the bridge.
struct BridgeLimits {
    /// The largest command body: a pasted file of 100 MB as base64 in its JSON, with room.
    std::uint64_t body = 150'000'000;
    /// A request line and headers together.
    std::size_t head = 64 * 1024;
    /// The time a request has to arrive whole, from its connection on.
    std::chrono::milliseconds receive{10'000};
    /// The time a command has to answer; the longest transfer a command makes takes 300 s.
    std::chrono::milliseconds answer{330'000};
    /// Connections served at once; more wait for a free one.
    std::size_t connections = 64;
    /// Event streams open at once.
    std::size_t streams = 8;
};

/// The loopback host of the page and its commands, for tests and development: bound to
/// 127.0.0.1 only, every command and the event stream guarded by a random per-run token and
/// by Host and Origin checks, which a command's body is not read before. One request per
/// connection. POST /invoke/<name> runs a command (200 with its answer, 400 with its failure,
/// 404 for an unknown name, 504 when it did not answer in time, 503 once the bridge stops);
/// GET /events streams events as Server-Sent Events; GET / and the page's files serve the
/// page, its documents with the content-security `policy` (none when empty).
class TestBridge {
public:
    TestBridge(Invoke invoke, PageSource page, std::string policy, std::string version,
               BridgeLimits limits = {});
    ~TestBridge();
    TestBridge(const TestBridge&) = delete;
    TestBridge& operator=(const TestBridge&) = delete;

    /// Binds 127.0.0.1 at `port` (0 picks a free one) and serves on a thread of its own.
    qo_core::Result<std::uint16_t, std::string> start(std::uint16_t port);
    /// Sends an event to every connected event stream.
    void emit(std::string_view event, std::string_view payload_json);
    /// Stops serving, closes the event streams and answers the calls still waiting with 503.
    void stop();

    const std::string& token() const;
    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// A fresh random token: 32 random bytes as lower-case hexadecimal.
std::string random_token();

}  // namespace qo_tray_lib::bridge
