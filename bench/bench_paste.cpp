// SPDX-License-Identifier: MIT
// The memory a paste of a 100 MiB file and its send take: the popover's window class around a
// page view of its own, under a virtual display, pastes the file from a clipboard another
// program owns; the file is staged as the application stages it and sent as a ticket's
// attachment to a stand-in server on loopback that keeps none of it. Each process of the
// window and its engine is measured by its peak resident memory from just before the paste
// until the server has the file. The figure is the sum of their rises, an upper bound of what
// they held at once. Exits non-zero when a target is missed.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_target.h"
#include "platform/page_window.h"
#include "platform/virtual_desktop.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/state/staged_files.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t file_size = 100 * 1024 * 1024;
constexpr double mib = 1024.0 * 1024.0;

// This process and all it started, by their ids, with their names.
std::map<pid_t, std::string> process_tree() {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(id)] = ppid;
        name[std::stoi(id)] = line.substr(open + 1, close - open - 1);
    }
    std::map<pid_t, std::string> tree{{getpid(), name[getpid()]}};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (tree.count(ppid) && !tree.count(pid)) {
                tree[pid] = name[pid];
                grew = true;
            }
    }
    return tree;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
double status_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return -1;
}

// Starts a process's peak resident memory again from what it holds now.
bool reset_peak(pid_t pid) {
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// The server's upload endpoint on loopback: it reads what it is sent as it comes, keeping only
// its length.
struct UploadServer {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::atomic<std::int64_t> received{-1};

    UploadServer() {
        http.Post("/uploads.json", [this](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& read) {
            std::int64_t n = 0;
            read([&](const char*, std::size_t len) {
                n += std::int64_t(len);
                return true;
            });
            received = n;
            res.status = 201;
            res.set_content(R"({"upload":{"token":"1.7b3c"}})", "application/json");
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(http);
    }
    ~UploadServer() {
        http.stop();
        if (thread.joinable()) thread.join();
    }
};

// Each process's rise of its peak over what it held before, printed; the sum, and this
// process's own.
std::pair<double, double> rises(const std::map<pid_t, double>& before, const char* when) {
    std::printf("%s:\n", when);
    double rise = 0, own = 0;
    for (const auto& [pid, name] : process_tree()) {
        if (!before.count(pid)) continue;
        const double peak = status_kib(pid, "VmHWM");
        const double up = std::max(0.0, peak - before.at(pid)) / 1024;
        std::printf("  %-20s %8.1f MiB before, peak %8.1f MiB, +%.1f MiB\n", name.c_str(),
                    before.at(pid) / 1024, peak / 1024, up);
        rise += up;
        if (pid == getpid()) own = up;
    }
    return {rise, own};
}

}  // namespace

int main() {
    qo_bench::Targets targets("bench_paste");
    qo_test::TempDir dir;
    qo_test::VirtualDesktop desktop(dir.path(), dir / "desktop.log");
    if (desktop.failure()) {
        std::fprintf(stderr, "%s\n", desktop.failure()->c_str());
        return 1;
    }
    for (const auto& [name, value] : desktop.env) setenv(name.c_str(), value.c_str(), 1);
    gtk_init(nullptr, nullptr);

    const fs::path file = dir / "big.bin";
    qo_test::write_counting_file(file, file_size);
    const fs::path uris = dir / "uris";
    qo_test::write_uri_list(uris, file);
    int status = 0;
    {
        qo_test::PageWindow page;
        auto owner = page.own_clipboard(desktop.env, dir / "xclip.log", "text/uri-list", uris);
        if (!page.loaded || !owner) {
            std::fprintf(stderr, "the page or the clipboard did not come\n");
            return 1;
        }
        UploadServer server;
        auto client = qo_core::qo_client::build_client_default(
            "http://127.0.0.1:" + std::to_string(server.port), "key",
            qo_core::http_transport::make_curl_transport("bench"));
        // The engine's processes have started with the page.
        std::map<pid_t, double> before;
        for (const auto& [pid, name] : process_tree()) {
            if (!reset_peak(pid))
                std::fprintf(stderr, "%s: its peak cannot be reset\n", name.c_str());
            before[pid] = status_kib(pid, "VmRSS");
        }
        // The application stages what the window reports and reads it only to send it.
        std::vector<std::string> pasted;
        page.window->set_event_handler([&](const qo_platform::WindowEvent& e) {
            if (e.kind == qo_platform::WindowEventKind::Pasted) pasted = e.paths;
        });
        if (!page.press_paste()) return 1;
        if (!qo_test::spin_until([&] { return !pasted.empty(); }, 300s)) {
            std::fprintf(stderr, "the paste did not reach the application\n");
            return 1;
        }
        namespace staged = qo_tray_lib::staged;
        staged::StagedFiles store;
        const staged::Dropped staged_now = staged::stage_dropped_files(
            store, std::vector<std::filesystem::path>(pasted.begin(), pasted.end()));
        if (staged_now.files.size() != 1) {
            std::fprintf(stderr, "the pasted file was not staged\n");
            return 1;
        }
        const auto [paste_rise, paste_own] = rises(before, "the paste");

        // Sent off the desktop thread, as the program's commands are, while the loop runs.
        std::atomic<bool> sent = false;
        std::string failure;
        std::thread send([&] {
            auto files = staged::collect_staged_files(store, {staged_now.files[0].id});
            if (!files.ok()) {
                failure = files.error();
            } else {
                for (auto& f : files.value()) {
                    auto token =
                        qo_core::qo_client::upload_file(*client, f.name, std::move(f.bytes));
                    if (!token.ok()) failure = "the upload failed";
                }
            }
            sent = true;
        });
        qo_test::spin_until([&] { return sent.load(); }, 300s);
        send.join();
        if (!failure.empty() || server.received != file_size) {
            std::fprintf(stderr, "the file was not sent whole: %s\n", failure.c_str());
            return 1;
        }
        const auto [rise, own] = rises(before, "the paste and its send");
        std::printf(
            "pasting a %.0f MiB file: +%.1f MiB at the peak in all, +%.1f MiB in the window's "
            "own process; with its send +%.1f MiB in all, +%.1f MiB in the window's process\n",
            file_size / mib, paste_rise, paste_own, rise, own);
        // The window reads nothing of a pasted file: the application stages it by its path and
        // reads it whole once, to send it, from one string the transport sends as it is. Two
        // copies of the file at once at most, over all processes, with 24 MiB for what the
        // engine and the allocator move about meanwhile (its processes rise a few MiB from a
        // key press and a frame; the transport's and the server's buffers are a few hundred
        // KiB). Before, the paste alone rose by 509 MiB over all processes (the page's own
        // reading and sending of the file not counted), and by 1853 MiB before that.
        targets.below("peak rise of a 100 MiB paste, the window's process", paste_own, 100, "MiB");
        targets.at_most("peak rise of a 100 MiB paste and its send, all processes", rise,
                        2 * file_size / mib + 24, "MiB");
        status = targets.exit_code();
    }
    return status;
}
