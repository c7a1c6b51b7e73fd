// SPDX-License-Identifier: MIT
#include "qo_core/redmine/qo_client.h"

#include <fmt/format.h>

#include <atomic>

namespace qo_core::qo_client {

using http_transport::Request;
using http_transport::Response;
using http_transport::TransportError;
using http_transport::TransportResult;

namespace {

// Strips every slash at the end, so "base//" becomes "base" and a string of slashes alone becomes
// empty. url() relies on this to put exactly one slash between base and path.
std::string trim_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

// The date of an IMF-fixdate such as "Tue, 15 Dec 2026 05:42:38 GMT".
std::optional<records::Date> date_of_http_date(std::string_view text) {
    // The names are compared by exact case, and a match at index i gives month i + 1, so "Dec" at
    // index 11 gives 12.
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto comma = text.find(", ");
    // The date part "15 Dec 2026" is 11 characters and starts two past the comma, so the text
    // needs at least comma + 13 characters. This check is what keeps the fixed indexes into rest,
    // up to rest[10], within bounds.
    if (comma == std::string_view::npos || text.size() < comma + 13) return std::nullopt;
    std::string_view rest = text.substr(comma + 2);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Fixed columns: day at 0 and 1, month name at 3 to 5, year at 7 to 10, with spaces at 2 and
    // 6. A one-digit day without a leading zero is therefore turned down.
    if (!digit(rest[0]) || !digit(rest[1]) || rest[2] != ' ' || rest[6] != ' ') return std::nullopt;
    unsigned day = static_cast<unsigned>((rest[0] - '0') * 10 + (rest[1] - '0'));
    unsigned month = 0;
    for (unsigned i = 0; i < 12; ++i) {
        if (rest.substr(3, 3) == months[i]) month = i + 1;
    }
    int year = 0;
    for (std::size_t i = 7; i < 11; ++i) {
        if (!digit(rest[i])) return std::nullopt;
        year = year * 10 + (rest[i] - '0');
    }
    records::Date d{date::year{year}, date::month{month}, date::day{day}};
    // month stays 0 when no name matched, and ok() turns down days the month doesn't have, such as
    // 31 Feb.
    if (month == 0 || !d.ok()) return std::nullopt;
    return d;
}

}  // namespace

// Refused gives its text unchanged because check_status already put a readable message there,
// while the other kinds add their own wording. The switch has no default, and the empty string
// after it only serves a value outside the enum.
std::string client_error_text(const ClientError& e) {
    using K = ClientError::Kind;
    switch (e.kind) {
        case K::KeyRejected:
            return "api key rejected";
        case K::Forbidden:
            return "forbidden";
        case K::NotFound:
            return "not found";
        case K::ServerError:
            return fmt::format("server error {}", e.status);
        case K::Network:
            return fmt::format("network error: {}", e.text);
        case K::Unreachable:
            return fmt::format("can't reach {}: {}", server_kind::server_name(), e.text);
        case K::Unexpected:
            return fmt::format("unexpected response: {}", e.text);
        case K::FileTooLarge:
            return "file is too large";
        case K::Refused:
            return e.text;
    }
    return {};
}

// Sorts an error by what it says about a change that was sent. Only a failed connection proves
// that nothing arrived, so only Unreachable gives NotDelivered.
SendFailure send_failure_of(const ClientError& e) {
    using K = ClientError::Kind;
    switch (e.kind) {
        case K::Unreachable:
            return {SendVerdict::NotDelivered, {}};
        // The server may have carried out the change before the answer was lost, failed or turned
        // out unreadable. For example, created_id reports Unexpected after a success status, when
        // the record probably exists already. Sending again on such a verdict could make a
        // duplicate.
        case K::ServerError:
        case K::Network:
        case K::Unexpected:
            return {SendVerdict::Unsure, {}};
        case K::Refused:
            return {SendVerdict::Refused, e.text};
        case K::KeyRejected:
        case K::Forbidden:
        case K::NotFound:
        case K::FileTooLarge:
            return {SendVerdict::Refused, client_error_text(e)};
    }
    return {SendVerdict::Unsure, {}};
}

// The timeout is cut down to whole milliseconds, so 1,900,000 ns becomes 1 ms and anything under a
// millisecond becomes 0. A null transport is replaced by the default one, so send_with_key can use
// m_transport without a check.
Client::Client(std::string base_url, std::string api_key, std::chrono::nanoseconds timeout,
               std::shared_ptr<http_transport::HttpTransport> transport)
    : m_base_url(trim_trailing_slashes(std::move(base_url))),
      m_api_key(std::move(api_key)),
      m_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(timeout)),
      m_transport(transport ? std::move(transport) : http_transport::default_transport()) {}

// Drops the path's leading slashes and adds one, so base "a" gives "a/b" for both "b" and "/b". An
// empty path gives the base with a slash at its end.
std::string Client::url(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out = m_base_url;
    out.push_back('/');
    out.append(path);
    return out;
}

// The common start of each request here: full address, client timeout, body cap and key header.
// Callers change the returned value before sending it, as get_body does with max_body and download
// with both limits.
Request Client::request(std::string method, std::string_view path, bool accept_json) const {
    Request req;
    req.method = std::move(method);
    req.url = url(path);
    req.timeout = m_timeout;
    // The answer to a change or an upload is one small record; downloads set their own limit.
    req.max_body = answer_limit;
    req.headers.push_back({"X-Redmine-API-Key", m_api_key});
    // Left out where the answer isn't read as JSON, as in download and probe_server_kind.
    if (accept_json) req.headers.push_back({"Accept", "application/json"});
    return req;
}

// An ok result only means that an answer came; its status may still be 404 or 500, and the caller
// has to check it. The date is noted from success answers only, and the result is passed on
// unchanged.
TransportResult Client::send_with_key(const Request& req) const {
    TransportResult result = m_transport->send(req);
    if (result.ok() && is_success(result->status)) note_server_date(*result);
    return result;
}

// Keeps the last known date when the header is missing or can't be read. With several requests
// running at once, the one that takes the lock last sets the date.
void Client::note_server_date(const Response& response) const {
    auto header = response.header("Date");
    if (!header) return;
    if (auto d = date_of_http_date(*header)) {
        std::lock_guard lock(m_date_mutex);
        m_server_date = *d;
    }
}

// Returns a copy made under the lock, because worker threads sharing this client may be storing a
// new date at the same moment.
std::optional<records::Date> Client::server_date() const {
    std::lock_guard lock(m_date_mutex);
    return m_server_date;
}

// The activity has a mutex of its own, so reading it never waits for a date update.
// time_activity_id fills this cache, and it lives as long as the client.
std::optional<std::uint64_t> Client::cached_activity() const {
    std::lock_guard lock(m_activity_mutex);
    return m_activity;
}

void Client::cache_activity(std::uint64_t id) const {
    std::lock_guard lock(m_activity_mutex);
    m_activity = id;
}

// Adds both parts as nanoseconds, so 1 second and 500,000,000 nanos make 1.5 s, which the
// constructor then stores as 1500 ms.
ClientPtr build_client(std::string base_url, std::string api_key, std::uint64_t seconds,
                       std::uint32_t nanos,
                       std::shared_ptr<http_transport::HttpTransport> transport) {
    auto timeout = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
    return std::make_shared<Client>(std::move(base_url), std::move(api_key), timeout,
                                    std::move(transport));
}

ClientPtr build_client_default(std::string base_url, std::string api_key,
                               std::shared_ptr<http_transport::HttpTransport> transport) {
    return build_client(std::move(base_url), std::move(api_key), 20, 0, std::move(transport));
}

// Keeps a single client for the whole process and reuses it while address, key and kind all stay
// the same. A change in one of them builds a new client, which also drops the cached activity and
// date that belonged to the old one. Callers still holding the old pointer keep that client alive
// and can finish their requests with it.
ClientPtr shared_client(const std::string& base_url, const std::string& api_key, ServerKind kind) {
    struct Slot {
        std::string base_url;
        std::string api_key;
        ServerKind kind = ServerKind::Easy8;
        ClientPtr client;
    };
    static std::mutex mutex;
    static Slot slot;
    // Held through both the comparison and the rebuild, so two threads asking at once for the same
    // new settings get one client, not two.
    std::lock_guard lock(mutex);
    if (!slot.client || slot.base_url != base_url || slot.api_key != api_key || slot.kind != kind) {
        auto client = build_client_default(base_url, api_key);
        // Set before the client goes into the slot, so no caller can receive it with the wrong
        // kind.
        client->set_kind(kind);
        slot = Slot{base_url, api_key, kind, std::move(client)};
    }
    return slot.client;
}

// Reads a whole body with a cap chosen by the caller in place of the default one. Unlike
// send_checked, it reports a failed connection as Network, not Unreachable.
ClientResult<std::string> get_body(const Client& client, std::string_view path,
                                   std::uint64_t limit) {
    Request req = client.request("GET", path);
    req.max_body = limit;
    TransportResult result = client.send_with_key(req);
    if (!result.ok()) {
        const TransportError& e = result.error();
        // The status came but its body could not be read whole.
        if (e.kind == http_transport::FailureKind::TooLarge ||
            e.kind == http_transport::FailureKind::BodyRead) {
            return Err{ClientError::unexpected(e.text)};
        }
        return Err{ClientError::network(e.text)};
    }
    Response& response = result.value();
    // The body is moved out of the local result, which spares a copy of what may be a long answer.
    if (is_success(response.status)) return std::move(response.body);
    return Err{status_error(response.status)};
}

// Expects a status that already failed the success test. Everything but 401, 403 and 404 lands in
// ServerError with its number, so 429 reads "server error 429".
ClientError status_error(int status) {
    switch (status) {
        case 401:
            return ClientError::key_rejected();
        case 403:
            return ClientError::forbidden();
        case 404:
            return ClientError::not_found();
        default:
            return ClientError::server_error(status);
    }
}

// Passes a success answer through and treats 422 apart, because Redmine uses it for validation
// errors and lists them in the body. Messages "A" and "B" become the single text "A; B".
ClientResult<Response> check_status(Response response) {
    if (is_success(response.status)) return response;
    if (response.status != 422) return Err{status_error(response.status)};
    auto errors = records::read_errors(response.body);
    if (errors.ok() && !errors->empty()) {
        std::string joined;
        for (const std::string& e : *errors) {
            if (!joined.empty()) joined += "; ";
            joined += e;
        }
        return Err{ClientError::refused(std::move(joined))};
    }
    // Reached when the 422 body can't be read or lists no messages. The result is still Refused,
    // so send_failure_of doesn't take it for an unsure delivery.
    return Err{
        ClientError::refused(fmt::format("{} refused the change", server_kind::server_name()))};
}

// Keeps a failed connection apart from later failures, since send_failure_of turns the first into
// NotDelivered and the rest into Unsure.
ClientError client_error_from_transport(const TransportError& e) {
    if (e.kind == http_transport::FailureKind::Connect) return ClientError::unreachable(e.text);
    return ClientError::network(e.text);
}

// The sending path for changes and uploads: transport failures are translated first, then the
// status is checked. A caller that gets a Response from here knows its status is 2xx.
ClientResult<Response> send_checked(const Client& client, const Request& req) {
    TransportResult result = client.send_with_key(req);
    if (!result.ok()) return Err{client_error_from_transport(result.error())};
    return check_status(std::move(result).value());
}

// The body must already be JSON text; it is sent as given, with only the matching content type
// added.
ClientResult<Response> send_json(const Client& client, std::string method, std::string_view path,
                                 std::string body) {
    Request req = client.request(std::move(method), path);
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(body);
    return send_checked(client, req);
}

}  // namespace qo_core::qo_client
