// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::qo_client {

namespace {

// The ticket arrives inside an outer object under "issue", so the wrapper is taken off before
// read_issue sees the record.
json::Result<records::Issue> parse_issue_wrap(std::string_view body) {
    return records::read_wrap<records::Issue>(body, "issue", records::read_issue);
}

// The most threads, and so the most requests at one time, that one call of get_issue_details uses.
constexpr std::size_t detail_concurrency = 4;

}  // namespace

// Easy8 text stays as received and has no separate source. For the other kind, the Markdown is
// kept in the source fields and the display fields become HTML. Run it once per ticket: a second
// run would store the HTML as the source and convert it again.
void convert_issue_text(ServerKind kind, records::Issue& issue) {
    if (kind == ServerKind::Easy8) {
        issue.description_source.reset();
        for (records::Journal& j : issue.journals) j.source.reset();
        return;
    }
    // The source has to be copied before the next line overwrites the description with HTML. The
    // journals below follow the same order.
    issue.description_source = issue.description;
    if (issue.description) issue.description = sanitize::markdown_to_html(*issue.description);
    for (records::Journal& j : issue.journals) {
        j.source = j.notes;
        if (j.notes) j.notes = sanitize::markdown_to_html(*j.notes);
    }
}

// Returns the ticket with its text as the server sent it. Callers that show the text must run
// convert_issue_text themselves, as get_issue_detail does.
ClientResult<records::Issue> get_issue_json(const Client& client, std::string_view path) {
    return get_json<records::Issue>(client, path, parse_issue_wrap, ticket_answer_limit);
}

// Fetches one ticket and puts it into a settled form: text converted, relations and children
// always set, children ordered by id. Callers can thus read both lists without testing for a
// missing one, and an empty list stands for none.
ClientResult<records::Issue> get_issue_detail(const Client& client, std::uint64_t id) {
    QO_TRY_ASSIGN(records::Issue issue,
                  get_issue_json(client, fmt::format(endpoints::issue_detail, id)));
    convert_issue_text(client.kind(), issue);
    if (!issue.relations) issue.relations.emplace();
    if (!issue.children) {
        issue.children.emplace();
    } else {
        // Ordering by id makes the result independent of the order in which the server lists the
        // children.
        std::stable_sort(
            issue.children->begin(), issue.children->end(),
            [](const records::Child& a, const records::Child& b) { return a.id < b.id; });
    }
    return issue;
}

// Results are stored in the order they finish, not in the order of ids, which is why each is
// paired with its id. A failed ticket is stored as an error and doesn't stop the others. An id
// given twice is fetched twice.
std::vector<std::pair<std::uint64_t, ClientResult<records::Issue>>> get_issue_details(
    const Client& client, const std::vector<std::uint64_t>& ids) {
    std::vector<std::pair<std::uint64_t, ClientResult<records::Issue>>> out;
    out.reserve(ids.size());
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            // The atomic step gives each worker its own index, so no id is skipped or taken by two
            // threads. Each worker ends once it draws an index past the end.
            std::size_t i = next.fetch_add(1);
            if (i >= ids.size()) return;
            auto result = get_issue_detail(client, ids[i]);
            // Taken only after the fetch, so the requests run side by side and just the append is
            // serialized.
            std::lock_guard lock(mutex);
            out.emplace_back(ids[i], std::move(result));
        }
    };
    std::vector<std::thread> threads;
    // Never starts more threads than there are ids: two ids get two threads, and an empty list
    // starts none.
    for (std::size_t t = 0; t < std::min(detail_concurrency, ids.size()); ++t) {
        threads.emplace_back(http_transport::under_current_cancel(worker));
    }
    // The workers use out, next and mutex by reference, so they must all have ended before this
    // function returns.
    for (auto& t : threads) t.join();
    return out;
}

// Prefers the first activity that is both default and active, then the first active one. With 8 as
// an inactive default and 9 active, the answer is 9. The result is empty when none is active.
std::optional<std::uint64_t> choose_activity(const std::vector<records::Activity>& activities) {
    for (const auto& a : activities) {
        if (a.is_default && a.active) return a.id;
    }
    for (const auto& a : activities) {
        if (a.active) return a.id;
    }
    return std::nullopt;
}

ClientResult<std::vector<records::Activity>> get_activities(const Client& client) {
    return get_json<std::vector<records::Activity>>(client, endpoints::activities,
                                                    records::read_activities, lookup_answer_limit);
}

// Asks the server once per client and then answers from the cache. Two threads arriving together
// may both ask, which only costs an extra request.
ClientResult<std::optional<std::uint64_t>> time_activity_id(const Client& client) {
    if (auto cached = client.cached_activity()) return std::optional<std::uint64_t>(*cached);
    QO_TRY_ASSIGN(auto activities, get_activities(client));
    auto chosen = choose_activity(activities);
    // An empty choice isn't cached, so the next call asks again and can find an activity enabled
    // in the meantime.
    if (chosen) client.cache_activity(*chosen);
    return chosen;
}

// The user "me" is resolved by the server from the API key. Even without a page limit,
// time_entry_pages still fails when the total needs more than max_list_pages pages.
ClientResult<std::vector<records::TimeEntry>> my_time_entries(const Client& client,
                                                              records::Date from,
                                                              records::Date to) {
    return time_entry_pages(
        client,
        fmt::format("user_id=me&from={}&to={}", records::date_text(from), records::date_text(to)),
        no_page_limit);
}

std::string download_path(std::uint64_t attachment_id) {
    return fmt::format(endpoints::attachment_download, attachment_id);
}

std::string thumbnail_path(std::uint64_t attachment_id) {
    return fmt::format(endpoints::attachment_thumbnail, attachment_id);
}

// Fetches raw bytes, so it doesn't ask for JSON. It replaces the client's timeout with 120
// seconds, and the usual body cap with the caller's limit.
ClientResult<std::string> download(const Client& client, std::string_view path,
                                   std::uint64_t limit) {
    http_transport::Request req = client.request("GET", path, false);
    req.timeout = std::chrono::seconds(120);
    req.max_body = limit;
    auto result = client.send_with_key(req);
    if (!result.ok()) {
        // Told apart from other failures so that the user can be shown that the file is too large
        // and not a network error. get_body reports the same case as Unexpected.
        if (result.error().kind == http_transport::FailureKind::TooLarge) {
            return Err{ClientError::file_too_large()};
        }
        return Err{ClientError::network(result.error().text)};
    }
    http_transport::Response& response = result.value();
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    return Err{status_error(response.status)};
}

// Sends the file and returns the token the server gives for it. The token is what a later ticket
// change uses to attach the file; the upload alone doesn't tie it to a ticket.
ClientResult<std::string> upload_file(const Client& client, std::string_view file_name,
                                      std::string bytes) {
    http_transport::Request req = client.request(
        "POST", std::string(endpoints::uploads) + "?" +
                    http_transport::query_string({{"filename", std::string(file_name)}}));
    req.timeout = std::chrono::seconds(300);
    req.headers.push_back({"Content-Type", "application/octet-stream"});
    req.body = std::move(bytes);
    QO_TRY_ASSIGN(http_transport::Response response, send_checked(client, req));
    auto token = records::read_uploaded(response.body);
    // The upload succeeded by its status, but without a readable token the file can't be referred
    // to, so this counts as a failure.
    if (!token.ok()) return Err{ClientError::unexpected(token.error().text())};
    return std::move(token->token);
}

// A validation failure comes back as Refused with the server's own messages, through send_json and
// check_status.
ClientResult<http_transport::Response> update_issue(const Client& client, std::uint64_t id,
                                                    const records::IssueChange& change) {
    return send_json(client, "PUT", fmt::format(endpoints::issue, id),
                     records::issue_change_body(change));
}

namespace {

// Called after the status was found to be 2xx. An error here means that the id can't be read, not
// that nothing was created, and send_failure_of accordingly gives Unsure for it.
ClientResult<std::uint64_t> created_id(const http_transport::Response& response,
                                       std::string_view key) {
    auto created = records::read_wrap<records::Created>(response.body, key, records::read_created);
    if (!created.ok()) return Err{ClientError::unexpected(created.error().text())};
    return created->id;
}

}  // namespace

ClientResult<std::uint64_t> create_issue(const Client& client, const records::NewIssue& issue) {
    QO_TRY_ASSIGN(auto response,
                  send_json(client, "POST", endpoints::issues, records::new_issue_body(issue)));
    return created_id(response, "issue");
}

// Sends a body such as {"time_entry":{"issue_id":7,"hours":1.5,"activity_id":9}}. No date is sent,
// so the server chooses the day. The activity id usually comes from time_activity_id.
ClientResult<std::uint64_t> create_time_entry(const Client& client, std::uint64_t issue_id,
                                              double hours, std::uint64_t activity_id) {
    json::Value entry = json::Value::object();
    entry["issue_id"] = issue_id;
    entry["hours"] = hours;
    entry["activity_id"] = activity_id;
    json::Value body = json::Value::object();
    body["time_entry"] = std::move(entry);
    QO_TRY_ASSIGN(auto response,
                  send_json(client, "POST", endpoints::time_entries, json::to_compact(body)));
    return created_id(response, "time_entry");
}

// Finds out the kind of server by asking for a path with HEAD, which brings no body. The result is
// empty when the answer settles nothing, so a caller shouldn't read that as either kind.
std::optional<ServerKind> probe_server_kind(const Client& client) {
    http_transport::Request req = client.request("HEAD", endpoints::easy8_probe, false);
    auto result = client.send_with_key(req);
    if (!result.ok()) return std::nullopt;
    std::uint16_t status = result->status;
    // 401 and 403 count as found: the server refuses access to the path, while a plain Redmine is
    // recognized by 404.
    if ((status >= 200 && status <= 299) || status == 401 || status == 403)
        return ServerKind::Easy8;
    // Other statuses, such as 500, say nothing about whether the path exists and fall through to
    // the empty result.
    if (status == 404) return ServerKind::Redmine;
    return std::nullopt;
}

}  // namespace qo_core::qo_client
