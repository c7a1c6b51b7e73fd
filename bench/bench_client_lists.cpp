// SPDX-License-Identifier: MIT
// Fetching the full ticket lists of a seeded Redmine with 500 extra tickets: the server client
// against plain curl asking for the same pages with the same concurrency (at most 4 at once).
// Uses the server named by $QO_REDMINE_ENV, or starts one with the project's script.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qo_core/qo_client.h"

namespace {

namespace fs = std::filesystem;
using namespace qo_core;

const std::vector<std::string> filters = {
    "assigned_to_id=me&status_id=*",
    "author_id=me&status_id=*",
    "watcher_id=me&status_id=*",
};

struct Server {
    std::string url;
    std::string key;
    fs::path started_state;  // set when this program started the server
};

std::map<std::string, std::string> read_env(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

Server& server() {
    static Server s = [] {
        Server out;
        fs::path env;
        if (const char* given = std::getenv("QO_REDMINE_ENV")) {
            env = given;
        } else {
            out.started_state = fs::temp_directory_path() / fmt::format("qo-bench-redmine-{}", getpid());
            std::string cmd = fmt::format("REDMINE_SEED_BULK=500 '{}/scripts/redmine-test-server' start '{}' >&2",
                                          QO_SOURCE_DIR, out.started_state.string());
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "starting the test server failed\n");
                std::exit(1);
            }
            env = out.started_state / "server.env";
        }
        auto values = read_env(env);
        out.url = values["REDMINE_URL"];
        out.key = values["REDMINE_CAROL_KEY"];
        if (out.url.empty() || out.key.empty()) {
            std::fprintf(stderr, "no server in %s\n", env.c_str());
            std::exit(1);
        }
        return out;
    }();
    return s;
}

/// Counts the requests the client sends.
class CountingTransport final : public http_transport::HttpTransport {
public:
    explicit CountingTransport(std::shared_ptr<http_transport::HttpTransport> inner) : m_inner(std::move(inner)) {}
    std::atomic<std::size_t> count{0};

protected:
    http_transport::TransportResult send_impl(const http_transport::Request& r) override {
        ++count;
        return m_inner->send(r);
    }

private:
    std::shared_ptr<http_transport::HttpTransport> m_inner;
};

void BM_ClientLists(benchmark::State& state) {
    auto transport = std::make_shared<CountingTransport>(http_transport::make_curl_transport("qo-core/0.140.1"));
    auto client = qo_client::build_client_default(server().url, server().key, transport);
    std::size_t issues = 0;
    for (auto _ : state) {
        issues = 0;
        for (const auto& f : filters) {
            auto list = qo_client::issue_pages(*client, f, qo_client::no_page_limit);
            if (!list.ok()) {
                state.SkipWithError(qo_client::client_error_text(list.error()).c_str());
                return;
            }
            issues += list->size();
        }
    }
    state.counters["requests"] = benchmark::Counter(static_cast<double>(transport->count.load()),
                                                    benchmark::Counter::kAvgIterations);
    state.counters["issues"] = static_cast<double>(issues);
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct PlainCurl {
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    std::size_t requests = 0;

    PlainCurl() {
        headers = curl_slist_append(headers, ("X-Redmine-API-Key: " + server().key).c_str());
        headers = curl_slist_append(headers, "Accept: application/json");
    }
    ~PlainCurl() {
        curl_slist_free_all(headers);
        curl_multi_cleanup(multi);
    }

    CURL* handle(const std::string& url, std::string* body) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
        curl_easy_setopt(h, CURLOPT_PRIVATE, body);
        ++requests;
        return h;
    }

    // Fetches the URLs with at most four transfers at once.
    void fetch_all(const std::vector<std::string>& urls, std::vector<std::string>& bodies) {
        bodies.assign(urls.size(), {});
        std::size_t next = 0;
        int running = 0;
        auto add = [&] {
            while (next < urls.size() && running < 4) {
                curl_multi_add_handle(multi, handle(urls[next], &bodies[next]));
                ++next;
                ++running;
            }
        };
        add();
        while (running > 0) {
            int still = 0;
            curl_multi_perform(multi, &still);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                curl_multi_remove_handle(multi, msg->easy_handle);
                curl_easy_cleanup(msg->easy_handle);
                --running;
            }
            add();
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
};

void BM_PlainCurl(benchmark::State& state) {
    PlainCurl curl;
    std::size_t issues = 0;
    for (auto _ : state) {
        issues = 0;
        for (const auto& f : filters) {
            std::vector<std::string> first;
            curl.fetch_all({fmt::format("{}/issues.json?{}&limit=100&offset=0", server().url, f)}, first);
            auto page0 = nlohmann::json::parse(first[0], nullptr, false);
            std::size_t n0 = page0["issues"].size();
            issues += n0;
            if (n0 < 100) continue;
            std::size_t pages = (page0.value("total_count", std::size_t{0}) + 99) / 100;
            std::vector<std::string> urls;
            for (std::size_t p = 1; p < pages; ++p) {
                urls.push_back(fmt::format("{}/issues.json?{}&limit=100&offset={}", server().url, f, p * 100));
            }
            std::vector<std::string> bodies;
            curl.fetch_all(urls, bodies);
            for (const auto& b : bodies) issues += nlohmann::json::parse(b, nullptr, false)["issues"].size();
        }
    }
    state.counters["requests"] = benchmark::Counter(static_cast<double>(curl.requests),
                                                    benchmark::Counter::kAvgIterations);
    state.counters["issues"] = static_cast<double>(issues);
}

BENCHMARK(BM_PlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ClientLists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!server().started_state.empty()) {
        std::string cmd = fmt::format("'{}/scripts/redmine-test-server' stop '{}' >&2", QO_SOURCE_DIR,
                                      server().started_state.string());
        (void)std::system(cmd.c_str());
        std::error_code ec;
        fs::remove_all(server().started_state, ec);
    }
    return 0;
}
