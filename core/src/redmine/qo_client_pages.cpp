// SPDX-License-Identifier: MIT
#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_core::qo_client {

namespace {

// At most this many requests of one list are outstanding, each on one of as many worker threads
// that live as long as the list's fetch.
constexpr std::size_t further_page_window = 4;
// The tickets of a search are fetched together; the search asks for 10 hits, so an honest
// answer is fetched all at once and a longer one waits its turn.
constexpr std::size_t hit_fetch_workers = 10;

// Rounds up: with a page_size of 100, 250 entries need 3 pages, 200 need 2 and 0 need none. Adding
// the remainder's page after the division can't overflow, whereas total + page_size - 1 could for
// a huge total_count.
std::uint64_t page_count(std::uint64_t total) {
    return total / page_size + (total % page_size != 0 ? 1 : 0);
}

// Fails when a list needs more pages than any list this program reads can honestly have.
ClientResult<std::monostate> check_page_count(std::uint64_t pages, std::uint64_t total) {
    // Callers with a page limit apply it before this check, so a huge total passes when only a few
    // pages are wanted. The check must come before the page paths are built, or a wild total_count
    // would fill memory with paths.
    if (pages <= max_list_pages) return std::monostate{};
    return Err{ClientError::unexpected(
        fmt::format("total_count {} is more than the {} entries a list may hold", total,
                    max_list_pages * page_size))};
}

template <class T>
using PageResult = ClientResult<records::Page<T>>;

// Runs `fetch(i)` for i in [0, count) on at most `workers` threads, with at most `workers`
// results started and not yet taken, and hands each result to `take(i, result)` in index order.
// `take` returning false stops the walk: nothing more is started, and the requests already
// sent are waited for and dropped. Something thrown by `fetch` is thrown again here in its turn.
template <class R, class Fetch, class Take>
void fetch_in_order(std::size_t count, std::size_t workers, Fetch fetch, Take take) {
    if (count == 0) return;
    // Holds the outcome of one fetch: either the result or the exception is set, never both.
    struct Slot {
        std::optional<R> result;
        std::exception_ptr thrown;
    };
    // Guards next, taken, stop and arrived. Workers wait on the condition for room in the window,
    // and the calling thread waits on it for the next result in order.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;   // the next index to start
    std::size_t taken = 0;  // indexes below it were handed to `take`
    bool stop = false;
    // Results that came before their turn wait here under their index. The window keeps this to at
    // most `workers` entries.
    std::map<std::size_t, Slot> arrived;
    auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The window counts from taken, not from what has finished. With 4 workers, indexes 0
            // to 3 start at once, and 4 starts only after 0 was taken, even if 1 to 3 are done. A
            // slow early fetch thus can't let results pile up.
            changed.wait(lock, [&] { return stop || next >= count || next < taken + workers; });
            if (stop || next >= count) return;
            const std::size_t i = next++;
            // The lock is released during the fetch; otherwise the requests would run one after
            // another.
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(fetch(i));
            } catch (...) {
                // An exception leaving a thread function would end the program, so it is carried
                // to the calling thread in the slot.
                slot.thrown = std::current_exception();
            }
            lock.lock();
            arrived.emplace(i, std::move(slot));
            // Wakes all waiters because workers and the calling thread share the condition. Waking
            // just one could pick a worker and leave the caller asleep.
            changed.notify_all();
        }
    };
    std::exception_ptr thrown;
    {
        // A jthread joins when destroyed, so leaving this block, normally or by an exception,
        // waits for the workers.
        std::vector<std::jthread> threads;
        try {
            for (std::size_t t = 0; t < std::min(workers, count); ++t)
                threads.emplace_back(http_transport::under_current_cancel(work));
        } catch (...) {
            // The threads already running must not wait for results nobody takes.
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
            throw;
        }
        // Declared after the threads, so it is destroyed before them. The mutex is therefore free
        // when the joins begin, and the workers can take it and finish.
        std::unique_lock lock(mutex);
        while (taken < count) {
            // Waits for this one index and not for any result, which is what gives `take` its
            // results in order.
            changed.wait(lock, [&] { return arrived.contains(taken); });
            Slot slot = std::move(arrived.extract(taken).mapped());
            // Counted before `take` runs, so a worker can already start the next fetch while this
            // result is handled. That is why `take` gets taken - 1 as its index.
            ++taken;
            changed.notify_all();
            lock.unlock();
            // Stays false when the fetch or `take` threw, so an exception stops the walk in the
            // same way as a false answer.
            bool go_on = false;
            if (slot.thrown) {
                thrown = slot.thrown;
            } else {
                try {
                    go_on = take(taken - 1, std::move(*slot.result));
                } catch (...) {
                    thrown = std::current_exception();
                }
            }
            lock.lock();
            if (!go_on) {
                stop = true;
                changed.notify_all();
                break;
            }
        }
        // The threads end (and are joined) before the state they share goes.
    }
    // Thrown only after the block has joined the workers, since they still use the local variables
    // above.
    if (thrown) std::rethrow_exception(thrown);
}

// Fetches pages [1, last) in page order, at most four outstanding; appends their items to
// `out`. The first failure in page order ends the walk.
template <class T, class FetchPage>
ClientResult<std::monostate> further_pages(std::size_t last, FetchPage fetch, std::vector<T>& out) {
    std::optional<ClientError> failure;
    // Index i stands for page i + 1, because the caller has already read page 0. With last = 3,
    // pages 1 and 2 are fetched. The test on last keeps last - 1 from wrapping around when a list
    // has no pages.
    fetch_in_order<PageResult<T>>(
        last > 1 ? last - 1 : 0, further_page_window, [&](std::size_t i) { return fetch(i + 1); },
        [&](std::size_t, PageResult<T> page) {
            if (!page.ok()) {
                // Pages before the failed one are already in `out`. The callers here return the
                // error and drop that partial list.
                failure = std::move(page).error();
                return false;
            }
            for (T& item : page->items) out.push_back(std::move(item));
            return true;
        });
    if (failure) return Err{std::move(*failure)};
    return std::monostate{};
}

// Lowers by Unicode rules, so letters outside ASCII are handled too. The root locale keeps the
// result the same on every machine; under Turkish rules, for instance, "I" would become a dotless
// i.
std::string lower_key(const std::string& name) {
    std::string out;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
    return out;
}

// Pages count from 0 and the server takes an offset in entries: with a page_size of 100, page 2
// starts at offset 200.
std::string issues_path(std::string_view filter, std::size_t page) {
    return fmt::format(endpoints::issue_page, filter, page * page_size);
}

std::string time_entries_path(std::string_view filter, std::size_t page) {
    return fmt::format(endpoints::time_entry_page, filter, page * page_size);
}

}  // namespace

namespace {

// A page of tickets, each read by `read`.
template <class Read>
ClientResult<records::Page<records::Issue>> read_issue_page(const Client& client,
                                                            std::string_view path, Read read) {
    return get_json<records::Page<records::Issue>>(client, path, [read](std::string_view body) {
        return records::read_page<records::Issue>(body, "issues", read);
    });
}

// The tickets of a list, each read by `read`.
template <class Read>
ClientResult<std::vector<records::Issue>> issue_list(const Client& client, std::string_view filter,
                                                     std::size_t page_limit, Read read) {
    // Shared by the first request and the further ones, so all pages are read by the same reader.
    // It runs on several threads at once and so must not change anything it captures.
    auto page = [&client, read](const std::string& path) {
        return read_issue_page(client, path, read);
    };
    QO_TRY_ASSIGN(records::Page<records::Issue> first, page(issues_path(filter, 0)));
    std::vector<records::Issue> out = std::move(first.items);
    // A first page that isn't full is taken as the whole list, whatever total_count says, and
    // saves any further request.
    if (out.size() >= page_size) {
        // The limit counts the first page too: with a limit of 3 and 10 pages available, last is 3
        // and pages 1 and 2 follow. The first page is read even when the limit is 0.
        const std::uint64_t last =
            std::min<std::uint64_t>(page_limit, page_count(first.total_count));
        QO_TRY(check_page_count(last, first.total_count));
        std::string filter_text(filter);
        QO_TRY(further_pages<records::Issue>(
            last, [&page, filter_text](std::size_t n) { return page(issues_path(filter_text, n)); },
            out));
    }
    return out;
}

}  // namespace

// Reads a single page and leaves the ticket texts as received, unlike issue_pages, which converts
// them.
ClientResult<records::Page<records::Issue>> issue_page(const Client& client,
                                                       std::string_view path) {
    return read_issue_page(client, path, records::read_issue);
}

ClientResult<std::vector<records::Issue>> issue_pages(const Client& client, std::string_view filter,
                                                      std::size_t page_limit) {
    QO_TRY_ASSIGN(std::vector<records::Issue> out,
                  issue_list(client, filter, page_limit, records::read_issue));
    // Done after all pages are in, once for each ticket, as convert_issue_text requires.
    for (records::Issue& issue : out) convert_issue_text(client.kind(), issue);
    return out;
}

// Reads each ticket with read_issue_head and skips the text conversion, so the result mustn't be
// mixed up with that of issue_pages where converted text is expected.
ClientResult<std::vector<records::Issue>> issue_head_pages(const Client& client,
                                                           std::string_view filter,
                                                           std::size_t page_limit) {
    return issue_list(client, filter, page_limit, records::read_issue_head);
}

ClientResult<records::Page<records::TimeEntry>> time_entry_page(const Client& client,
                                                                std::string_view path) {
    return get_json<records::Page<records::TimeEntry>>(client, path, [](std::string_view body) {
        return records::read_page<records::TimeEntry>(body, "time_entries",
                                                      records::read_time_entry);
    });
}

// Goes by total_count alone to decide on further pages, where issue_list first looks at whether
// page 0 was full. With a total of one page or none, further_pages does nothing.
ClientResult<std::vector<records::TimeEntry>> time_entry_pages(const Client& client,
                                                               std::string_view filter,
                                                               std::size_t page_limit) {
    QO_TRY_ASSIGN(records::Page<records::TimeEntry> first,
                  time_entry_page(client, time_entries_path(filter, 0)));
    std::vector<records::TimeEntry> out = std::move(first.items);
    const std::uint64_t last = std::min<std::uint64_t>(page_limit, page_count(first.total_count));
    QO_TRY(check_page_count(last, first.total_count));
    std::string filter_text(filter);
    QO_TRY(further_pages<records::TimeEntry>(
        last,
        [&client, filter_text](std::size_t n) {
            return time_entry_page(client, time_entries_path(filter_text, n));
        },
        out));
    return out;
}

// Gives the paths for pages first up to but not including end. The range may be empty, as with (1,
// 0) for a server without projects.
std::vector<std::string> project_page_paths(std::size_t first, std::size_t end) {
    std::vector<std::string> out;
    for (std::size_t n = first; n < end; ++n) {
        out.push_back(fmt::format(endpoints::project_page, n * page_size));
    }
    return out;
}

ClientResult<records::Page<records::ProjectInfo>> project_page(const Client& client,
                                                               std::string_view path) {
    return get_json<records::Page<records::ProjectInfo>>(client, path, [](std::string_view body) {
        return records::read_page<records::ProjectInfo>(body, "projects",
                                                        records::read_project_info);
    });
}

// Reads page 0 to learn the total, then the rest in page order, so the projects keep the server's
// order. One failed page fails the whole list.
ClientResult<std::vector<records::ProjectInfo>> project_pages(const Client& client) {
    QO_TRY_ASSIGN(auto first, project_page(client, project_page_paths(0, 1).front()));
    std::vector<records::ProjectInfo> out = std::move(first.items);
    const std::uint64_t pages = page_count(first.total_count);
    QO_TRY(check_page_count(pages, first.total_count));
    // Page 0 is left out of this list, so page n is found at paths[n - 1]. The vector is only read
    // while the workers use it, and it outlives them because further_pages waits for them.
    const std::vector<std::string> paths = project_page_paths(1, pages);
    QO_TRY(further_pages<records::ProjectInfo>(
        pages, [&client, &paths](std::size_t n) { return project_page(client, paths[n - 1]); },
        out));
    return out;
}

// Works like project_page_paths for one project: an offset of n * page_size per page, with end
// excluded.
std::vector<std::string> membership_page_paths(std::uint64_t project_id, std::size_t first,
                                               std::size_t end) {
    std::vector<std::string> out;
    for (std::size_t n = first; n < end; ++n) {
        out.push_back(fmt::format(endpoints::membership_page, project_id, n * page_size));
    }
    return out;
}

ClientResult<records::Page<records::UserMembership>> membership_page(const Client& client,
                                                                     std::string_view path) {
    return get_json<records::Page<records::UserMembership>>(
        client, path, [](std::string_view body) {
            return records::read_page<records::UserMembership>(body, "memberships",
                                                               records::read_membership_user);
        });
}

// Sorts by name without regard to case and keeps one entry per id. For example, "bob" 2, "Ann" 1,
// "bob" 2 becomes "Ann" 1, "bob" 2. Keys compare byte by byte, so a name starting with "é" comes
// after one starting with "z".
void sort_members(std::vector<records::Named>& users) {
    if (users.size() < 2) return;
    std::vector<std::pair<std::string, records::Named>> keyed;
    keyed.reserve(users.size());
    // Each key is worked out once here and not in every comparison. Taking the name and moving the
    // record in one call is fine, because the key is finished before the record is actually moved.
    for (auto& u : users) keyed.emplace_back(lower_key(u.name), std::move(u));
    // Stable, so people with the same lowered name keep the order in which the server listed them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    users.clear();
    std::set<std::uint64_t> seen;
    for (auto& [key, u] : keyed) {
        // insert reports false for an id already seen, so the first entry in sorted order is the
        // one kept.
        if (seen.insert(u.id).second) users.push_back(std::move(u));
    }
}

// Collects the memberships of all pages before sorting, since duplicates and the name order can
// span pages.
ClientResult<std::vector<records::Named>> project_members(const Client& client,
                                                          std::uint64_t project_id) {
    QO_TRY_ASSIGN(auto first,
                  membership_page(client, membership_page_paths(project_id, 0, 1).front()));
    std::vector<records::UserMembership> memberships = std::move(first.items);
    const std::uint64_t pages = page_count(first.total_count);
    QO_TRY(check_page_count(pages, first.total_count));
    const std::vector<std::string> paths = membership_page_paths(project_id, 1, pages);
    QO_TRY(further_pages<records::UserMembership>(
        pages, [&client, &paths](std::size_t n) { return membership_page(client, paths[n - 1]); },
        memberships));
    std::vector<records::Named> users;
    for (auto& m : memberships) {
        // In Redmine a membership may belong to a group and then has no user; such entries are
        // left out.
        if (m.user) users.push_back(std::move(*m.user));
    }
    sort_members(users);
    return users;
}

// Keeps the order of the hits and skips other record types and tickets the caller already has.
// Hits aren't checked against each other, so a ticket listed twice gives two paths.
std::vector<std::string> hit_issue_paths(const std::vector<records::Hit>& hits,
                                         const std::set<std::uint64_t>& known) {
    std::vector<std::string> out;
    for (const auto& hit : hits) {
        if (hit.type == "issue" && !known.contains(hit.id)) {
            out.push_back(fmt::format(endpoints::issue, hit.id));
        }
    }
    return out;
}

ClientResult<records::Issue> get_issue_plain(const Client& client, std::string_view path) {
    return get_issue_json(client, path);
}

// Entry i of the result belongs to paths[i], whichever request finished first, so callers can
// match them by position.
std::vector<ClientResult<records::Issue>> get_issues_plain(const Client& client,
                                                           const std::vector<std::string>& paths) {
    std::vector<ClientResult<records::Issue>> out;
    out.reserve(paths.size());
    fetch_in_order<ClientResult<records::Issue>>(
        paths.size(), hit_fetch_workers,
        [&client, &paths](std::size_t i) { return get_issue_plain(client, paths[i]); },
        [&out](std::size_t, ClientResult<records::Issue> issue) {
            out.push_back(std::move(issue));
            // Always goes on, so a ticket that can't be fetched leaves an error in its place and
            // the others still arrive.
            return true;
        });
    return out;
}

// The text is encoded so that characters such as "&", "#" or a space stay part of the search and
// don't alter the query.
std::string search_path(std::string_view text) {
    return fmt::format(endpoints::search, http_transport::percent_encode(text));
}

ClientResult<std::vector<records::Hit>> search(const Client& client, std::string_view text) {
    return get_json<std::vector<records::Hit>>(client, search_path(text), records::read_found,
                                               lookup_answer_limit);
}

ClientResult<std::vector<records::IssueStatus>> get_statuses(const Client& client) {
    return get_json<std::vector<records::IssueStatus>>(client, endpoints::statuses,
                                                       records::read_statuses, lookup_answer_limit);
}

ClientResult<std::vector<records::Priority>> get_priorities(const Client& client) {
    return get_json<std::vector<records::Priority>>(client, endpoints::priorities,
                                                    records::read_priorities, lookup_answer_limit);
}

ClientResult<std::vector<records::Tracker>> get_trackers(const Client& client) {
    return get_json<std::vector<records::Tracker>>(client, endpoints::trackers,
                                                   records::read_trackers, lookup_answer_limit);
}

// The project arrives inside an object under "project", which is taken off before the record is
// read.
ClientResult<records::ProjectMeta> get_project_meta(const Client& client,
                                                    std::uint64_t project_id) {
    return get_json<records::ProjectMeta>(client, fmt::format(endpoints::project_meta, project_id),
                                          [](std::string_view body) {
                                              return records::read_wrap<records::ProjectMeta>(
                                                  body, "project", records::read_project_meta);
                                          });
}

// Asked per ticket because in Redmine the allowed statuses depend on the ticket's state and on the
// user's role. The answer is a ticket record, hence the ticket limit and not the lookup limit used
// for the plain lists above.
ClientResult<records::Allowed> get_allowed_statuses(const Client& client, std::uint64_t issue_id) {
    return get_json<records::Allowed>(
        client, fmt::format(endpoints::issue_allowed_statuses, issue_id),
        [](std::string_view body) {
            return records::read_wrap<records::Allowed>(body, "issue", records::read_allowed);
        },
        ticket_answer_limit);
}

}  // namespace qo_core::qo_client
