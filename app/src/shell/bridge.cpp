// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/bridge.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

namespace qo_tray_lib::bridge {

namespace {

constexpr const char* token_header = "X-Bridge-Token";

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One connected event stream: its queue of frames, closed when the bridge stops.
struct Stream {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> frames;
    bool closed = false;
};

}  // namespace

std::string random_token() {
    if (sodium_init() < 0) return {};
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

struct TestBridge::Impl {
    Invoke invoke;
    PageSource page;
    std::string policy;
    std::string version;
    std::string token = random_token();
    httplib::Server server;
    std::thread thread;
    std::uint16_t port = 0;

    std::mutex streams_mutex;
    std::list<std::shared_ptr<Stream>> streams;

    bool host_allowed(const httplib::Request& req) const {
        const std::string host = req.get_header_value("Host");
        if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) {
            return false;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != fmt::format("http://127.0.0.1:{}", port) &&
                origin != fmt::format("http://localhost:{}", port)) {
                return false;
            }
        }
        return true;
    }

    bool token_given(const httplib::Request& req) const {
        if (req.has_header(token_header)) return same_secret(req.get_header_value(token_header), token);
        if (req.has_param("token")) return same_secret(req.get_param_value("token"), token);
        return false;
    }

    void handle_invoke(const httplib::Request& req, httplib::Response& res) {
        if (!req.has_header(token_header) || !same_secret(req.get_header_value(token_header), token)) {
            res.status = 401;
            res.set_content("\"missing or wrong token\"", "application/json");
            return;
        }
        std::string name = req.matches[1];
        auto promise = std::make_shared<std::promise<std::tuple<bool, bool, std::string>>>();
        auto answer = promise->get_future();
        invoke(name, req.body.empty() ? std::string("{}") : req.body,
               [promise](bool handled, bool ok, std::string json) {
                   try {
                       promise->set_value({handled, ok, std::move(json)});
                   } catch (const std::future_error&) {
                       // answered twice: the first answer stands
                   }
               });
        auto [handled, ok, json] = answer.get();
        res.status = !handled ? 404 : ok ? 200 : 400;
        res.set_content(json, "application/json");
    }

    void handle_events(const httplib::Request& req, httplib::Response& res) {
        if (!token_given(req)) {
            res.status = 401;
            return;
        }
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(streams_mutex);
            streams.push_back(stream);
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(stream->mutex);
                stream->cv.wait_for(lock, std::chrono::seconds(15),
                                    [&] { return stream->closed || !stream->frames.empty(); });
                if (stream->closed) {
                    sink.done();
                    return false;
                }
                if (stream->frames.empty()) {
                    static constexpr std::string_view ping = ": ping\n\n";
                    return sink.write(ping.data(), ping.size());
                }
                while (!stream->frames.empty()) {
                    std::string frame = std::move(stream->frames.front());
                    stream->frames.pop_front();
                    if (!sink.write(frame.data(), frame.size())) return false;
                }
                return true;
            },
            [this, stream](bool) {
                std::lock_guard lock(streams_mutex);
                streams.remove(stream);
            });
    }

    void handle_page(const httplib::Request& req, httplib::Response& res) {
        auto asset = page ? page(req.path) : std::nullopt;
        if (!asset) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (asset->content_type.starts_with("text/html") && !policy.empty()) {
            res.set_header("Content-Security-Policy", policy);
        }
        res.set_content(asset->body, asset->content_type);
    }
};

TestBridge::TestBridge(Invoke invoke, PageSource page, std::string policy, std::string version)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->invoke = std::move(invoke);
    m_impl->page = std::move(page);
    m_impl->policy = std::move(policy);
    m_impl->version = std::move(version);
    Impl* impl = m_impl.get();
    auto& server = impl->server;
    server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (!impl->host_allowed(req)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(R"(/invoke/([A-Za-z0-9_]{1,64}))",
                [impl](const httplib::Request& req, httplib::Response& res) { impl->handle_invoke(req, res); });
    server.Get("/events",
               [impl](const httplib::Request& req, httplib::Response& res) { impl->handle_events(req, res); });
    server.Get("/version", [impl](const httplib::Request& req, httplib::Response& res) {
        if (!impl->token_given(req)) {
            res.status = 401;
            return;
        }
        res.set_content(impl->version, "text/plain");
    });
    server.Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle_page(req, res); });
}

TestBridge::~TestBridge() { stop(); }

qo_core::Result<std::uint16_t, std::string> TestBridge::start(std::uint16_t port) {
    if (m_impl->token.empty()) return qo_core::Err{std::string("no random source for the token")};
    int bound = port == 0 ? m_impl->server.bind_to_any_port("127.0.0.1")
                          : (m_impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return qo_core::Err{fmt::format("can't listen on 127.0.0.1:{}", port)};
    m_impl->port = static_cast<std::uint16_t>(bound);
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    return m_impl->port;
}

void TestBridge::emit(std::string_view event, std::string_view payload_json) {
    const std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
    std::lock_guard lock(m_impl->streams_mutex);
    for (auto& s : m_impl->streams) {
        std::lock_guard l(s->mutex);
        s->frames.push_back(frame);
        s->cv.notify_all();
    }
}

void TestBridge::stop() {
    if (!m_impl) return;
    {
        std::lock_guard lock(m_impl->streams_mutex);
        for (auto& s : m_impl->streams) {
            std::lock_guard l(s->mutex);
            s->closed = true;
            s->cv.notify_all();
        }
    }
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

const std::string& TestBridge::token() const { return m_impl->token; }
std::uint16_t TestBridge::port() const { return m_impl->port; }

}  // namespace qo_tray_lib::bridge
