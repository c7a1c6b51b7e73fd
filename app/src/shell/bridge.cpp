// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/bridge.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qo_tray_lib::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// Serves the page, its commands and its events over HTTP on the loopback address, one request for
// each connection. A request is judged by its head first; then a command is passed to the invoke
// callback and its thread waits for the answer, an event stream sends the frames that emit queues,
// and other paths go to the page source. Waiting calls and open streams are kept in lists under
// their own mutexes, so that stop can release them before it joins the server's thread. The port
// is set by start, and the host check depends on it.
constexpr const char* token_header = "X-Bridge-Token";
// Limits each single wait for the socket to take output, not the whole answer, so a caller that
// stops reading gives its thread back.
constexpr int write_wait_ms = 5000;

// sodium_memcmp takes the same time wherever the bytes differ, so the time taken doesn't tell how
// much of a token matched. It reads the same count from both sides, hence the length check first.
bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One connected event stream: its queue of frames, closed when the bridge stops.
struct Stream {
    std::mutex mutex;
    std::condition_variable cv;
    // Frames are added at the back by emit and taken from the front by the thread serving the
    // stream, both under the mutex, so they arrive in the order they were emitted.
    std::deque<std::string> frames;
    bool closed = false;
};

// One command call waiting for its answer.
struct Call {
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    // Set by stop alone; it ends the wait without an answer.
    bool cancelled = false;
    // False means no command of that name took the call, which becomes a 404; a handled call that
    // failed becomes a 400.
    bool handled = false;
    bool ok = false;
    std::string json;
};

// Waits until `fd` is ready for `events` or `stop` is readable, at most `ms` milliseconds:
// true only when `fd` is ready.
bool wait_ready(int fd, short events, int stop, int ms) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(p, stop >= 0 ? 2 : 1, ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The stop event wins when both are ready, so a steady flow of input can't hold up a stop.
        if (stop >= 0 && (p[1].revents & POLLIN)) return false;
        // A hang-up or an error counts as ready too: the recv or send that follows then reports
        // it, instead of the wait running to its end.
        return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// The connection the current thread serves, for an event stream to notice its caller leave.
thread_local int t_connection = -1;

// Whether the caller has closed its end of the connection.
bool caller_gone(int fd) {
    // A timeout of 0 makes this a look, not a wait. POLLRDHUP also reports a caller that closed
    // just its sending half.
    pollfd p{fd, POLLRDHUP, 0};
    return fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Gives poll a timeout that fits its int: 90 seconds left becomes 60000, and a moment already past
// becomes 0, which makes poll return at once.
int ms_until(Clock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// When the lookup fails or the address isn't IPv4, both outputs keep the values they came with.
void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (got != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ip = text;
    port = ntohs(in->sin_port);
}

// The connection as the server reads it: the request must arrive whole before its deadline,
// its head within the head limit and all of it within the head and body limits together;
// a stopping bridge ends every read at once.
class BoundedStream final : public httplib::Stream {
public:
    // The deadline is fixed once, when the connection is taken up, and isn't renewed by arriving
    // bytes, so a request sent in small drops still has to end in time. The limits are held by
    // reference and must outlive the stream.
    BoundedStream(int fd, const BridgeLimits& limits, int stop)
        : m_fd(fd), m_stop(stop), m_limits(limits), m_deadline(Clock::now() + limits.receive) {}

    bool is_readable() const override {
        // Bytes already buffered count as readable without asking the socket, which may have
        // nothing more to give.
        return m_pos < m_len || wait_ready(m_fd, POLLIN, m_stop, ms_until(m_deadline));
    }
    bool is_writable() const override { return wait_ready(m_fd, POLLOUT, m_stop, write_wait_ms); }

    // Hands out at most what the buffer holds, so a caller may get less than it asked for. A
    // closed connection, a passed deadline or limit and a stopping bridge all end as -1.
    ssize_t read(char* ptr, std::size_t size) override {
        if (m_pos == m_len && !fill()) return -1;
        const std::size_t n = std::min(size, m_len - m_pos);
        std::memcpy(ptr, m_buf + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        // The stop event isn't watched here, so the stop alone doesn't refuse a write that has got
        // this far.
        if (!wait_ready(m_fd, POLLOUT, -1, write_wait_ms)) return -1;
        // Without MSG_NOSIGNAL, writing to a caller that has left would raise SIGPIPE, which ends
        // the process by default.
        return ::send(m_fd, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    // Called when the buffer is used up, since it writes over it from the start. Bytes that pass a
    // limit fail the read and aren't handed out.
    bool fill() {
        if (!wait_ready(m_fd, POLLIN, m_stop, ms_until(m_deadline))) return false;
        const ssize_t n = ::recv(m_fd, m_buf, sizeof m_buf, 0);
        if (n <= 0) return false;
        m_pos = 0;
        m_len = static_cast<std::size_t>(n);
        return count(static_cast<std::size_t>(n));
    }

    // Counts the bytes received; false once a limit is passed.
    bool count(std::size_t n) {
        if (m_head_done) {
            m_body += n;
            return m_body <= m_limits.body;
        }
        for (std::size_t i = 0; i < n && !m_head_done; ++i) {
            // Keeps the last four bytes across calls, so the blank line that ends the head is
            // found even when its CR LF CR LF is split between two reads.
            m_tail = (m_tail << 8) | static_cast<unsigned char>(m_buf[i]);
            ++m_head;
            if ((m_tail & 0xFFFFFFFFu) == 0x0D0A0D0Au) {
                m_head_done = true;
                // What follows the blank line in this chunk is body: with 1000 bytes received and
                // the head ending at index 299, 700 are counted.
                m_body = n - i - 1;
            }
        }
        // A head still unfinished is held to its limit as it grows, so one without an end is cut
        // off too.
        if (!m_head_done) return m_head <= m_limits.head;
        return m_head <= m_limits.head && m_body <= m_limits.body;
    }

    int m_fd;
    int m_stop;
    const BridgeLimits& m_limits;
    Clock::time_point m_deadline;
    char m_buf[16 * 1024];
    // The bytes from here up to m_len are received but not yet handed out; equal values mean an
    // empty buffer.
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    std::size_t m_head = 0;
    std::uint64_t m_body = 0;
    std::uint32_t m_tail = 0;
    bool m_head_done = false;
};

// A thread for each connection, up to a limit; more connections wait for a free thread.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    // A limit of 0 would leave every job waiting with no thread to run it, so at least one is
    // allowed.
    explicit ConnectionThreads(std::size_t limit) : m_limit(std::max<std::size_t>(limit, 1)) {}

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        // Idle threads that another connection has not claimed yet.
        if (m_jobs.size() > m_idle && m_threads.size() < m_limit) {
            // Jobs are compared with idle threads because a woken thread may not have taken its
            // job yet. With one idle thread and one job already queued, a second makes 2 against
            // 1, and a new thread is started.
            m_threads.emplace_back([this] { work(); });
        } else {
            // With all threads busy the notice reaches nobody, but no job is lost: a thread looks
            // at the queue again before it waits.
            m_cv.notify_one();
        }
    }

    // Jobs already queued are still run, as a thread leaves only when the queue is empty. The lock
    // is released before the joins because the threads need it to finish. No job may be queued at
    // the same time, since the list of threads is walked without the lock.
    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }

private:
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty()) return;
            auto fn = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job runs without the lock, so other connections can be queued and served
            // meanwhile.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

// Closes a connection so that a caller still sending its body reads the answer first: the
// answer ends with our half of the connection, then a little of what is left is read away.
void close_lingering(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[16 * 1024];
    std::size_t drained = 0;
    // Closing a socket with unread input can make TCP reset the connection and drop the answer on
    // its way. The draining is bounded by 200 ms in all and by about 1 MiB, so a caller that keeps
    // sending can't hold the thread.
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (drained < 1024 * 1024 && wait_ready(fd, POLLIN, -1, ms_until(until))) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The server with a connection handling of its own: one request each, read through a
// `BoundedStream`.
class BridgeServer final : public httplib::Server {
public:
    BridgeServer(const BridgeLimits& limits, int stop) : m_limits(limits), m_stop(stop) {
        // The server takes ownership of the queue made here. The limit is read when the server
        // starts listening, after the real limits have been set.
        new_task_queue = [this] { return new ConnectionThreads(m_limits.connections); };
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        // Set before the request is processed, because the events handler reads it on this same
        // thread.
        t_connection = sock;
        {
            BoundedStream stream(sock, m_limits, m_stop);
            bool closed = false;
            // The true asks for the connection to end after this answer, so the deadline and byte
            // counts of the stream belong to one request.
            ok = process_request(stream, true, closed, [](httplib::Request&) {});
        }
        // Cleared before the close, as the system may give the same descriptor number to another
        // connection.
        t_connection = -1;
        close_lingering(sock);
        return ok;
    }

    const BridgeLimits& m_limits;
    int m_stop;
};

// The whole text must be a decimal number that fits 64 bits. An empty value, a sign, a space or
// trailing text such as "12a" gives none, which a command is refused for like a missing length.
std::optional<std::uint64_t> content_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

}  // namespace

// 32 random bytes become 64 hex digits, and the 65th char holds the ending zero. An empty result
// means libsodium couldn't start, and start then refuses to listen.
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
    BridgeLimits limits;
    std::string token = random_token();
    int stop_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Members are initialised in the order declared, so the limits and the stop event must stand
    // above the server. It keeps a reference to the limits, so values assigned later reach it, but
    // a copy of the descriptor.
    BridgeServer server{limits, stop_event};
    std::thread thread;
    std::uint16_t port = 0;

    std::mutex streams_mutex;
    std::list<std::shared_ptr<Stream>> streams;
    // Once set, no new stream is admitted; without it, one that came after stop had walked the
    // list would stay open.
    bool streams_closed = false;

    std::mutex calls_mutex;
    std::set<std::shared_ptr<Call>> calls;
    bool stopping = false;

    // The descriptor may be closed only after the server's threads have ended, since they poll it;
    // TestBridge's destructor calls stop first for that.
    ~Impl() {
        if (stop_event >= 0) ::close(stop_event);
    }

    // Name and port must match exactly. A foreign name that resolves to this machine is still sent
    // as the Host by a browser, so it is refused even though the connection is local. Origin is
    // checked only when present, as plain navigations leave it out.
    bool host_allowed(const httplib::Request& req) const {
        const std::string host = req.get_header_value("Host");
        if (host != fmt::format("127.0.0.1:{}", port) &&
            host != fmt::format("localhost:{}", port)) {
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

    // A header decides alone when present, even if the query also holds a token. The query form
    // serves a browser's EventSource, which can't set headers.
    bool token_given(const httplib::Request& req) const {
        if (req.has_header(token_header))
            return same_secret(req.get_header_value(token_header), token);
        if (req.has_param("token")) return same_secret(req.get_param_value("token"), token);
        return false;
    }

    // The refusal of a request by its head alone, before any of its body is read.
    bool refused(const httplib::Request& req, httplib::Response& res) const {
        // Returns true so that each check can refuse and leave in one statement. The text is put
        // between quotes as it is, so it must hold nothing that JSON would need escaped.
        auto refuse = [&res](int status, std::string_view text) {
            res.status = status;
            res.set_content(fmt::format("\"{}\"", text), "application/json");
            return true;
        };
        if (!host_allowed(req)) return refuse(403, "foreign host or origin");
        // Reads pass without a token at this point; the handlers of /events and /version ask for
        // it themselves.
        if (req.method == "GET" || req.method == "HEAD") return false;
        if (req.method != "POST" || !req.path.starts_with("/invoke/"))
            return refuse(405, "not a command");
        if (!req.has_header(token_header) ||
            !same_secret(req.get_header_value(token_header), token))
            return refuse(401, "missing or wrong token");
        if (req.has_header("Transfer-Encoding"))
            return refuse(411, "a command body needs its length");
        const auto length = content_length(req);
        if (!length) return refuse(411, "a command body needs its length");
        // The announced length is judged here, so a body that is too large is refused before it is
        // received.
        if (*length > limits.body) return refuse(413, "the command body is too large");
        return false;
    }

    void handle_invoke(const httplib::Request& req, httplib::Response& res) {
        // Shared with the answer callback, which may run after this handler has timed out and
        // returned; the call then still exists for it to write to.
        auto call = std::make_shared<Call>();
        {
            std::lock_guard lock(calls_mutex);
            // Checked under the same lock that adds the call: otherwise a call could slip in after
            // stop had cancelled the others and wait out its full time.
            if (stopping) {
                res.status = 503;
                res.set_content("\"the program is quitting\"", "application/json");
                return;
            }
            calls.insert(call);
        }
        // No lock is held here, so the callback may answer at once on this very thread; the wait
        // below then finds the answer and doesn't sleep.
        invoke(req.matches[1], req.body.empty() ? std::string("{}") : req.body,
               [call](bool handled, bool ok, std::string json) {
                   {
                       std::lock_guard lock(call->mutex);
                       if (call->answered) return;  // answered twice: the first answer stands
                       call->answered = true;
                       call->handled = handled;
                       call->ok = ok;
                       call->json = std::move(json);
                   }
                   call->cv.notify_all();
               });
        {
            std::unique_lock lock(call->mutex);
            call->cv.wait_for(lock, limits.answer,
                              [&] { return call->answered || call->cancelled; });
            // An answer that arrived together with the cancelling is still delivered, because it
            // is looked at first.
            if (call->answered) {
                res.status = !call->handled ? 404 : call->ok ? 200 : 400;
                res.set_content(call->json, "application/json");
            } else if (call->cancelled) {
                res.status = 503;
                res.set_content("\"the program is quitting\"", "application/json");
            } else {
                res.status = 504;
                res.set_content("\"the command did not answer in time\"", "application/json");
            }
        }
        // The call's own lock is released by now. stop takes this mutex first and a call's second,
        // so holding them the other way round could deadlock.
        std::lock_guard lock(calls_mutex);
        calls.erase(call);
    }

    void handle_events(const httplib::Request& req, httplib::Response& res) {
        if (!token_given(req)) {
            res.status = 401;
            return;
        }
        auto stream = std::make_shared<Stream>();
        {
            std::lock_guard lock(streams_mutex);
            // The count and the addition below share one lock, so two callers can't both take the
            // last place.
            if (streams_closed || streams.size() >= limits.streams) {
                res.status = 503;
                res.set_content("\"too many event streams\"", "application/json");
                return;
            }
            streams.push_back(stream);
        }
        res.set_header("Cache-Control", "no-cache");
        // A stream whose caller left gives up its place within a second, not at the next ping.
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream, fd = t_connection](std::size_t, httplib::DataSink& sink) {
                // The server runs this again as long as it returns true. One round ends with the
                // queued frames sent, with a ping after 15 quiet seconds, or with the end of the
                // stream.
                std::unique_lock lock(stream->mutex);
                const auto ping_at = Clock::now() + std::chrono::seconds(15);
                while (!stream->closed && stream->frames.empty() && Clock::now() < ping_at) {
                    // Waits in steps of a second so that a caller who left is noticed between
                    // them; a new frame or a close wakes it sooner.
                    stream->cv.wait_for(lock, std::chrono::seconds(1));
                    if (caller_gone(fd)) return false;
                }
                if (stream->closed) {
                    sink.done();
                    return false;
                }
                if (stream->frames.empty()) {
                    // A line that begins with a colon is a comment in an event stream: it keeps
                    // the connection in use and the page's listeners don't see it.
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
                // Runs when the response is over, however it ended, and frees the place counted
                // against the stream limit.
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
        // The policy governs documents, so scripts, styles and pictures go out without it.
        if (asset->content_type.starts_with("text/html") && !policy.empty()) {
            res.set_header("Content-Security-Policy", policy);
        }
        res.set_content(asset->body, asset->content_type);
    }
};

TestBridge::TestBridge(Invoke invoke, PageSource page, std::string policy, std::string version,
                       BridgeLimits limits)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->invoke = std::move(invoke);
    m_impl->page = std::move(page);
    m_impl->policy = std::move(policy);
    m_impl->version = std::move(version);
    m_impl->limits = limits;
    // The handlers hold this bare pointer and don't own what it points to. It stays valid when the
    // bridge object is destroyed until stop has joined the server's thread.
    Impl* impl = m_impl.get();
    auto& server = impl->server;
    server.set_payload_max_length(static_cast<std::size_t>(limits.body));
    // The head is judged before the body is read, also for a caller that waits for a go-ahead.
    server.set_expect_100_continue_handler(
        [impl](const httplib::Request& req, httplib::Response& res) {
            // Any status but 100 is sent as the answer in place of the go-ahead, so a refused
            // caller needn't send its body.
            return impl->refused(req, res) ? res.status : 100;
        });
    server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        return impl->refused(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    // A command name is 1 to 64 letters, digits or underscores. A longer or otherwise different
    // name passes the head check but matches no route.
    server.Post(R"(/invoke/([A-Za-z0-9_]{1,64}))",
                [impl](const httplib::Request& req, httplib::Response& res) {
                    impl->handle_invoke(req, res);
                });
    server.Get("/events", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle_events(req, res);
    });
    server.Get("/version", [impl](const httplib::Request& req, httplib::Response& res) {
        if (!impl->token_given(req)) {
            res.status = 401;
            return;
        }
        res.set_content(impl->version, "text/plain");
    });
    // Matches every path, and routes are tried in the order they were added, so it must stay after
    // /events and /version.
    server.Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle_page(req, res);
    });
}

TestBridge::~TestBridge() {
    stop();
}

// Port 0 lets the system choose a free one, and the port really bound is returned. An error leaves
// no thread running.
qo_core::Result<std::uint16_t, std::string> TestBridge::start(std::uint16_t port) {
    if (m_impl->token.empty()) return qo_core::Err{std::string("no random source for the token")};
    if (m_impl->stop_event < 0) return qo_core::Err{std::string("can't make the stop event")};
    int bound = port == 0 ? m_impl->server.bind_to_any_port("127.0.0.1")
                          : (m_impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return qo_core::Err{fmt::format("can't listen on 127.0.0.1:{}", port)};
    // Stored before the server's thread starts, since the host check compares each request with
    // it.
    m_impl->port = static_cast<std::uint16_t>(bound);
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->server.listen_after_bind(); });
    return m_impl->port;
}

// Reaches only the streams open at this moment; nothing is kept for later ones. Name and payload
// must each be a single line, because a line break would end the field early.
void TestBridge::emit(std::string_view event, std::string_view payload_json) {
    const std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
    std::lock_guard lock(m_impl->streams_mutex);
    for (auto& s : m_impl->streams) {
        std::lock_guard l(s->mutex);
        s->frames.push_back(frame);
        s->cv.notify_all();
    }
}

// Waiting calls and streams are released first, because the join at the end waits for the threads
// they hold. A second call does no harm: the thread is no longer joinable then.
void TestBridge::stop() {
    if (!m_impl) return;
    {
        std::lock_guard lock(m_impl->calls_mutex);
        m_impl->stopping = true;
        for (const auto& call : m_impl->calls) {
            {
                std::lock_guard l(call->mutex);
                call->cancelled = true;
            }
            call->cv.notify_all();
        }
    }
    {
        std::lock_guard lock(m_impl->streams_mutex);
        m_impl->streams_closed = true;
        for (auto& s : m_impl->streams) {
            std::lock_guard l(s->mutex);
            s->closed = true;
            s->cv.notify_all();
        }
    }
    if (m_impl->stop_event >= 0) {
        const std::uint64_t one = 1;
        // The event is not read anywhere, so it stays readable and ends the waits that begin later
        // as well as those under way.
        [[maybe_unused]] auto n = ::write(m_impl->stop_event, &one, sizeof one);
    }
    // False when start failed or wasn't called, so there is no server to stop.
    if (m_impl->thread.joinable()) {
        m_impl->server.stop();
        m_impl->thread.join();
    }
}

const std::string& TestBridge::token() const {
    return m_impl->token;
}
// 0 until start has succeeded.
std::uint16_t TestBridge::port() const {
    return m_impl->port;
}

}  // namespace qo_tray_lib::bridge
