// SPDX-License-Identifier: MIT
// Start-up of the desktop program with a 1,000-ticket store.json under a virtual display: the
// time from process start to the first `snapshot` event that the page's receiver ran, and the
// resident memory of the program and of the web view's processes once it is idle.
//
// The measured process is this binary started with --program: the application library on the
// Linux platform, assembled as the program's entry point does, with an observer of the events
// the page ran. The server address leads nowhere, so the program starts offline, as on a train.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/virtual_desktop.h"
#include "qo_config/app_info.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/desktop_run.h"
#include "qo_tray_lib/store_data.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace records = qo_core::records;
namespace store = qo_tray_lib::store;
using namespace std::chrono_literals;
using qo_test::Child;
using qo_test::eventually;

constexpr std::uint64_t tickets = 1000;
constexpr const char* server = "http://127.0.0.1:9";  // the discard port: refused at once
constexpr auto idle = 10s;

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// ---- the measured program -------------------------------------------------------------

int run_program(const fs::path& report) {
    bool reported = false;
    return qo_tray_lib::lib::run_on_linux([&](qo_platform_linux::LinuxPlatform& platform) {
        platform.web_host().set_delivery_observer([&](std::string_view event) {
            if (reported || event != "snapshot") return;
            reported = true;
            std::ofstream(report) << monotonic_ns() << "\n";
        });
    });
}

// The key of the server that store.json names, in the session's keyring.
int store_key() {
    auto store = qo_platform_linux::make_libsecret_store();
    qo_core::secret::ApiKeys keys(*store, qo_core::secret::credential_user(qo_core::secret::process_env));
    auto saved = keys.replace_api_key(server, "0123456789abcdef0123456789abcdef01234567");
    if (!saved.ok()) std::fprintf(stderr, "%s\n", saved.error().c_str());
    return saved.ok() ? 0 : 1;
}

// ---- the store ------------------------------------------------------------------------

// A ticket of a busy project: a dozen journals from colleagues and the user, some with notes,
// some with status or assignee changes.
store::IssueRecord ticket(std::uint64_t id) {
    store::IssueRecord r;
    records::Issue& t = r.issue;
    t.id = id;
    t.project = {1 + id % 5, fmt::format("Project {}", id % 5)};
    t.tracker = {1, "Task"};
    t.status = {1 + id % 3, id % 3 == 0 ? "New" : id % 3 == 1 ? "In progress" : "Feedback"};
    t.priority = {2, "Normal"};
    t.author = {20 + id % 6, fmt::format("Person {}", id % 6)};
    t.assigned_to = records::Named{5, "Ann Nowak"};
    t.subject = fmt::format("Task {}: the monthly report misses the last day", id);
    t.created_on = "2026-10-01T07:30:00Z";
    t.updated_on = fmt::format("2026-12-{:02}T10:00:00Z", 1 + id % 14);
    for (std::uint64_t n = 0; n < 12; ++n) {
        records::Journal j;
        j.id = id * 20 + n;
        const bool mine = n % 4 == 1;
        j.user = mine ? records::Named{5, "Ann Nowak"} : records::Named{20 + n % 6, "Person"};
        j.created_on = fmt::format("2026-11-{:02}T{:02}:15:00Z", 1 + n * 2, 8 + n % 8);
        if (n % 2 == 0) j.notes = fmt::format("<p>Checked on staging (run {}), still short by a day.</p>", n);
        if (n % 5 == 3) j.details.push_back({"attr", "status_id", "1", "2"});
        t.journals.push_back(std::move(j));
    }
    r.last_seen_journal_id = id % 3 ? id * 20 + 11 : id * 20 + 5;
    return r;
}

std::string store_json() {
    store::StoreData data = store::store_data_default();
    data.me = records::Me{5, "ann", "Ann Nowak"};
    data.base_url = server;
    data.last_sync = "2026-12-15T08:00:00Z";
    data.lookups.statuses = {{1, "New"}, {2, "In progress"}, {3, "Feedback"}, {4, "Closed"}};
    data.lookups.priorities = {{2, "Normal"}};
    data.lookups.priority_order = {2};
    data.lookups.closed_status_ids = store::Ids{4};
    data.lookups.initial_status_id = 1;
    data.lookups.default_priority_id = 2;
    for (std::uint64_t id = 1; id <= tickets; ++id) data.issues.emplace(id, ticket(id));
    return store::serialize_store_data(data);
}

// ---- the processes --------------------------------------------------------------------

struct Memory {
    std::string name;
    pid_t pid = 0;
    std::uint64_t rss_kib = 0;
    std::uint64_t pss_kib = 0;
};

std::uint64_t field_kib(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

Memory memory_of(pid_t pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::string name;
    std::getline(std::ifstream(proc / "cmdline"), name, '\0');
    name = fs::path(name).filename().string();
    return {name, pid, field_kib(proc / "status", "VmRSS:"), field_kib(proc / "smaps_rollup", "Pss:")};
}

// Every process below `root`, from /proc's parent links.
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename();
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(n));
    }
    std::vector<pid_t> out, todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

void print_memory(const char* when, pid_t program) {
    const Memory own = memory_of(program);
    std::printf("  %s: program %s %llu KiB resident (%llu KiB proportional)\n", when,
                own.name.c_str(), (unsigned long long)own.rss_kib, (unsigned long long)own.pss_kib);
    std::uint64_t rss = 0, pss = 0;
    for (pid_t p : descendants(program)) {
        const Memory m = memory_of(p);
        if (m.rss_kib == 0) continue;
        rss += m.rss_kib;
        pss += m.pss_kib;
        std::printf("    %-22s %llu KiB resident (%llu KiB proportional)\n", m.name.c_str(),
                    (unsigned long long)m.rss_kib, (unsigned long long)m.pss_kib);
    }
    std::printf("    web view processes together: %llu KiB resident (%llu KiB proportional)\n",
                (unsigned long long)rss, (unsigned long long)pss);
}

// One start in fresh folders; the milliseconds to the first snapshot on the page, or none.
std::optional<double> one_start(const std::string& self, const std::string& store, int run) {
    qo_test::TempDir dir;
    const fs::path out = dir / "processes.log";
    qo_test::VirtualDesktop desktop(dir.path(), out, 141);
    if (desktop.failure()) {
        std::fprintf(stderr, "%s\n", desktop.failure()->c_str());
        return std::nullopt;
    }
    desktop.env["LANG"] = "en_US.UTF-8";
    const auto& env = desktop.env;
    // An unlocked keyring holding the key of the server that store.json names.
    qo_test::write_file(dir / "password", "qo-bench");
    Child keyring({"sh", "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                                   (dir / "password").string()},
                  env, out);
    std::this_thread::sleep_for(1s);
    // Written from a process of its own: the session bus of this one is another run's.
    Child key({self, "--key"}, env, out);
    if (key.wait(30s) != std::optional<int>(0)) {
        std::fprintf(stderr, "the keyring refused the key\n%s\n", qo_test::read_file(out).c_str());
        return std::nullopt;
    }
    qo_test::write_file(dir / "data" / "pl.dravolt.zqtray" / "store.json", store);
    qo_test::write_file(dir / "data" / "pl.dravolt.zq-shared" / "instance.json",
                        fmt::format(R"({{"url":"{}","kind":"redmine"}})", server));
    (void)desktop.start_window_manager();

    const fs::path report = dir / "first-snapshot";
    const std::int64_t started = monotonic_ns();
    Child program({self, "--program", report.string()}, env, out);
    std::optional<double> ms;
    if (eventually(120s, [&] { return !qo_test::read_file(report).empty() || !program.running(); }) &&
        program.running()) {
        ms = double(std::stoll(qo_test::read_file(report)) - started) / 1e6;
    }
    if (!ms) {
        std::fprintf(stderr, "run %d: no snapshot reached the page\n%s\n", run,
                     qo_test::read_file(out).c_str());
        return std::nullopt;
    }
    std::printf("run %d: first snapshot on the page %.0f ms after the process started\n", run, *ms);
    std::this_thread::sleep_for(idle);
    const auto log = qo_test::read_file(dir / "state" / "pl.dravolt.zqtray" / "logs" / "Korvatix Ridi.log");
    std::printf("  the program is %s\n", log.find("poll failed") != std::string::npos
                                            ? "offline (its server refused)"
                                            : "not offline: see its log");
    print_memory("idle, popover hidden", program.pid());
    // A second launch shows the popover with the list drawn.
    Child second({self, "--program", (dir / "unused").string()}, env, out);
    (void)second.wait(30s);
    std::this_thread::sleep_for(5s);
    print_memory("popover shown", program.pid());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--program") return run_program(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--key") return store_key();
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string store = store_json();
    std::printf("store.json: %llu tickets x 12 journals, %zu bytes; %lld s idle before measuring\n",
                (unsigned long long)tickets, store.size(), (long long)idle.count());
    std::vector<double> times;
    for (int run = 1; run <= 3; ++run)
        if (auto ms = one_start(self, store, run)) times.push_back(*ms);
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    std::printf("first snapshot on the page: median %.0f ms of %zu starts\n", times[times.size() / 2],
                times.size());
    return 0;
}
