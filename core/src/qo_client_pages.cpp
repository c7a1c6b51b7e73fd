// SPDX-License-Identifier: MIT
#include <algorithm>
#include <deque>
#include <future>
#include <set>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "qo_core/qo_client.h"

namespace qo_core::qo_client {

namespace {

// Fetches issues, time entries, projects, members and lookup lists as JSON and turns them into
// records. Paged lists share one path: page 0 is fetched alone because its `total_count` tells how
// many pages follow, then the rest are fetched on parallel threads and appended in page order.
// Issue and time entry walks keep a bounded window and obey a page limit, while project and
// membership walks start all remaining pages at once. The first failure in page order becomes the
// result of the whole walk.
constexpr std::size_t further_page_window = 4;

// Rounds up: with a page size of 100, a total of 250 gives 349 / 100 = 3 pages, and a total of 0
// gives 0.
std::size_t page_count(std::uint64_t total) {
    return static_cast<std::size_t>((total + page_size - 1) / page_size);
}

template <class T>
using PageResult = ClientResult<records::Page<T>>;

// Fetches pages [1, last) with at most four outstanding, taken in page order; appends their
// items to `out`. The first failure in page order ends the walk.
template <class T, class FetchPage>
ClientResult<std::monostate> windowed_pages(std::size_t last, FetchPage fetch, std::vector<T>& out) {
    std::deque<std::future<PageResult<T>>> outstanding;
    // Page 0 is the caller's job, so a `last` of 0 or 1 starts nothing and succeeds at once.
    std::size_t next = 1;
    auto start_more = [&] {
        while (next < last && outstanding.size() < further_page_window) {
            // `std::async` copies `fetch` and the page number into the task, so advancing `next`
            // afterwards doesn't disturb a running fetch.
            outstanding.push_back(std::async(std::launch::async, fetch, next));
            ++next;
        }
    };
    start_more();
    while (!outstanding.empty()) {
        PageResult<T> page = outstanding.front().get();
        // The slot must be freed before `start_more` runs, or the window would still count as
        // full. With `last` 7, pages 1 to 4 start together and page 5 starts once page 1 has been
        // taken.
        outstanding.pop_front();
        // Destroying the remaining futures waits for their threads, because they come from
        // `std::async` with `launch::async`. References captured by `fetch` therefore only need to
        // outlive this call. Items of earlier pages stay in `out`.
        if (!page.ok()) return Err{std::move(page).error()};
        for (T& item : page->items) out.push_back(std::move(item));
        start_more();
    }
    return std::monostate{};
}

// Fetches every path at once; items appended in path order; the first failure ends it.
template <class T, class FetchPath>
ClientResult<std::monostate> all_pages(const std::vector<std::string>& paths, FetchPath fetch,
                                       std::vector<T>& out) {
    std::vector<std::future<PageResult<T>>> futures;
    futures.reserve(paths.size());
    // One thread per path with no window, so the number of paths sets the number of simultaneous
    // requests.
    for (const std::string& p : paths) futures.push_back(std::async(std::launch::async, fetch, p));
    std::optional<ClientError> failure;
    for (auto& f : futures) {
        PageResult<T> page = f.get();
        // Later futures are still collected after a failure, but their items and errors are
        // dropped, so the error reported is the first in path order and not the first in time.
        if (failure) continue;
        if (!page.ok()) {
            failure = std::move(page).error();
            continue;
        }
        for (T& item : page->items) out.push_back(std::move(item));
    }
    if (failure) return Err{std::move(*failure)};
    return std::monostate{};
}

// Lowercases through ICU, so letters beyond ASCII fold too. The root locale keeps the result
// independent of the machine's language settings, such as the Turkish rules for the letter i.
std::string lower_key(const std::string& name) {
    std::string out;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
    return out;
}

// `filter` is inserted as it stands and must already be in query string form. The literal limit
// has to agree with `page_size`, which sets the offset: at 100 per page, page 2 starts at offset
// 200.
std::string issues_path(std::string_view filter, std::size_t page) {
    return fmt::format("issues.json?{}&limit=100&offset={}", filter, page * page_size);
}

std::string time_entries_path(std::string_view filter, std::size_t page) {
    return fmt::format("time_entries.json?{}&limit=100&offset={}", filter, page * page_size);
}

}  // namespace

// Returns the issues as read; the text conversion is applied by `issue_pages`, not here.
ClientResult<records::Page<records::Issue>> issue_page(const Client& client, std::string_view path) {
    return get_json<records::Page<records::Issue>>(client, path, [](std::string_view body) {
        return records::read_page<records::Issue>(body, "issues", records::read_issue);
    });
}

// `page_limit` counts page 0 as well: a limit of 3 with 1000 matches fetches pages 0, 1 and 2. A
// limit of 0 still fetches page 0.
ClientResult<std::vector<records::Issue>> issue_pages(const Client& client, std::string_view filter,
                                                      std::size_t page_limit) {
    QO_TRY_ASSIGN(records::Page<records::Issue> first, issue_page(client, issues_path(filter, 0)));
    std::vector<records::Issue> out = std::move(first.items);
    // A first page that is not full ends the walk, whatever `total_count` says.
    if (out.size() >= page_size) {
        std::size_t last = std::min(page_limit, page_count(first.total_count));
        // The lambda owns a copy of the filter, so each task carries its own text instead of a
        // view into the caller's.
        std::string filter_text(filter);
        QO_TRY(windowed_pages<records::Issue>(
            last,
            [&client, filter_text](std::size_t n) { return issue_page(client, issues_path(filter_text, n)); },
            out));
    }
    // Runs once per issue, after all pages have been gathered.
    for (records::Issue& issue : out) convert_issue_text(client.kind(), issue);
    return out;
}

ClientResult<records::Page<records::TimeEntry>> time_entry_page(const Client& client,
                                                                std::string_view path) {
    return get_json<records::Page<records::TimeEntry>>(client, path, [](std::string_view body) {
        return records::read_page<records::TimeEntry>(body, "time_entries", records::read_time_entry);
    });
}

ClientResult<std::vector<records::TimeEntry>> time_entry_pages(const Client& client,
                                                               std::string_view filter,
                                                               std::size_t page_limit) {
    QO_TRY_ASSIGN(records::Page<records::TimeEntry> first,
                  time_entry_page(client, time_entries_path(filter, 0)));
    std::vector<records::TimeEntry> out = std::move(first.items);
    // Unlike `issue_pages`, this relies on `total_count` alone; a total of 40 at 100 per page
    // gives a `last` of 1, and no further page is fetched.
    std::size_t last = std::min(page_limit, page_count(first.total_count));
    std::string filter_text(filter);
    QO_TRY(windowed_pages<records::TimeEntry>(
        last,
        [&client, filter_text](std::size_t n) {
            return time_entry_page(client, time_entries_path(filter_text, n));
        },
        out));
    return out;
}

// Covers the half-open range from `first` up to but not including `end`; it is empty when `first`
// is not below `end`.
std::vector<std::string> project_page_paths(std::size_t first, std::size_t end) {
    std::vector<std::string> out;
    for (std::size_t n = first; n < end; ++n) {
        out.push_back(fmt::format("projects.json?set_filter=1&limit=100&offset={}", n * page_size));
    }
    return out;
}

ClientResult<records::Page<records::ProjectInfo>> project_page(const Client& client,
                                                               std::string_view path) {
    return get_json<records::Page<records::ProjectInfo>>(client, path, [](std::string_view body) {
        return records::read_page<records::ProjectInfo>(body, "projects", records::read_project_info);
    });
}

ClientResult<std::vector<records::ProjectInfo>> project_pages(const Client& client) {
    QO_TRY_ASSIGN(auto first, project_page(client, project_page_paths(0, 1).front()));
    std::vector<records::ProjectInfo> out = std::move(first.items);
    // There is no page limit here. With no projects the page count is 0, the range from 1 to 0
    // yields no paths, and `all_pages` returns at once.
    QO_TRY(all_pages<records::ProjectInfo>(
        project_page_paths(1, page_count(first.total_count)),
        [&client](const std::string& p) { return project_page(client, p); }, out));
    return out;
}

std::vector<std::string> membership_page_paths(std::uint64_t project_id, std::size_t first,
                                               std::size_t end) {
    std::vector<std::string> out;
    for (std::size_t n = first; n < end; ++n) {
        out.push_back(fmt::format("projects/{}/memberships.json?limit=100&offset={}", project_id,
                                  n * page_size));
    }
    return out;
}

ClientResult<records::Page<records::UserMembership>> membership_page(const Client& client,
                                                                     std::string_view path) {
    return get_json<records::Page<records::UserMembership>>(client, path, [](std::string_view body) {
        return records::read_page<records::UserMembership>(body, "memberships",
                                                           records::read_membership_user);
    });
}

// Sorts by lowercased name, then keeps the first entry for each id. For example, 7 "bob", 3 "Ann",
// 7 "bob" becomes 3 "Ann", 7 "bob". Keys are compared byte by byte, not by a language's collation
// rules.
void sort_members(std::vector<records::Named>& users) {
    if (users.size() < 2) return;
    std::vector<std::pair<std::string, records::Named>> keyed;
    keyed.reserve(users.size());
    // The key is computed once per user instead of in every comparison. `std::move` is only a
    // cast, so the name is still intact when `lower_key` reads it.
    for (auto& u : users) keyed.emplace_back(lower_key(u.name), std::move(u));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The elements left here have been moved from, so they must go before the list is refilled.
    users.clear();
    std::set<std::uint64_t> seen;
    for (auto& [key, u] : keyed) {
        if (seen.insert(u.id).second) users.push_back(std::move(u));
    }
}

ClientResult<std::vector<records::Named>> project_members(const Client& client,
                                                          std::uint64_t project_id) {
    QO_TRY_ASSIGN(auto first, membership_page(client, membership_page_paths(project_id, 0, 1).front()));
    std::vector<records::UserMembership> memberships = std::move(first.items);
    QO_TRY(all_pages<records::UserMembership>(
        membership_page_paths(project_id, 1, page_count(first.total_count)),
        [&client](const std::string& p) { return membership_page(client, p); }, memberships));
    std::vector<records::Named> users;
    for (auto& m : memberships) {
        // A membership without a user is passed over. The same user may come from several
        // memberships; `sort_members` removes the repeats.
        if (m.user) users.push_back(std::move(*m.user));
    }
    sort_members(users);
    return users;
}

// Gives paths for issue hits whose id is not in `known`, in hit order. Repeated hits are not
// merged, so a repeated id gives a repeated path.
std::vector<std::string> hit_issue_paths(const std::vector<records::Hit>& hits,
                                         const std::set<std::uint64_t>& known) {
    std::vector<std::string> out;
    for (const auto& hit : hits) {
        if (hit.type == "issue" && !known.contains(hit.id)) {
            out.push_back(fmt::format("issues/{}.json", hit.id));
        }
    }
    return out;
}

ClientResult<records::Issue> get_issue_plain(const Client& client, std::string_view path) {
    return get_issue_json(client, path);
}

// Result i belongs to path i. A failure fills only its own slot and the other issues are still
// returned, unlike in `all_pages`.
std::vector<ClientResult<records::Issue>> get_issues_plain(const Client& client,
                                                           const std::vector<std::string>& paths) {
    std::vector<std::future<ClientResult<records::Issue>>> futures;
    for (const auto& p : paths) {
        // One thread per path. The path is captured by value, the client by reference; every
        // future is waited for before the function returns.
        futures.push_back(std::async(std::launch::async, [&client, p] { return get_issue_plain(client, p); }));
    }
    std::vector<ClientResult<records::Issue>> out;
    for (auto& f : futures) out.push_back(f.get());
    return out;
}

std::string search_path(std::string_view text) {
    // Only the search text goes through `query_string`; the remaining parameters are fixed and
    // already in query form.
    return "search.json?" + http_transport::query_string({{"q", std::string(text)}}) +
           "&issues=1&titles_only=1&all_words=1&limit=10";
}

// A single request with no paging, so the limit of 10 in the path is all that is asked for.
ClientResult<std::vector<records::Hit>> search(const Client& client, std::string_view text) {
    return get_json<std::vector<records::Hit>>(client, search_path(text), records::read_found);
}

ClientResult<std::vector<records::IssueStatus>> get_statuses(const Client& client) {
    return get_json<std::vector<records::IssueStatus>>(client, "issue_statuses.json",
                                                       records::read_statuses);
}

ClientResult<std::vector<records::Priority>> get_priorities(const Client& client) {
    return get_json<std::vector<records::Priority>>(client, "enumerations/issue_priorities.json",
                                                    records::read_priorities);
}

ClientResult<std::vector<records::Tracker>> get_trackers(const Client& client) {
    return get_json<std::vector<records::Tracker>>(client, "trackers.json", records::read_trackers);
}

ClientResult<records::ProjectMeta> get_project_meta(const Client& client, std::uint64_t project_id) {
    return get_json<records::ProjectMeta>(
        client, fmt::format("projects/{}.json?include=trackers,issue_categories", project_id),
        [](std::string_view body) {
            // The record sits under a "project" member of the reply, which `read_wrap` is told to
            // look in.
            return records::read_wrap<records::ProjectMeta>(body, "project", records::read_project_meta);
        });
}

// Asks for the issue again with its allowed statuses included, and reads the "issue" member as
// `Allowed` instead of as a full issue.
ClientResult<records::Allowed> get_allowed_statuses(const Client& client, std::uint64_t issue_id) {
    return get_json<records::Allowed>(
        client, fmt::format("issues/{}.json?include=allowed_statuses", issue_id),
        [](std::string_view body) {
            return records::read_wrap<records::Allowed>(body, "issue", records::read_allowed);
        });
}

}  // namespace qo_core::qo_client
