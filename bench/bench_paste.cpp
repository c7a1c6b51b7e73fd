// SPDX-License-Identifier: MIT
// The memory a paste of a 100 MiB file takes: the popover's window class around a page view of
// its own, under a virtual display, pastes the file from a clipboard another program owns, and
// each process of the window and its engine is measured by its peak resident memory from just
// before the paste until the page has the file. The figure is the sum of their rises, an upper
// bound of what they held at once. Exits non-zero when a target is missed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_target.h"
#include "platform/page_window.h"
#include "platform/virtual_desktop.h"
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

}  // namespace

int main() {
    qo_bench::Targets targets("bench_paste");
    qo_test::TempDir dir;
    qo_test::VirtualDesktop desktop(dir.path(), dir / "desktop.log", 160);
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
        // The engine's processes have started with the page.
        std::map<pid_t, double> before;
        for (const auto& [pid, name] : process_tree()) {
            if (!reset_peak(pid))
                std::fprintf(stderr, "%s: its peak cannot be reset\n", name.c_str());
            before[pid] = status_kib(pid, "VmRSS");
        }
        if (!page.press_paste()) return 1;
        const bool pasted = qo_test::spin_until(
            [&] { return qo_test::page_value(page.view, "window.pastes.length") == "1"; }, 300s);
        if (!pasted) {
            std::fprintf(stderr, "the paste did not reach the page\n");
            return 1;
        }
        double rise = 0, own = 0;
        for (const auto& [pid, name] : process_tree()) {
            if (!before.count(pid)) continue;
            const double peak = status_kib(pid, "VmHWM");
            const double up = std::max(0.0, peak - before[pid]) / 1024;
            std::printf("%-20s %8.1f MiB before, peak %8.1f MiB, +%.1f MiB\n", name.c_str(),
                        before[pid] / 1024, peak / 1024, up);
            rise += up;
            if (pid == getpid()) own = up;
        }
        std::printf(
            "pasting a %.0f MiB file: +%.1f MiB at the peak in all, +%.1f MiB in the "
            "window's own process\n",
            file_size / mib, rise, own);
        // The window's process holds less than a copy of the file: the engine reads it as the
        // page fetches it, a few dozen MiB ahead at most. The engine's processes hold the body
        // the page fetched and the file made of it (before, the program's process alone rose by
        // 766 MiB and all by 1853 MiB).
        targets.below("peak rise of a 100 MiB paste, the window's process", own, 100, "MiB");
        targets.at_most("peak rise of a 100 MiB paste, all processes", rise, 640, "MiB");
        status = targets.exit_code();
    }
    return status;
}
