// SPDX-License-Identifier: MIT
// test-label: app
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qo_tray_lib/shell/bridge.h"

namespace qo_tray_lib::bridge {
namespace {

// The commands of the test bridge: "echo" answers its body, "fail" fails on another thread,
// "never" keeps its reply and never answers.
struct Bridge {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<InvokeReply> unanswered;
    TestBridge bridge;
    std::uint16_t port = 0;
    // Joined, under the lock, before the bridge goes.
    std::vector<std::jthread> repliers;

    explicit Bridge(BridgeLimits limits = {})
        : bridge(
              [this](std::string name, std::string args, InvokeReply reply) {
                  if (name == "echo") {
                      reply(true, true, args);
                  } else if (name == "fail") {
                      std::lock_guard l(mutex);
                      repliers.emplace_back([reply] { reply(true, false, "\"nope\""); });
                  } else if (name == "never") {
                      std::lock_guard l(mutex);
                      unanswered.push_back(std::move(reply));
                      cv.notify_all();
                  } else {
                      reply(false, false, "\"Command " + name + " not found\"");
                  }
              },
              [](std::string_view path) -> std::optional<PageAsset> {
                  if (path == "/") return PageAsset{"<html>page</html>", "text/html"};
                  return std::nullopt;
              },
              "default-src 'self'", "0.140.1", limits) {
        auto p = bridge.start(0);
        if (p.ok()) port = *p;
    }
    ~Bridge() {
        std::vector<std::jthread> ending;
        {
            std::lock_guard l(mutex);
            ending.swap(repliers);
        }
    }
    void wait_unanswered(std::size_t n) {
        std::unique_lock l(mutex);
        cv.wait(l, [&] { return unanswered.size() >= n; });
    }
    httplib::Headers token() const { return {{"X-Bridge-Token", bridge.token()}}; }
    std::string head(std::string_view request_line, std::string_view more = "") const {
        return fmt::format("{}\r\nHost: 127.0.0.1:{}\r\n{}\r\n", request_line, port, more);
    }
};

// A raw connection to the bridge, for requests no well-behaved client sends.
class Raw {
public:
    explicit Raw(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Raw() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool send(std::string_view bytes) const {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    /// Everything until the bridge closes the connection; none when it was still open after
    /// `wait`.
    std::optional<std::string> read_all(
        std::chrono::seconds wait = std::chrono::seconds(30)) const {
        std::string out;
        char buf[4096];
        pollfd p{m_fd, POLLIN, 0};
        for (;;) {
            if (::poll(&p, 1, static_cast<int>(wait.count() * 1000)) <= 0) return std::nullopt;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    /// The answer's status line.
    std::string status_line() const {
        std::string out;
        char c = 0;
        pollfd p{m_fd, POLLIN, 0};
        while (!out.ends_with("\r\n") && ::poll(&p, 1, 30'000) > 0 && ::recv(m_fd, &c, 1, 0) == 1)
            out.push_back(c);
        return out;
    }
    /// Whether the bridge has closed or answered this connection by now.
    bool answered_or_closed() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    bool connected() const { return m_fd >= 0; }

private:
    int m_fd;
};

TEST(TestBridge, CommandsNeedTheTokenAndALoopbackHostAndOrigin) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    httplib::Client c("127.0.0.1", b.port);
    const httplib::Headers tok = {{"X-Bridge-Token", b.bridge.token()}};

    auto r = c.Post("/invoke/echo", R"({"id":1})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);

    std::string wrong = b.bridge.token();
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    r = c.Post("/invoke/echo", {{"X-Bridge-Token", wrong}}, R"({"id":1})", "application/json");
    EXPECT_EQ(r->status, 401);

    r = c.Post("/invoke/echo", tok, R"({"id":1})", "application/json");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"id":1})");

    r = c.Post("/invoke/fail", tok, "{}", "application/json");
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "\"nope\"");

    r = c.Post("/invoke/nothing", tok, "{}", "application/json");
    EXPECT_EQ(r->status, 404);

    httplib::Headers foreign = tok;
    foreign.emplace("Origin", "http://evil.example");
    r = c.Post("/invoke/echo", foreign, "{}", "application/json");
    EXPECT_EQ(r->status, 403);

    httplib::Headers rebound = tok;
    rebound.emplace("Host", "evil.example");
    r = c.Post("/invoke/echo", rebound, "{}", "application/json");
    EXPECT_EQ(r->status, 403);

    r = c.Get("/");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<html>page</html>");
    EXPECT_EQ(c.Get("/version")->status, 401);
    EXPECT_EQ(c.Get("/version", tok)->body, "0.140.1");
    EXPECT_EQ(b.bridge.token().size(), 64u);
}

TEST(TestBridge, EventsStreamAsServerSentEvents) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    std::string received;
    std::mutex m;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", b.port);
        c.set_read_timeout(5, 0);
        c.Get(("/events?token=" + b.bridge.token()).c_str(), [&](const char* data, std::size_t n) {
            std::lock_guard l(m);
            received.append(data, n);
            return received.find("event: widget") == std::string::npos;
        });
        done = true;
    });
    // Emit until the stream has connected and taken it.
    for (int i = 0; i < 200 && !done; ++i) {
        b.bridge.emit("widget", "true");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    std::lock_guard l(m);
    EXPECT_NE(received.find("event: widget\ndata: true\n\n"), std::string::npos);

    httplib::Client c("127.0.0.1", b.port);
    EXPECT_EQ(c.Get("/events")->status, 401);
}

// A caller without the token never gets its body read: the refusal comes on the head alone,
// as do a body over the limit and one of unknown length.
TEST(TestBridge, RefusesOnTheHeadBeforeTheBodyIsRead) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    const std::string token = "X-Bridge-Token: " + b.bridge.token() + "\r\n";
    struct Case {
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {b.head("POST /invoke/echo HTTP/1.1", "Content-Length: 200000000\r\n"), "HTTP/1.1 401"},
        {b.head("POST /invoke/echo HTTP/1.1", "Content-Length: 200000000\r\nX-Bridge-Token: x\r\n"),
         "HTTP/1.1 401"},
        {b.head("POST /invoke/echo HTTP/1.1", "Content-Length: 200000000\r\n" + token),
         "HTTP/1.1 413"},
        {b.head("POST /invoke/echo HTTP/1.1", "Transfer-Encoding: chunked\r\n" + token),
         "HTTP/1.1 411"},
        {b.head("POST /invoke/echo HTTP/1.1", token), "HTTP/1.1 411"},
        {b.head("POST /invoke/echo HTTP/1.1",
                "Content-Length: 200000000\r\nExpect: 100-continue\r\n"),
         "HTTP/1.1 401"},
        {b.head("PUT /invoke/echo HTTP/1.1", "Content-Length: 200000000\r\n" + token),
         "HTTP/1.1 405"},
        {b.head("POST /elsewhere HTTP/1.1", "Content-Length: 200000000\r\n" + token),
         "HTTP/1.1 405"},
        {"POST /invoke/echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 200000000\r\n\r\n",
         "HTTP/1.1 403"},
    };
    for (const auto& c : cases) {
        Raw raw(b.port);
        ASSERT_TRUE(raw.send(c.head));
        EXPECT_TRUE(raw.status_line().starts_with(c.status)) << c.head;
    }

    // Within the limit, with the token: the body is read and the command runs.
    httplib::Client c("127.0.0.1", b.port);
    auto r = c.Post("/invoke/echo", b.token(), R"({"a":1})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"a":1})");
}

// Callers that send half a request or too long a head are cut off, and meanwhile a whole
// request is served at once.
TEST(TestBridge, SlowAndOversizedCallersAreCutOffWithoutStallingOthers) {
    BridgeLimits limits;
    limits.receive = std::chrono::seconds(5);
    Bridge b(limits);
    ASSERT_NE(b.port, 0);
    std::vector<std::unique_ptr<Raw>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(std::make_unique<Raw>(b.port));
        ASSERT_TRUE(stalled.back()->send("POST /invoke/echo HTTP/1.1\r\nHost: 127.0.0.1"));
    }
    httplib::Client c("127.0.0.1", b.port);
    auto r = c.Post("/invoke/echo", b.token(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Answered while every half-sent request was still held, not after they were let go.
    for (const auto& s : stalled) EXPECT_FALSE(s->answered_or_closed());
    // Each is ended once its time to arrive is up, or its head passed the limit, and no command
    // ran.
    auto cut_off = [](const Raw& raw) {
        const auto ended = raw.read_all();
        return ended && (ended->empty() || ended->starts_with("HTTP/1.1 4"));
    };
    for (const auto& s : stalled) EXPECT_TRUE(cut_off(*s));

    Raw endless(b.port);
    ASSERT_TRUE(endless.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) +
                             "\r\nX-Long: " + std::string(100 * 1024, 'x')));
    EXPECT_TRUE(cut_off(endless));
}

// Event streams beyond the limit are refused, so that commands keep their connections.
TEST(TestBridge, EventStreamsCannotCrowdOutCommands) {
    Bridge b;
    ASSERT_NE(b.port, 0);
    const std::string events = b.head("GET /events?token=" + b.bridge.token() + " HTTP/1.1");
    std::vector<std::unique_ptr<Raw>> streams;
    int refused = 0;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<Raw>(b.port));
        ASSERT_TRUE(streams.back()->send(events));
    }
    for (const auto& s : streams) {
        const std::string status = s->status_line();
        if (status.starts_with("HTTP/1.1 503")) {
            ++refused;
        } else {
            EXPECT_TRUE(status.starts_with("HTTP/1.1 200")) << status;
        }
    }
    EXPECT_EQ(refused, 8);
    httplib::Client c("127.0.0.1", b.port);
    auto r = c.Post("/invoke/echo", b.token(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    // Streams whose callers left give their places back.
    streams.clear();
    bool accepted = false;
    for (int i = 0; i < 300 && !accepted; ++i) {
        Raw again(b.port);
        ASSERT_TRUE(again.send(events));
        accepted = again.status_line().starts_with("HTTP/1.1 200");
        if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(accepted);
}

// A command that never answers ends in 504 after the time limit, and one still waiting when
// the bridge stops gets 503 at once: stopping never waits for a command.
TEST(TestBridge, UnansweredCallsEndInTimeAndWhenTheBridgeStops) {
    BridgeLimits limits;
    limits.answer = std::chrono::milliseconds(300);
    {
        Bridge b(limits);
        httplib::Client c("127.0.0.1", b.port);
        auto r = c.Post("/invoke/never", b.token(), "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 504);
        EXPECT_EQ(r->body, "\"the command did not answer in time\"");
    }
    Bridge b;
    std::optional<httplib::Result> answer;
    std::thread caller([&] {
        httplib::Client c("127.0.0.1", b.port);
        c.set_read_timeout(60, 0);
        answer = c.Post("/invoke/never", b.token(), "{}", "application/json");
    });
    b.wait_unanswered(1);
    b.bridge.stop();
    caller.join();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->status, 503);
}

}  // namespace
}  // namespace qo_tray_lib::bridge
