// SPDX-License-Identifier: MIT
#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "qo_core/redmine/http_transport.h"

namespace qo_core::http_transport {

namespace {

// Sends one HTTP request through libcurl and turns its outcome into a Response or a
// TransportError. send_impl checks the headers, sets up an easy handle and gives it to perform,
// which drives the transfer while on_header and on_body fill an Exchange. A cancel comes from the
// process-wide flag or from the token in the thread's t_cancel; cancel_reason reads both, and
// eventfds wake a waiting transfer. Connections are kept per thread, while DNS and TLS session
// data are shared across a transport's threads under its mutexes. Query text is percent-encoded by
// the helpers at the end.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Bytes a header value may not hold: they would end the header or the request early.
bool header_value_ok(std::string_view v) {
    // Read as unsigned char, so UTF-8 bytes from 128 up don't turn negative and fail the c <= 8
    // test. Tab (9) passes, line feed (10) and carriage return (13) don't; an empty value passes.
    for (unsigned char c : v) {
        if (c <= 8 || (c >= 10 && c <= 31) || c == 127) return false;
    }
    return true;
}

// State of one transfer, shared by the two callbacks and send_impl. It lives on send_impl's stack
// and only borrows the request, so both must outlast perform.
struct Exchange {
    const Request* request = nullptr;
    Response response;
    bool too_large = false;
    /// The status of the last status line; 0 before one came.
    unsigned status = 0;
    /// A failed status whose body went over the limit: the status stands, the body is dropped.
    bool body_dropped = false;
};

/// The status code of a line "HTTP/1.1 404 Not Found" ("HTTP/2 404"); 0 when there is none.
unsigned status_of(std::string_view line) {
    auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    unsigned code = 0;
    // Exactly three digits after the first space are read. For "HTTP/2 404" the space is at 6, i
    // runs from 7 to 10 and code goes 4, 40, 404; "HTTP/2 40" ends with i at 9 and gives 0.
    std::size_t i = space + 1;
    for (; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
    }
    return i == space + 4 ? code : 0;
}

/// Only a successful answer's body (or one without a readable status) counts against the size
/// limit; a failed status is reported as such, whatever its body's size.
bool success(const Exchange& ex) {
    return ex.status == 0 || (ex.status >= 200 && ex.status <= 299);
}

// libcurl calls this with one complete header line, not null-terminated. Returning anything but
// size * n aborts the transfer, so lines that are skipped still report their full length.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim reply): start the header list afresh.
        ex->response.headers.clear();
        ex->status = status_of(line);
        return size * n;
    }
    auto colon = line.find(':');
    // The blank line that ends the header block has no colon and is passed over here.
    if (colon == std::string_view::npos) return size * n;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (iequals(name, "content-length")) {
        std::uint64_t declared = 0;
        bool digits = !value.empty();
        for (char c : value) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            declared = declared * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // The comparison is strict, so a body of exactly max_body bytes is accepted. A failed
        // status goes on despite a large length, and on_body drops the body if it really exceeds
        // the limit.
        if (digits && declared > ex->request->max_body && success(*ex)) {
            ex->too_large = true;
            return 0;  // refused before any of the body is read
        }
    }
    // Names keep the case they came in and repeated headers stay separate entries in order of
    // arrival; Response::header ignores case and picks the first.
    ex->response.headers.push_back({std::string(name), std::string(value)});
    return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::size_t len = size * n;
    // Tested before appending, so the stored body stays within the limit. With max_body 10 and 8
    // bytes held, a chunk of 2 fits and a chunk of 3 makes 11 and ends the transfer.
    if (ex->response.body.size() + len > ex->request->max_body) {
        if (success(*ex)) {
            ex->too_large = true;
        } else {
            ex->body_dropped = true;
            ex->response.body.clear();
        }
        // A count short of len makes libcurl end the transfer with a write error. The flag set
        // above tells send_impl the real reason.
        return 0;
    }
    ex->response.body.append(data, len);
    return len;
}

// Set once the program quits: every transfer in progress ends and no new one starts. The event
// stays readable from then on, so every transfer waiting on its socket wakes at once.
std::atomic<bool> g_cancelled{false};

int cancel_event() {
    // Created once, on the first call from whichever thread. If eventfd fails, -1 is kept for
    // good, so callers test for fd >= 0 and transfers rely on the poll timeout instead.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// The token the thread runs under, if any.
thread_local std::shared_ptr<CancelToken> t_cancel;

constexpr const char* cancelled_text = "the program is closing";
constexpr const char* stopped_text = "the request was stopped";

/// Why a transfer may not go on, or none.
const char* cancel_reason() {
    // Quitting wins over a stopped token when both are set. The texts are string literals, so the
    // returned pointer stays valid after the transfer is gone.
    if (g_cancelled.load()) return cancelled_text;
    if (t_cancel && t_cancel->cancelled()) return stopped_text;
    return nullptr;
}

// The thread's multi handle and with it the thread's connection cache, kept for its later
// requests and closed when the thread ends: libcurl supports no connection cache used by
// concurrent threads.
CURLM* thread_multi() {
    struct Multi {
        CURLM* handle = curl_multi_init();
        Multi() = default;
        Multi(const Multi&) = delete;
        Multi& operator=(const Multi&) = delete;
        ~Multi() {
            if (handle != nullptr) curl_multi_cleanup(handle);
        }
    };
    // Built on the thread's first request. If curl_multi_init failed then, the null handle stays
    // for the thread's life and perform reports it on each call.
    thread_local Multi multi;
    return multi.handle;
}

// The transfer on the thread's multi handle, so that a cancel wakes its wait for the socket.
// `cancelled` names the cancel that ended it.
CURLcode perform(CURL* curl, const char*& cancelled) {
    CURLM* multi = thread_multi();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    // Past this point every way out must reach curl_multi_remove_handle below, because the caller
    // frees the easy handle next; the loop therefore leaves by break, not by return.
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    std::array<curl_waitfd, 2> wakes{};
    unsigned count = 0;
    // Descriptors that could not be opened, or a missing token, are left out, so count is 0, 1 or
    // 2 and the filled entries are contiguous.
    for (const int fd : {cancel_event(), t_cancel ? t_cancel->event() : -1}) {
        if (fd >= 0) wakes[count++] = curl_waitfd{fd, CURL_WAIT_POLLIN, 0};
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // Checked ahead of completion: a transfer that finishes in the same round as a cancel is
        // still reported as cancelled. Otherwise this assignment leaves `cancelled` null.
        if ((cancelled = cancel_reason()) != nullptr) break;
        if (running == 0) {
            int left = 0;
            // Only one easy handle is on this multi handle, so a DONE message can only be about
            // this transfer.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            }
            break;
        }
        // The wait ends on socket activity, on a wake event or after 1000 ms. The last bound means
        // a cancel is noticed within about a second even without an eventfd.
        if (curl_multi_poll(multi, count > 0 ? wakes.data() : nullptr, count, 1000, nullptr) !=
            CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    // Detaching the easy handle leaves its connection in the multi handle's cache, ready for the
    // thread's next request.
    curl_multi_remove_handle(multi, curl);
    return code;
}

// Maps on the curl code alone. TooLarge and BodyRead need the Exchange or the status as well, so
// send_impl decides those.
FailureKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
            return FailureKind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::Timeout;
        default:
            return FailureKind::Other;
    }
}

// Owns the share handle and the mutexes behind it. libcurl holds `this` as the lock callbacks'
// user pointer, so the object can't be copied and must outlive the requests it sends.
class CurlTransport final : public HttpTransport {
public:
    explicit CurlTransport(std::string user_agent) : m_user_agent(std::move(user_agent)) {
        static std::once_flag once;
        // Runs once for the whole process, however many transports are made, and before this
        // constructor's other libcurl calls.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_share = curl_share_init();
        // Several threads may use the share at once, and libcurl does no locking of its own, so
        // both callbacks are set before any easy handle gets the share.
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // Easy handles using the share must be gone by now; send_impl frees its own before returning.
    // The mutexes are destroyed after this body, so locking during the cleanup still finds them.
    ~CurlTransport() override { curl_share_cleanup(m_share); }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

protected:
    TransportResult send_impl(const Request& request) override {
        // Comes before any curl object exists, so the early returns have nothing to free.
        for (const Header& h : request.headers) {
            if (!header_value_ok(h.value) || !header_value_ok(h.name)) {
                return Err{TransportError{FailureKind::Other,
                                          fmt::format("invalid value for header {}", h.name)}};
            }
        }
        if (const char* reason = cancel_reason())
            return Err{TransportError{FailureKind::Other, reason}};
        CURL* curl = curl_easy_init();
        if (curl == nullptr) return Err{TransportError{FailureKind::Other, "http client"}};
        Exchange ex;
        ex.request = &request;
        char errbuf[CURL_ERROR_SIZE] = {};
        curl_slist* headers = nullptr;
        for (const Header& h : request.headers) {
            // libcurl reads "Name:" with nothing after it as an order to remove that header;
            // "Name;" is its form for sending the header with an empty value.
            std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
            headers = curl_slist_append(headers, line.c_str());
        }
        // Keep curl from adding "Expect: 100-continue" to large uploads.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_SHARE, m_share);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // A redirect is not followed: the 3xx status and its headers go back to the caller as an
        // ordinary Response.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.connect_timeout.count()));
        // libcurl takes 0 here as no limit on the whole transfer, whereas 0 for the connect
        // timeout above selects its built-in default.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // The comparison is case-sensitive, and a body given with GET or HEAD is not sent.
        if (request.method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            // libcurl doesn't copy this buffer, so request.body must stay unchanged until the
            // transfer ends. The explicit size lets the body hold zero bytes. Other methods, such
            // as PUT, use the same upload and only replace the method word.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            if (request.method != "POST") {
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
        }
        const char* cancelled = nullptr;
        CURLcode code = perform(curl, cancelled);
        long status = 0;
        // The status must be read before the easy handle is freed, and the header list may be
        // freed only once the transfer is over.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // The order of these tests matters. A cancel leaves code at CURLE_OK, and a callback that
        // stopped the transfer leaves a write error in it, so the flags are looked at before code.
        if (cancelled != nullptr) return Err{TransportError{FailureKind::Other, cancelled}};
        if (ex.too_large) {
            return Err{TransportError{FailureKind::TooLarge, "response body over the size limit"}};
        }
        if (ex.body_dropped) {
            // A 500 with an oversized page thus arrives as status 500 with its headers and an
            // empty body, not as a transport error.
            ex.response.status = static_cast<std::uint16_t>(status);
            return std::move(ex.response);
        }
        if (code != CURLE_OK) {
            std::string text = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            FailureKind kind = kind_of(code);
            // A status came but the connection broke while the answer was being read. With no
            // status, the same codes stay Other.
            if (status != 0 && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR)) {
                kind = FailureKind::BodyRead;
            }
            return Err{TransportError{kind, std::move(text)}};
        }
        ex.response.status = static_cast<std::uint16_t>(status);
        return std::move(ex.response);
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // The same data kind gives the same index in lock and unlock, and the modulo keeps it
        // inside the array. The access mode is ignored, so readers exclude each other too.
        static_cast<CurlTransport*>(user)->m_locks[static_cast<std::size_t>(data) % 8].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlTransport*>(user)->m_locks[static_cast<std::size_t>(data) % 8].unlock();
    }

    std::string m_user_agent;
    CURLSH* m_share = nullptr;
    std::array<std::mutex, 8> m_locks;
};

}  // namespace

// The first match wins. The view points into this Response's own string, so it must not outlive
// the Response or a change to its headers.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (iequals(h.name, name)) return std::string_view(h.value);
    }
    return std::nullopt;
}

void cancel_transfers() {
    // Only the first call writes the event. The flag is set before the write, so a transfer woken
    // by the event already finds its reason.
    if (g_cancelled.exchange(true)) return;
    const int fd = cancel_event();
    const std::uint64_t one = 1;
    if (fd >= 0) {
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    }
}

CancelToken::CancelToken() : m_event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// perform polls this descriptor through t_cancel, whose shared ownership keeps the token, and so
// the open descriptor, alive during a transfer.
CancelToken::~CancelToken() {
    if (m_event >= 0) ::close(m_event);
}

void CancelToken::cancel() {
    // Repeated calls do nothing. As in cancel_transfers, the flag precedes the event, and without
    // an event the flag alone still stops the transfer at the next poll timeout.
    if (m_cancelled.exchange(true)) return;
    const std::uint64_t one = 1;
    if (m_event >= 0) {
        [[maybe_unused]] auto n = ::write(m_event, &one, sizeof one);
    }
}

// Installs the token for this thread and remembers the one before it, so nested scopes restore in
// reverse order. The scope must end on the thread that opened it, because t_cancel is per thread;
// a null token lifts the outer one meanwhile.
CancelScope::CancelScope(std::shared_ptr<CancelToken> token)
    : m_before(std::exchange(t_cancel, std::move(token))) {}

CancelScope::~CancelScope() {
    t_cancel = std::move(m_before);
}

std::shared_ptr<CancelToken> current_cancel() {
    return t_cancel;
}

bool transfers_cancelled() {
    return cancel_reason() != nullptr;
}

std::shared_ptr<HttpTransport> make_curl_transport(std::string user_agent) {
    return std::make_shared<CurlTransport>(std::move(user_agent));
}

std::shared_ptr<HttpTransport> default_transport() {
    static std::shared_ptr<HttpTransport> transport = make_curl_transport("qo-core/0.140.1");
    return transport;
}

// Works byte by byte: a space becomes "%20", not "+", and a two-byte UTF-8 letter C3 A9 becomes
// "%C3%A9". The unsigned type keeps c >> 4 within 0 to 15 for indexing hex.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The pairs ("a b", "1&2") and ("c", "") give "a%20b=1%262&c=". Order and repeated names are kept,
// no "?" is put in front, and no pairs give an empty string.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += percent_encode(name);
        out.push_back('=');
        out += percent_encode(value);
    }
    return out;
}

}  // namespace qo_core::http_transport
