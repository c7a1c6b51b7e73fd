// SPDX-License-Identifier: MIT
// Fetching the full ticket lists of a seeded Redmine with 500 extra tickets: the server client
// against plain curl asking for the same pages with the same concurrency (at most 4 at once).
// Uses the server named by $QO_REDMINE_ENV, or starts one with the project's script.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_curl.h"
#include "bench_redmine.h"
#include "qo_core/redmine/qo_client.h"

namespace {

namespace fs = std::filesystem;
using namespace qo_core;

// Times the same three ticket lists, open and closed tickets alike, through the client and through
// plain curl. Both sides use the one server held by server(), which is set up on the first call;
// main makes that call before the benchmarks, so the setup is not timed, and stops the server
// after them. Each side also reports its requests per iteration and the issues it got, which shows
// whether the two did the same work.
const std::vector<std::string> filters = {
    "assigned_to_id=me&status_id=*",
    "author_id=me&status_id=*",
    "watcher_id=me&status_id=*",
};

struct Server {
    std::string url;
    std::string key;
    qo_bench::TestServer test;
};

Server& server() {
    static Server s = [] {
        Server out;
        // The process id in the directory name keeps two runs at the same time from sharing server
        // state.
        out.test = qo_bench::test_server(
            500, fs::temp_directory_path() / fmt::format("qo-bench-redmine-{}", getpid()));
        out.url = out.test.values["REDMINE_URL"];
        out.key = out.test.values["REDMINE_CAROL_KEY"];
        // Without an address and a key neither benchmark can run, so the program ends here with 1.
        if (out.url.empty() || out.key.empty()) {
            std::fprintf(stderr, "no server in %s\n", out.test.env_file.c_str());
            std::exit(1);
        }
        return out;
    }();
    return s;
}

/// Counts the requests the client sends.
class CountingTransport final : public http_transport::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<http_transport::HttpTransport> inner)
        : m_inner(std::move(inner)) {}
    // Atomic, because the client may send pages from several threads at once.
    std::atomic<std::size_t> count{0};

protected:
    http_transport::TransportResult send_impl(const http_transport::Request& r) override {
        // Counted before sending, so a request that fails is counted too.
        ++count;
        return m_inner->send(r);
    }

private:
    std::shared_ptr<http_transport::HttpTransport> m_inner;
};

void BM_ClientLists(benchmark::State& state) {
    auto transport =
        std::make_shared<CountingTransport>(http_transport::make_curl_transport("qo-core/0.140.1"));
    auto client = qo_client::build_client_default(server().url, server().key, transport);
    std::size_t issues = 0;
    for (auto _ : state) {
        // Reset for each iteration, so the counter shows the lists once, not five times over. The
        // request count does add up over the run, and kAvgIterations divides it: 90 requests in 5
        // iterations are shown as 18.
        issues = 0;
        for (const auto& f : filters) {
            auto list = qo_client::issue_pages(*client, f, qo_client::no_page_limit);
            if (!list.ok()) {
                state.SkipWithError(qo_client::client_error_text(list.error()).c_str());
                // SkipWithError does not leave the loop by itself.
                return;
            }
            issues += list->size();
        }
    }
    state.counters["requests"] = benchmark::Counter(static_cast<double>(transport->count.load()),
                                                    benchmark::Counter::kAvgIterations);
    state.counters["issues"] = static_cast<double>(issues);
}

void BM_PlainCurl(benchmark::State& state) {
    qo_bench::PlainCurl curl(server().key);
    std::size_t issues = 0;
    for (auto _ : state) {
        issues = 0;
        for (const auto& f : filters) {
            // The first page goes alone, because its total_count tells how many more to ask for.
            auto first = curl.fetch(
                {fmt::format("{}/issues.json?{}&limit=100&offset=0", server().url, f)}, 1);
            auto page0 = nlohmann::json::parse(first[0].body, nullptr, false);
            std::size_t n0 = page0["issues"].size();
            issues += n0;
            // A page that is not full is the last one.
            if (n0 < 100) continue;
            // Rounds up: 500 tickets give 5 pages and 501 give 6. Page 0 is already here, so the
            // loop starts at 1; with exactly 100 tickets no URL is added and nothing more is sent.
            std::size_t pages = (page0.value("total_count", std::size_t{0}) + 99) / 100;
            std::vector<std::string> urls;
            for (std::size_t p = 1; p < pages; ++p) {
                urls.push_back(
                    fmt::format("{}/issues.json?{}&limit=100&offset={}", server().url, f, p * 100));
            }
            for (const auto& a : curl.fetch(urls, 4))
                issues += nlohmann::json::parse(a.body, nullptr, false)["issues"].size();
        }
    }
    state.counters["requests"] = benchmark::Counter(static_cast<double>(curl.requests()),
                                                    benchmark::Counter::kAvgIterations);
    state.counters["issues"] = static_cast<double>(issues);
}

// Real time is measured because the work is mostly waiting for the server, which CPU time would
// not show.
BENCHMARK(BM_PlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ClientLists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before other libcurl use and before threads start.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qo_bench::stop_test_server(server().test);
    // Removed only after the server has stopped, as it may still use the directory until then.
    // With the error code a failed removal does not throw.
    if (!server().test.started_state.empty()) {
        std::error_code ec;
        fs::remove_all(server().test.started_state, ec);
    }
    return 0;
}
