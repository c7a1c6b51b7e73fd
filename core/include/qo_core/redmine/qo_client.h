// SPDX-License-Identifier: MIT
// The server: may use base, json, records, store, text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/issue_change.h"
#include "qo_core/records/list_items.h"
#include "qo_core/records/reference.h"
#include "qo_core/records/replies.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/server_kind.h"

namespace qo_core::qo_client {

using server_kind::ServerKind;

/// The failure of a server request.
struct ClientError {
    enum class Kind {
        KeyRejected,  ///< 401
        Forbidden,    ///< 403
        NotFound,     ///< 404
        ServerError,  ///< any other failed status, with its code
        Network,      ///< a transport failure
        Unreachable,  ///< a send of a change whose connection could not be made
        Unexpected,   ///< a reply that is not the expected JSON
        FileTooLarge,
        Refused,  ///< the server refused a change, with its messages
    };
    Kind kind = Kind::Network;
    std::uint16_t status = 0;  ///< `ServerError` only
    std::string text;          ///< `Network`, `Unreachable`, `Unexpected`, `Refused`

    static ClientError key_rejected() { return {Kind::KeyRejected, 0, {}}; }
    static ClientError forbidden() { return {Kind::Forbidden, 0, {}}; }
    static ClientError not_found() { return {Kind::NotFound, 0, {}}; }
    static ClientError server_error(std::uint16_t code) { return {Kind::ServerError, code, {}}; }
    static ClientError network(std::string t) { return {Kind::Network, 0, std::move(t)}; }
    static ClientError unreachable(std::string t) { return {Kind::Unreachable, 0, std::move(t)}; }
    static ClientError unexpected(std::string t) { return {Kind::Unexpected, 0, std::move(t)}; }
    static ClientError file_too_large() { return {Kind::FileTooLarge, 0, {}}; }
    static ClientError refused(std::string t) { return {Kind::Refused, 0, std::move(t)}; }

    bool operator==(const ClientError&) const = default;
};

template <class T>
using ClientResult = qo_core::Result<T, ClientError>;

/// The English display text: "api key rejected", "server error 500", "can't reach Redmine: …".
std::string client_error_text(const ClientError& e);

/// What becomes of a queued write whose send failed.
enum class SendVerdict {
    NotDelivered,  ///< the server could not be reached; nothing was sent
    Unsure,        ///< the change may have reached the server
    Refused,       ///< refused, with `message`
};
struct SendFailure {
    SendVerdict verdict = SendVerdict::Unsure;
    std::string message;
};
SendFailure send_failure_of(const ClientError& e);

/// The server client for one address, key and kind. Shared; safe to use from many threads.
class Client {
public:
    Client(std::string base_url, std::string api_key, std::chrono::nanoseconds timeout,
           std::shared_ptr<http_transport::HttpTransport> transport);

    const std::string& base_url() const { return m_base_url; }
    ServerKind kind() const { return m_kind; }
    void set_kind(ServerKind kind) { m_kind = kind; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    /// The URL of a path: the base address, one "/", the path without its leading "/".
    std::string url(std::string_view path) const;

    /// A request to `path` with the key header (and "Accept: application/json" when asked).
    http_transport::Request request(std::string method, std::string_view path,
                                    bool accept_json = true) const;
    /// Sends a request built by `request`; notes the server's date from a successful reply.
    http_transport::TransportResult send_with_key(const http_transport::Request& req) const;

    std::optional<std::uint64_t> cached_activity() const;
    void cache_activity(std::uint64_t id) const;

    /// The date part of the `Date` header of the last successful reply.
    std::optional<records::Date> server_date() const;

private:
    void note_server_date(const http_transport::Response& response) const;

    std::string m_base_url;
    std::string m_api_key;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<http_transport::HttpTransport> m_transport;
    ServerKind m_kind = ServerKind::Easy8;
    mutable std::mutex m_activity_mutex;
    mutable std::optional<std::uint64_t> m_activity;
    mutable std::mutex m_date_mutex;
    mutable std::optional<records::Date> m_server_date;
};

using ClientPtr = std::shared_ptr<Client>;

/// A new client (not cached), kind Easy8. A null transport means the process's curl transport.
ClientPtr build_client(std::string base_url, std::string api_key, std::uint64_t seconds,
                       std::uint32_t nanos,
                       std::shared_ptr<http_transport::HttpTransport> transport = nullptr);
/// `build_client` with 20 seconds.
ClientPtr build_client_default(std::string base_url, std::string api_key,
                               std::shared_ptr<http_transport::HttpTransport> transport = nullptr);
/// The process's one cached client for this address text, key and kind; replaced when any
/// of the three differs from the last call.
ClientPtr shared_client(const std::string& base_url, const std::string& api_key, ServerKind kind);

/// The largest JSON answers read; a longer body fails as `Unexpected` before it is all received.
/// A page of 100 tickets, projects, members or time entries, or a project's details: 100
/// tickets with long descriptions are a few MB.
inline constexpr std::uint64_t answer_limit = 16'000'000;
/// One ticket with its whole history (comments, attachments, relations, children).
inline constexpr std::uint64_t ticket_answer_limit = 32'000'000;
/// The user, the lookup lists, search hits, a feed of days off: a few hundred KB at most.
inline constexpr std::uint64_t lookup_answer_limit = 4'000'000;

/// GET of a JSON resource of at most `limit` bytes: transport failures are `Network`, 422 is an
/// ordinary `ServerError`.
ClientResult<std::string> get_body(const Client& client, std::string_view path,
                                   std::uint64_t limit = answer_limit);

/// `get_body`, then the body read by `parse` (a whole-body reader giving `json::Result<T>`).
template <class T, class Parse>
ClientResult<T> get_json(const Client& client, std::string_view path, Parse&& parse,
                         std::uint64_t limit = answer_limit) {
    auto body = get_body(client, path, limit);
    if (!body.ok()) return Err{std::move(body).error()};
    json::Result<T> parsed = parse(std::string_view(body.value()));
    if (!parsed.ok()) return Err{ClientError::unexpected(parsed.error().text())};
    return std::move(parsed).value();
}

/// The failure of an answer whose status is no success: the key rejected (401), forbidden
/// (403), not found (404), else a server error.
ClientError status_error(int status);
/// The status mapping of sends: 422 becomes `Refused` with the server's messages.
ClientResult<http_transport::Response> check_status(http_transport::Response response);
/// `Unreachable` when the connection could not be made, else `Network`.
ClientError client_error_from_transport(const http_transport::TransportError& e);
/// Sends a change: `send_with_key`, then `check_status`.
ClientResult<http_transport::Response> send_checked(const Client& client,
                                                    const http_transport::Request& req);
/// A JSON body request (PUT or POST) through `send_checked`.
ClientResult<http_transport::Response> send_json(const Client& client, std::string method,
                                                 std::string_view path, std::string body);

// ---- single resources -------------------------------------------------------------------

/// Working time of an Easy8 user.
struct UserWorkingTime {
    std::optional<double> hours;
    std::optional<std::string> name;
    std::optional<std::string> time_from;
    bool operator==(const UserWorkingTime&) const = default;
};

struct CurrentUser {
    std::uint64_t id = 0;
    std::string login;
    std::string name;  ///< first and last name, trimmed
    std::optional<std::string> mail;
    std::optional<UserWorkingTime> working_time;
};

/// Working time from the member `working_time_calendar`; none unless it is an object.
std::optional<UserWorkingTime> working_time_of(const json::Value& v);
/// The `CurrentUser` made of the server's `User`.
CurrentUser current_user_of(const records::User& user);

ClientResult<CurrentUser> get_current_user(const Client& client);
/// `get_current_user` without the mail.
ClientResult<CurrentUser> current_user(const Client& client);
ClientResult<records::Me> current_me(const Client& client);

/// Moves texts for display: on Redmine the Markdown goes to the sources and HTML replaces it;
/// on Easy8 the sources are cleared.
void convert_issue_text(ServerKind kind, records::Issue& issue);
/// One ticket with journals, attachments, relations and children, converted; children sorted.
ClientResult<records::Issue> get_issue_detail(const Client& client, std::uint64_t id);
/// The detail of many tickets, at most 4 requests at a time; pairs in completion order.
std::vector<std::pair<std::uint64_t, ClientResult<records::Issue>>> get_issue_details(
    const Client& client, const std::vector<std::uint64_t>& ids);
/// A ticket as the server sent it.
ClientResult<records::Issue> get_issue_json(const Client& client, std::string_view path);
/// The activity to log time with: the first default and active one, else the first active one.
ClientResult<std::optional<std::uint64_t>> time_activity_id(const Client& client);
/// The choice `time_activity_id` makes from a list.
std::optional<std::uint64_t> choose_activity(const std::vector<records::Activity>& activities);
ClientResult<std::vector<records::TimeEntry>> my_time_entries(const Client& client,
                                                              records::Date from, records::Date to);

inline constexpr std::uint64_t attachment_limit = 25'000'000;
inline constexpr std::uint64_t picture_limit = 20'000'000;
inline constexpr std::uint64_t thumbnail_limit = 5'000'000;
std::string download_path(std::uint64_t attachment_id);
std::string thumbnail_path(std::uint64_t attachment_id);
/// GET of a file with the key header only, 120 seconds, at most `limit` bytes.
ClientResult<std::string> download(const Client& client, std::string_view path,
                                   std::uint64_t limit);

/// POST of a file to "uploads.json" (300 seconds); gives the upload token. A 413 stays a
/// `ServerError` here; the upload callers decide what it means.
ClientResult<std::string> upload_file(const Client& client, std::string_view file_name,
                                      std::string bytes);
/// PUT "issues/{id}.json" with {"issue": change}.
ClientResult<http_transport::Response> update_issue(const Client& client, std::uint64_t id,
                                                    const records::IssueChange& change);

/// POST "issues.json" with {"issue": …}; gives the new ticket's id.
ClientResult<std::uint64_t> create_issue(const Client& client, const records::NewIssue& issue);
/// POST "time_entries.json" with {"time_entry": {"issue_id", "hours", "activity_id"}}.
ClientResult<std::uint64_t> create_time_entry(const Client& client, std::uint64_t issue_id,
                                              double hours, std::uint64_t activity_id);
/// Tells Easy8 from Redmine: HEAD "easy_swagger.yml" answered 2xx, 401 or 403 is Easy8, 404
/// Redmine; none for any other status or no answer.
std::optional<ServerKind> probe_server_kind(const Client& client);

// ---- paged lists ------------------------------------------------------------------------

inline constexpr std::size_t page_size = 100;
inline constexpr std::size_t no_page_limit = static_cast<std::size_t>(-1);
/// The most pages a list may have: 200 pages of 100 are 20,000 open tickets of one user, projects
/// of one server, members of one project or time entries of one window, far past any real
/// server, while a fetch that long still ends in minutes. A `total_count` beyond it (under the
/// caller's page limit) fails the list as `Unexpected` before any further page is asked for.
inline constexpr std::size_t max_list_pages = 200;

ClientResult<records::Page<records::Issue>> issue_page(const Client& client, std::string_view path);
ClientResult<std::vector<records::Issue>> issue_pages(const Client& client, std::string_view filter,
                                                      std::size_t page_limit);
/// `issue_pages` with each ticket read by `records::read_issue_head`: the texts are neither kept
/// nor converted.
ClientResult<std::vector<records::Issue>> issue_head_pages(const Client& client,
                                                           std::string_view filter,
                                                           std::size_t page_limit);
ClientResult<records::Page<records::TimeEntry>> time_entry_page(const Client& client,
                                                                std::string_view path);
ClientResult<std::vector<records::TimeEntry>> time_entry_pages(const Client& client,
                                                               std::string_view filter,
                                                               std::size_t page_limit);
std::vector<std::string> project_page_paths(std::size_t first, std::size_t end);
ClientResult<records::Page<records::ProjectInfo>> project_page(const Client& client,
                                                               std::string_view path);
ClientResult<std::vector<records::ProjectInfo>> project_pages(const Client& client);
std::vector<std::string> membership_page_paths(std::uint64_t project_id, std::size_t first,
                                               std::size_t end);
ClientResult<records::Page<records::UserMembership>> membership_page(const Client& client,
                                                                     std::string_view path);
/// The users of a project's memberships, sorted by lower-cased name, each id once.
ClientResult<std::vector<records::Named>> project_members(const Client& client,
                                                          std::uint64_t project_id);
/// Sorts users stably by lower-cased name and keeps the first of each id.
void sort_members(std::vector<records::Named>& users);
/// "issues/{id}.json" for every hit of type "issue" whose id the caller doesn't have.
std::vector<std::string> hit_issue_paths(const std::vector<records::Hit>& hits,
                                         const std::set<std::uint64_t>& known);
ClientResult<records::Issue> get_issue_plain(const Client& client, std::string_view path);
/// `get_issue_plain` for every path, up to ten at once; results in path order.
std::vector<ClientResult<records::Issue>> get_issues_plain(const Client& client,
                                                           const std::vector<std::string>& paths);
/// The search path for a text (percent-encoded).
std::string search_path(std::string_view text);
ClientResult<std::vector<records::Hit>> search(const Client& client, std::string_view text);

// ---- lookups ----------------------------------------------------------------------------

ClientResult<std::vector<records::IssueStatus>> get_statuses(const Client& client);
ClientResult<std::vector<records::Priority>> get_priorities(const Client& client);
ClientResult<std::vector<records::Tracker>> get_trackers(const Client& client);
ClientResult<std::vector<records::Activity>> get_activities(const Client& client);
ClientResult<records::UserMemberships> get_my_memberships(const Client& client);
ClientResult<records::ProjectMeta> get_project_meta(const Client& client, std::uint64_t project_id);
ClientResult<records::Allowed> get_allowed_statuses(const Client& client, std::uint64_t issue_id);
/// Another user's login and mail, each as far as the server gives it.
ClientResult<records::UserMail> get_user_mail(const Client& client, std::uint64_t user_id);

}  // namespace qo_core::qo_client
