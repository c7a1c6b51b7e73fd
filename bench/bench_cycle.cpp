// SPDX-License-Identifier: MIT
// The refresh cycle against a seeded Redmine with 500 extra tickets for carol: the first cycle
// (empty tray state) and a second, unchanged one, each beside plain curl fetching the same list
// pages, and the same requests, with the cycle's concurrency (pages and details four at once).
// Uses the server named by $QO_REDMINE_ENV, or starts one with the project's script.
//
//   bench_cycle [--rounds N]   N rounds (default 3) of a first cycle and three unchanged ones;
//                              medians are printed
#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/cycle_state.h"
#include "bench_curl.h"
#include "bench_redmine.h"
#include "bench_target.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/sync/poll_cycle.h"

namespace {

namespace fs = std::filesystem;
namespace http = qo_core::http_transport;
using Clock = std::chrono::steady_clock;

constexpr std::size_t wanted_bulk = 500;
constexpr std::size_t window = 4;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_cycle: %s\n", message.c_str());
    std::exit(1);
}

struct Server {
    std::string url;
    std::string key;
    std::size_t bulk = 0;
    std::string rich_id;  // a seeded ticket carol sees
    qo_bench::TestServer test;
};

Server start_server() {
    Server out;
    // Its own state dir: the seeded copy is kept there for the next run, and the `redmine`
    // tests' server is left alone.
    out.test = qo_bench::test_server(wanted_bulk, QO_BENCH_STATE_DIR);
    auto& values = out.test.values;
    out.url = values["REDMINE_URL"];
    out.key = values["REDMINE_CAROL_KEY"];
    out.rich_id = values["REDMINE_ISSUE_RICH_ID"];
    out.bulk =
        static_cast<std::size_t>(std::strtoull(values["REDMINE_SEED_BULK"].c_str(), nullptr, 10));
    if (out.url.empty() || out.key.empty()) fail("no server in " + out.test.env_file.string());
    if (out.bulk < wanted_bulk) {
        std::fprintf(stderr, "bench_cycle: the server has %zu bulk tickets, not %zu\n", out.bulk,
                     wanted_bulk);
    }
    return out;
}

/// The curl transport, keeping the URL of every request it sends.
class RecordingTransport final : public http::HttpTransport {
public:
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_urls, {});
    }

protected:
    http::TransportResult send_impl(const http::Request& r) override {
        {
            std::lock_guard lock(m_mutex);
            m_urls.push_back(r.url);
        }
        return m_inner->send(r);
    }

private:
    std::shared_ptr<http::HttpTransport> m_inner = http::default_transport();
    std::mutex m_mutex;
    std::vector<std::string> m_urls;
};

bool is_list_page(const std::string& url) {
    return url.find("/issues.json?") != std::string::npos;
}
bool is_detail(const std::string& url) {
    return url.find("/issues/") != std::string::npos &&
           url.find("include=journals") != std::string::npos;
}

/// A list page's URL without its offset: the list it belongs to.
std::string list_of(const std::string& url) {
    auto at = url.find("&offset=");
    return at == std::string::npos ? url : url.substr(0, at);
}

/// Plain curl sending a cycle's requests in the cycle's order and concurrency.
class CycleCurl {
public:
    explicit CycleCurl(const std::string& key) : m_curl(key) {}

    /// Fetches the URLs with at most `limit` transfers at once; false when one failed or
    /// answered other than 200 or 404.
    bool fetch(const std::vector<std::string>& urls, std::size_t limit) {
        bool all_ok = true;
        // Redmine's 404 for the Easy8 feed is part of a real cycle too.
        for (const auto& a : m_curl.fetch(urls, limit))
            if (a.status != 200 && a.status != 404) all_ok = false;
        return all_ok;
    }

    /// Each list in log order: its first page alone, then the further pages four at a time.
    bool fetch_lists(const std::vector<std::string>& log) {
        std::vector<std::string> order;
        std::map<std::string, std::vector<std::string>> pages;
        for (const auto& u : log) {
            if (!is_list_page(u)) continue;
            auto [it, fresh] = pages.try_emplace(list_of(u));
            if (fresh) order.push_back(it->first);
            it->second.push_back(u);
        }
        bool ok = true;
        for (const auto& list : order) {
            auto& urls = pages[list];
            ok = fetch({urls.front()}, 1) && ok;
            ok = fetch(std::vector<std::string>(urls.begin() + 1, urls.end()), window) && ok;
        }
        return ok;
    }

    /// Every request of the log: the lists as above, the details four at a time, the rest one
    /// after another.
    bool fetch_all(const std::vector<std::string>& log) {
        bool ok = fetch_lists(log);
        std::vector<std::string> details;
        for (const auto& u : log) {
            if (is_detail(u))
                details.push_back(u);
            else if (!is_list_page(u))
                ok = fetch({u}, 1) && ok;
        }
        return fetch(details, window) && ok;
    }

private:
    qo_bench::PlainCurl m_curl;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

struct CycleFigures {
    std::vector<std::string> log;
    std::size_t details = 0;
    std::size_t list_pages = 0;
    double seconds = 0;
    double cpu = 0;         ///< this process's CPU time during the cycle
    double curl_lists = 0;  ///< plain curl, the cycle's list pages
    double curl_same = 0;   ///< plain curl, every request of the cycle
};

struct Figures {
    std::vector<CycleFigures> first;
    std::vector<CycleFigures> unchanged;
    std::size_t mirrored = 0;
};

template <class F>
double timed(F run) {
    const auto start = Clock::now();
    if (!run()) fail("a plain curl request did not answer 200");
    return seconds_since(start);
}

void time_curl(CycleCurl& curl, CycleFigures& f, const std::vector<std::string>& log) {
    f.curl_lists = timed([&] { return curl.fetch_lists(log); });
    f.curl_same = timed([&] { return curl.fetch_all(log); });
}

/// One fresh tray state, a first cycle and `unchanged` further ones through the real cycle code.
/// Plain curl sends each cycle's requests next to it, so that both meet the same server load;
/// for every other unchanged cycle curl goes first, with the previous cycle's requests.
void run_round(const Server& s, CycleCurl& curl, std::size_t unchanged, Figures& out) {
    qo_test::CycleState state;
    auto transport = std::make_shared<RecordingTransport>();
    auto client = qo_core::qo_client::build_client_default(s.url, s.key, transport);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);

    auto cycle = [&](CycleFigures& f, const char* which) {
        const double cpu = cpu_seconds();
        const auto start = Clock::now();
        auto result = qo_tray_lib::poll::refresh_cycle(state.env, *client, false);
        f.seconds = seconds_since(start);
        f.cpu = cpu_seconds() - cpu;
        if (!result.ok()) {
            fail(fmt::format("the {} cycle failed: {}", which,
                             qo_tray_lib::poll::poll_error_text(result.error())));
        }
        f.log = transport->take();
        for (const auto& u : f.log) {
            f.details += is_detail(u) ? 1 : 0;
            f.list_pages += is_list_page(u) ? 1 : 0;
        }
    };
    CycleFigures first;
    cycle(first, "first");
    time_curl(curl, first, first.log);
    out.first.push_back(std::move(first));
    {
        std::lock_guard lock(state.mutex);
        out.mirrored = state.live.issues.size();
    }
    for (std::size_t i = 0; i < unchanged; ++i) {
        CycleFigures f;
        const bool curl_first = i % 2 == 1;
        if (curl_first) time_curl(curl, f, out.unchanged.back().log);
        cycle(f, "unchanged");
        if (!curl_first) time_curl(curl, f, f.log);
        out.unchanged.push_back(std::move(f));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// The median of one figure over the runs of a cycle.
template <class F>
double median_of(const std::vector<CycleFigures>& runs, F figure) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(figure(r));
    return median(v);
}

/// Prints one cycle's figures and judges its targets.
void print_cycle(qo_bench::Targets& targets, const char* name,
                 const std::vector<CycleFigures>& runs, bool unchanged) {
    const CycleFigures& f = runs.front();
    const double cycle = median_of(runs, [](const CycleFigures& c) { return c.seconds; });
    const double cpu = median_of(runs, [](const CycleFigures& c) { return c.cpu; });
    const double lists = median_of(runs, [](const CycleFigures& c) { return c.curl_lists; });
    const double same = median_of(runs, [](const CycleFigures& c) { return c.curl_same; });
    const double to_lists =
        median_of(runs, [](const CycleFigures& c) { return c.seconds / c.curl_lists; });
    const double to_same =
        median_of(runs, [](const CycleFigures& c) { return c.seconds / c.curl_same; });
    std::printf(
        "%-14s requests %4zu (list pages %zu, details %zu)   wall %7.3f s   own CPU %.3f s"
        "   median of %zu\n",
        name, f.log.size(), f.list_pages, f.details, cycle, cpu, runs.size());
    std::printf("  curl, the same list pages   %4zu requests  %7.3f s   cycle / curl %.2f\n",
                f.list_pages, lists, to_lists);
    std::printf("  curl, the same requests     %4zu requests  %7.3f s   cycle / curl %.2f\n",
                f.log.size(), same, to_same);
    // Beyond the list pages the first cycle must fetch every ticket in detail, so its time is
    // held against curl sending those same requests; the unchanged one against the pages alone.
    if (unchanged) {
        targets.at_most("unchanged cycle / curl on its list pages", to_lists, 1.3, "x");
        std::size_t details = 0;
        for (const auto& r : runs) details = std::max(details, r.details);
        targets.at_most("tickets an unchanged cycle fetched in detail", double(details), 0, "");
    } else {
        targets.at_most("first cycle / curl on the same requests", to_same, 1.3, "x");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max<std::size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        } else {
            fail("usage: bench_cycle [--rounds N]");
        }
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Server s = start_server();

    CycleCurl curl(s.key);
    // A fresh server builds its views on first use: neither side should pay for that.
    (void)curl.fetch(
        {s.url + "/issues.json?assigned_to_id=me&status_id=open&limit=100",
         fmt::format("{}/issues/{}.json?include=journals,attachments,relations,children", s.url,
                     s.rich_id)},
        1);
    Figures figures;
    for (std::size_t i = 0; i < rounds; ++i) run_round(s, curl, 3, figures);
    std::printf("refresh cycle, carol, %zu bulk tickets, %zu tickets mirrored\n", s.bulk,
                figures.mirrored);
    qo_bench::Targets targets("bench_cycle");
    print_cycle(targets, "first cycle", figures.first, false);
    print_cycle(targets, "unchanged cycle", figures.unchanged, true);

    qo_bench::stop_test_server(s.test);
    curl_global_cleanup();
    return targets.exit_code();
}
