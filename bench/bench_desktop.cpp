// SPDX-License-Identifier: MIT
// The desktop program beside a bare web view, in one run under a virtual display with an
// unlocked keyring and a tray watcher of our own: memory idle and hidden with 1,000 tickets,
// its growth over 100 refresh cycles against a loopback fake server and on to 1,000 cycles (a
// week at the default poll, run back to back and read every 100), idle CPU while hidden,
// first paint from the tray click, process start to tray icon registered, and process start
// without a tray host to the window mapped. Exits non-zero when a target is missed.
//
// The measured program is this binary started with --program: the application library on the
// Linux platform, assembled as the program's entry point does, with an observer of the events
// the page ran and a control pipe through which the run asks the page for measurements. The
// bare view is this binary started with --bare: a web view in the popover's window with the
// page's web context and settings, on an empty page, shown once and then hidden.
//
//   QO_BENCH_IDLE_SECONDS   the idle CPU window (default 300)
//   QO_BENCH_SOAK_CYCLES    the soak's last cycle (default 1000); the soak is judged only at 1000
//   QO_BENCH_COLLECT        1: at each reading of the soak, the page's objects are collected
//                           first, the heap's size and its objects by class printed, and the
//                           page's elements, timing entries and style rules counted, to tell
//                           garbage from what the page holds
//   QO_BENCH_OPENS_ONLY     1: the opens and the starts alone, without the settling and the idle
//                           window; memory and idle CPU are printed but not judged
//   QO_BENCH_TRACE          1: each open's timeline printed, from the click: what the page did
//                           (busy, its calls, visibility, frames, changes to the document) and
//                           where the program's main loop stalled; its busy check answers its
//                           own messages back to back, which keeps the page's main thread always
//                           running, so traced opens compare only with traced opens
//   QO_BENCH_WRAP           words put before the program's command (a profiler: "heaptrack -o F");
//                           each open's line gives its click on the monotonic clock, to find it
//                           in a profile taken on that clock ("perf record -k CLOCK_MONOTONIC")
//   QO_BENCH_HEAP           1: at the idle moment and each reading of the soak, the program's
//                           malloc heap (in use, free, mapped) is printed and its heaps one by one
//                           kept in heap-<n>.xml in QO_BENCH_SMAPS's folder, to tell what the
//                           program holds from what its allocator keeps
//   QO_BENCH_SMAPS          a folder that gets each measured process's /proc/PID/smaps at the
//                           idle and the after-cycles moments, to tell heap from library pages
//   QO_BENCH_CHANNEL        1: at the idle moment and each reading of the soak, the page's
//                           requests on the command channel since the last reading are printed
//                           (calls by command, events by name, characters sent and received),
//                           and which of the snapshots the page took in are still alive: with
//                           QO_BENCH_COLLECT, to tell snapshots the page holds from garbage
//   QO_BENCH_STILL          1: the cycles change only the tickets' update times, not their
//                           comments, to tell growth that follows the cycles from growth that
//                           follows new content
//   QO_BENCH_DRAW           1: each cycle of the soak waits until the hidden page has drawn its
//                           snapshot, as at a poll every few minutes (without it, the page draws
//                           only at the readings); a cycle then takes some 1.5 s
//   QO_BENCH_SOAK_EVERY     the soak's readings every this many cycles (default 100); below 100,
//                           the first 100 cycles are read as often too, each a settle after its
//                           last cycle (those settles then fall within the judged 100 cycles)
//   QO_BENCH_SHOW           1: after each reading of the soak, the window is shown and hidden
//                           again and the memory read once more
//   QO_BENCH_COLLECT_CYCLES 1: after each refresh cycle, the page's objects are collected in
//                           full, to tell growth that waits for the engine's collections from
//                           growth that does not
//   QO_BENCH_ATTACH         a command run once the 100 cycles are read, with the page's process
//                           id after it, that stays attached to that process until it ends
//                           (a profiler: "heaptrack -o F -p")
//   QO_BENCH_OPEN_PAUSE     the seconds hidden, after its cycles, before each changed open but
//                           the first (default 2): past 10 s the engine has dropped the view's
//                           drawn copy, and the show waits for the page to draw it afresh
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <httplib.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fake_redmine.h"
#include "bench_target.h"
#include "desktop_run.h"
#include "platform/child_process.h"
#include "platform/virtual_desktop.h"
#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar_downloads.h"
#include "qo_desktop_fakes/desktop_fakes.h"
#include "qo_platform_linux/desktop_bench.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/sync/poll.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace state = qo_tray_lib::state;
using namespace std::chrono_literals;
using qo_test::Child;
using qo_test::eventually;

constexpr std::uint64_t tickets = 1000;
constexpr std::uint64_t me_id = 3;
constexpr int cycles = 100;
// The tickets the cycles change, every third of the list.
constexpr std::uint64_t changed_tickets = 300;
// The soak: refresh cycles on to a week's worth at a 3-minute poll, read every 100.
constexpr int soak_cycles = 1000;
// A switch's whole positive number, or the fallback when it is unset or not one.
int positive_env(const char* name, int fallback) {
    const char* e = std::getenv(name);
    return e && std::atoi(e) > 0 ? std::atoi(e) : fallback;
}

const int soak_every = positive_env("QO_BENCH_SOAK_EVERY", 100);
// Opens of a list changed while hidden, and the refresh cycles between them.
constexpr int changed_opens = 5;
constexpr int cycles_between_opens = 10;
constexpr int later_opens = 5;
// The seconds hidden after the cycles before each later changed open.
const int pause_before_open = positive_env("QO_BENCH_OPEN_PAUSE", 2);
constexpr auto full_settle = 10s;
// Where the shell's click lands: an icon at the top right of the screen.
constexpr int click_x = 1200, click_y = 12;

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ms_between(std::int64_t from, std::int64_t to) {
    return double(to - from) / 1e6;
}

// ---- the measured program -------------------------------------------------------------

// The list painted: the page visible, the page's own drawing at the show done, its rows in place
// and a frame drawn after them. Answers the rows and, in ms from the page seen visible, the rows
// in place and the frame drawn.
constexpr const char* paint_probe = R"js(
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
if (document.visibilityState !== "visible")
  await new Promise((r) => {
    const seen = () => {
      if (document.visibilityState !== "visible") return;
      document.removeEventListener("visibilitychange", seen);
      r();
    };
    document.addEventListener("visibilitychange", seen);
  });
const visible = performance.now();
// The page draws what it held while hidden in a task it queues at the show by a message to its
// own window: a message posted now arrives after that task, so the frame awaited below shows
// the newest list, not the old one.
await new Promise((r) => {
  const token = `qo-probe-${performance.now()}`;
  const seen = (e) => {
    if (e.data !== token) return;
    window.removeEventListener("message", seen);
    r();
  };
  window.addEventListener("message", seen);
  window.postMessage(token, "*");
});
while (!document.querySelector(".row-button")) await frame();
const rows = performance.now();
await frame();
await new Promise((r) => setTimeout(r, 0));
const done = performance.now();
return `${document.querySelectorAll(".row-button").length} ${(rows - visible).toFixed(0)} ${(done - visible).toFixed(0)}`;
)js";

// With QO_BENCH_TRACE, started before the paint probe: what the page does around a show, in ms
// since the epoch, until window.qoTraceEnd() answers it. Its busy stretches (a message to its
// own window answered late), its channel's calls and answers, the visibility, its frames and
// its changes to the document, each with the rows, slots and elements then in it.
constexpr const char* trace_start = R"js(
const abs = () => performance.timeOrigin + performance.now();
const counts = () =>
  ` (rows ${document.querySelectorAll(".row-button").length}, slots ` +
  `${document.querySelectorAll(".row-slot").length}, elements ` +
  `${document.getElementsByTagName("*").length})`;
const log = [];
const mark = (what) => log.push([what + counts(), abs(), abs()]);
const pageFetch = window.fetch;
window.fetch = function (url, init) {
  const answer = pageFetch.call(this, url, init);
  let what = String(url).slice(String(url).lastIndexOf("/") + 1);
  if (what === "call") try { what += " " + JSON.parse(init.body).cmd; } catch {}
  const at = abs();
  answer.then((r) => r.clone().text()).then((t) => {
    const name = what === "event" ? `event ${t.slice(0, t.indexOf("\n"))}` : what;
    log.push([`${name}, ${t.length} B answered`, at, abs()]);
  }, () => undefined);
  return answer;
};
let last = abs(), pinging = true;
const ping = (e) => {
  if (e.data !== "qo-trace-ping") return;
  const now = abs();
  if (now - last > 3) log.push(["busy", last, now]);
  last = now;
  if (pinging) window.postMessage("qo-trace-ping", "*");
};
window.addEventListener("message", ping);
window.postMessage("qo-trace-ping", "*");
mark("traced from");
const seen = () => mark(`visibilitychange ${document.visibilityState}`);
document.addEventListener("visibilitychange", seen);
const changes = new MutationObserver((m) => mark(`${m.length} changes to the document`));
changes.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
let frames = 0;
const frame = () => {
  mark("frame");
  if (++frames < 8) requestAnimationFrame(frame);
};
const onceShown = () => {
  if (document.visibilityState === "visible") requestAnimationFrame(frame);
  else setTimeout(onceShown, 1);
};
onceShown();
window.qoTraceEnd = () => {
  pinging = false;
  changes.disconnect();
  window.fetch = pageFetch;
  window.removeEventListener("message", ping);
  document.removeEventListener("visibilitychange", seen);
  return JSON.stringify(log);
};
)js";

// What the page's refresh control sends.
constexpr const char* refresh_probe = R"js(
const answer = await fetch("ipc://localhost/call",
  { method: "POST", body: JSON.stringify({ cmd: "refresh", args: {} }) });
return await answer.text();
)js";

// The page's requests on the command channel counted from the first time it runs: calls by
// command, events by name, and the characters sent and received; and the snapshots parsed since,
// each held weakly. Answers the counts since it last ran, starting them afresh, and which of the
// snapshots are still alive.
constexpr const char* channel_probe = R"js(
if (!window.qoSnaps) {
  window.qoSnaps = [];
  const parse = JSON.parse;
  JSON.parse = function (...a) {
    const v = parse.apply(this, a);
    const s = v && typeof v === "object" ? (v.ok ?? v) : null;
    if (s && Array.isArray(s.items) && s.items.length >= 500) window.qoSnaps.push(new WeakRef(s));
    return v;
  };
}
if (!window.qoChannel) {
  const seen = (window.qoChannel = { calls: {}, events: {}, sent: 0, received: 0 });
  const post = window.fetch;
  window.fetch = async (url, init) => {
    const response = await post(url, init);
    const where = String(url);
    if (!where.startsWith("ipc:")) return response;
    const body = typeof init?.body === "string" ? init.body : "";
    seen.sent += body.length;
    const text = response.text.bind(response);
    response.text = async () => {
      const t = await text();
      seen.received += t.length;
      const kind = where.endsWith("/call") ? "calls" : where.endsWith("/event") ? "events" : null;
      const name = kind === "calls" ? (/"cmd":"([^"]*)"/.exec(body)?.[1] ?? "?")
        : kind === "events" ? t.slice(0, Math.max(0, t.indexOf("\n"))) : where;
      const counts = seen[kind ?? "calls"];
      counts[name] = (counts[name] ?? 0) + 1;
      return t;
    };
    return response;
  };
}
const alive = window.qoSnaps.map((w, i) => [w.deref(), i]).filter(([v]) => v);
const out = JSON.stringify({ ...window.qoChannel, snapshots: window.qoSnaps.length, alive: alive.map(([, i]) => i).join(" ") });
Object.assign(window.qoChannel, { calls: {}, events: {}, sent: 0, received: 0 });
return out;
)js";

// Calls `line` with each line of the pipe at `path` until the pipe ends (its writer closed
// it) or `stop`, an event counter, is raised.
void read_lines(const fs::path& path, int stop,
                const std::function<void(const std::string&)>& line) {
    // Not blocked in the open until a writer comes, nor ended before one has.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::string pending;
    char buffer[512];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            line(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    close(fd);
}

// Runs the program; appends "snapshot <ns>", "painted <ns> <rows>", "refreshed <ns>",
// "collected <ns>", "counted <ns> <counts>", "heap <ns> <figures>" and "mapped <ns>" (a window
// mapped) to the report, and takes "paint", "refresh", "collect", "count" and "heap" from the
// control pipe.
int run_program(const fs::path& dir) {
    // The public-holiday service is not asked: the discard port refuses at once.
    qo_core::calendar::set_holiday_service_base("http://127.0.0.1:9");
    const fs::path report = dir / "report";
    qo_platform_linux::allow_page_probes(QO_PAGE_PROBE_DIR);
    auto note = [report](const std::string& line) {
        std::ofstream(report, std::ios::app) << line << "\n";
    };
    const int stop = eventfd(0, EFD_CLOEXEC);
    std::thread reader;
    auto prepare = [&](qo_platform_linux::LinuxPlatform& platform) {
        auto& host = platform.web_host();
        qo_platform_linux::on_window_mapped(
            [note] { note(fmt::format("mapped {}", monotonic_ns())); });
        host.set_delivery_observer([note](std::string_view event) {
            if (event == "snapshot") note(fmt::format("snapshot {}", monotonic_ns()));
        });
        // The heaps' breakdowns go with the smaps when those are kept: the run's folder goes.
        const char* kept = std::getenv("QO_BENCH_SMAPS");
        const fs::path folder = kept && *kept ? fs::path(kept) : dir;
        fs::create_directories(folder);
        reader = std::thread([&host, note, control = dir / "control", stop, folder] {
            int heaps = 0;
            read_lines(control, stop, [&](const std::string& line) {
                if (line == "paint")
                    host.run_probe(paint_probe, [note](std::optional<std::string> rows) {
                        note(fmt::format("painted {} {}", monotonic_ns(), rows.value_or("-")));
                    });
                else if (line == "traced paint") {
                    // The main loop's stalls: a 1 ms timer answered late.
                    struct Stalls {
                        std::int64_t last = monotonic_ns();
                        std::string seen;
                        std::atomic<bool> done{false};
                    };
                    auto* stalls = new Stalls;
                    g_timeout_add_full(
                        G_PRIORITY_HIGH, 1,
                        +[](gpointer data) -> gboolean {
                            auto* s = static_cast<Stalls*>(data);
                            const auto now = monotonic_ns();
                            if (now - s->last > 3'000'000)
                                s->seen +=
                                    fmt::format(" {}:{:.1f}", s->last, (now - s->last) / 1e6);
                            s->last = now;
                            return s->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
                        },
                        stalls, [](gpointer data) { delete static_cast<Stalls*>(data); });
                    host.run_probe(trace_start, [](std::optional<std::string>) {});
                    host.run_probe(paint_probe, [note, &host,
                                                 stalls](std::optional<std::string> rows) {
                        stalls->done = true;
                        note(fmt::format("stalls {}{}", monotonic_ns(), stalls->seen));
                        note(fmt::format("painted {} {}", monotonic_ns(), rows.value_or("-")));
                        host.run_probe(
                            "return window.qoTraceEnd();", [note](std::optional<std::string> log) {
                                note(fmt::format("trace {} {}", monotonic_ns(), log.value_or("-")));
                            });
                    });
                } else if (line == "count")
                    host.run_probe(
                        "if (window.qoLogged === undefined) { window.qoLogged = 0; for (const k "
                        "of ['error', 'warn', 'log', 'info']) { const f = console[k]; console[k] "
                        "= (...a) => { window.qoLogged++; return f.apply(console, a); }; } } "
                        "let rules = 0; for (const s of document.styleSheets) rules += "
                        "s.cssRules.length; return `nodes ${document.getElementsByTagName('*')"
                        ".length} entries ${performance.getEntries().length} rules ${rules} "
                        "styles ${document.querySelectorAll('style').length} logged since the "
                        "first count ${window.qoLogged}`;",
                        [note](std::optional<std::string> v) {
                            note(fmt::format("counted {} {}", monotonic_ns(), v.value_or("-")));
                        });
                else if (line == "channel")
                    host.run_probe(channel_probe, [note](std::optional<std::string> v) {
                        note(fmt::format("channel {} {}", monotonic_ns(), v.value_or("-")));
                    });
                else if (line == "collect")
                    host.run_probe("collect", [note](std::optional<std::string> heap) {
                        note(fmt::format("collected {} {}", monotonic_ns(), heap.value_or("-")));
                    });
                else if (line == "heap") {
                    if (FILE* f = std::fopen((folder / fmt::format("heap-{}.xml", heaps++)).c_str(),
                                             "w")) {
                        malloc_info(0, f);
                        std::fclose(f);
                    }
                    const struct mallinfo2 m = mallinfo2();
                    note(
                        fmt::format("heap {} in use {:.1f} MiB, free {:.1f} MiB (top {:.1f}), "
                                    "mapped {:.1f} MiB",
                                    monotonic_ns(), double(m.uordblks) / 1048576.0,
                                    double(m.fordblks) / 1048576.0, double(m.keepcost) / 1048576.0,
                                    double(m.hblkhd) / 1048576.0));
                } else if (line == "refresh")
                    host.run_probe(refresh_probe, [note](std::optional<std::string>) {
                        note(fmt::format("refreshed {}", monotonic_ns()));
                    });
            });
        });
    };
    // The reader ends at the pipe's end or, when the program quits first, at `stop`, before
    // the platform it asks goes.
    const int status = qo_tray_lib::lib::run_on_linux(prepare, [&] {
        (void)eventfd_write(stop, 1);
        if (reader.joinable()) reader.join();
    });
    close(stop);
    return status;
}

// The key of `server` in the session's keyring.
int store_key(const std::string& server) {
    auto store = qo_platform_linux::make_libsecret_store();
    qo_core::secret::ApiKeys keys(*store,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    auto saved = keys.replace_api_key(server, "0123456789abcdef0123456789abcdef01234567");
    if (!saved.ok()) std::fprintf(stderr, "%s\n", saved.error().text.c_str());
    return saved.ok() ? 0 : 1;
}

// ---- the server -----------------------------------------------------------------------

// A ticket's journals after `extra` changes: a dozen, then a new one for each change, of
// which the ticket keeps the 12 newest, so that a week of changes moves the list without
// growing it.
std::string journals_json(std::uint64_t id, int extra) {
    std::string out = "[";
    const int first = extra;
    for (int n = first; n < 12 + extra; ++n) {
        const bool mine = n % 4 == 1;
        if (n > first) out += ",";
        out += fmt::format(
            R"({{"id":{},"user":{{"id":{},"name":"{}"}},"created_on":"2026-11-{:02}T{:02}:15:00Z",)",
            id * 1000 + n, mine ? me_id : 20 + n % 6, mine ? "Me Self" : "Person", 1 + (n * 2) % 28,
            8 + n % 8);
        out +=
            n % 2 == 0
                ? fmt::format(R"("notes":"Checked on staging (run {}), still short by a day.",)", n)
                : std::string(R"("notes":"",)");
        out +=
            n % 5 == 3
                ? R"("details":[{"property":"attr","name":"status_id","old_value":"1","new_value":"3"}]})"
                : R"("details":[]})";
    }
    return out + "]";
}

// A Redmine of 1,000 open tickets assigned to the user, a dozen journals each, on loopback.
struct Server {
    qo_test::FakeRedmine fake;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::map<std::uint64_t, int> extra;  // journals added by the cycles

    Server() {
        for (std::uint64_t p = 1; p <= 5; ++p) {
            fake.project_status[p] = 1;
            fake.members[p] = {me_id, 20, 21, 22};
        }
        fake.me_id = me_id;
        auto& list = fake.lists["assigned_to_id=me&status_id=open"];
        for (std::uint64_t id = 1; id <= tickets; ++id) {
            qo_test::FakeIssue t{id,
                                 1 + id % 5,
                                 1 + 2 * (id % 2),
                                 20 + id % 6,
                                 me_id,
                                 fmt::format("2026-12-{:02}T10:00:00Z", 1 + id % 14),
                                 journals_json(id, 0)};
            fake.issues[id] = t;
            list.push_back(id);
        }
        fake.lists["author_id=me&status_id=open"] = {};
        fake.lists["watcher_id=me&status_id=open"] = {};
        http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            qo_core::http_transport::Request r;
            r.url = std::string(qo_test::FakeRedmine::base) + req.target;
            auto answer = fake.transport->send(r);
            if (!answer.ok()) {
                res.status = 500;
                return;
            }
            res.status = answer->status;
            res.set_content(answer->body, "application/json");
        });
        // Each answer goes out at once, as from a real server: without it the body, written
        // after the headers, waits for the client's delayed acknowledgement, some 40 ms a
        // request.
        http.set_tcp_nodelay(true);
        port = http.bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(http);
    }
    ~Server() {
        http.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url() const { return fmt::format("http://127.0.0.1:{}", port); }

    // A few tickets changed: a new journal (the oldest going) and a later update time each.
    // The changes go round the same 300 tickets, every one of them changed within the first
    // 100 cycles: past them, what the program holds for the changed tickets (their new
    // comments, their wait for the user) has stopped growing, and memory can stay flat.
    void change(int cycle) {
        std::lock_guard lock(fake.mutex);
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t id = 1 + ((std::uint64_t(cycle) * 3 + k) % changed_tickets) * 3;
            auto& t = fake.issues[id];
            if (!std::getenv("QO_BENCH_STILL")) t.journals = journals_json(id, ++extra[id]);
            // A minute a cycle from 2026-12-15 11:00.
            const int minute = 11 * 60 + cycle;
            t.updated_on = fmt::format("2026-12-{:02}T{:02}:{:02}:{:02}Z", 15 + minute / 1440,
                                       minute / 60 % 24, minute % 60, k);
        }
    }
};

// The tray state the program keeps after a sync with the server: the store.json it starts on.
std::string store_json(Server& server) {
    state::StoreData data = state::store_data_default();
    data.me = qo_core::records::Me{me_id, "me", "Me Self"};
    qo_tray_lib::poll::PollContext ctx;
    ctx.now = std::chrono::time_point_cast<qo_tray_lib::poll::SysTime::duration>(
        std::chrono::system_clock::now());
    ctx.zone = date::current_zone();
    auto synced = qo_tray_lib::poll::poll_once(*server.fake.client, data, ctx);
    if (!synced.ok()) {
        std::fprintf(stderr, "the first sync failed: %s\n",
                     qo_tray_lib::poll::poll_error_text(synced.error()).c_str());
        std::exit(1);
    }
    data.base_url = server.url();
    data.baseline_done = true;
    // Only the run's refreshes: no timed poll within the idle window.
    data.settings.poll_minutes = 60;
    return state::serialize_store_data(data);
}

// ---- the processes --------------------------------------------------------------------

struct Process {
    std::string name;
    pid_t pid = 0;
    std::uint64_t rss_kib = 0;
    std::uint64_t pss_kib = 0;
    // Anonymous pages (heaps, stacks): unlike PSS, and unlike private pages of shared files,
    // not moved by what else runs on the machine.
    std::uint64_t anon_kib = 0;
    std::uint64_t cpu_ticks = 0;
};

std::uint64_t field_kib(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// The parent and the user and system ticks from /proc/<pid>/stat.
std::optional<std::pair<pid_t, std::uint64_t>> stat_of(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w && f.size() < 13;) f.push_back(w);
    if (f.size() < 13) return std::nullopt;
    // Fields 3 (state) onwards: the parent is the 2nd, utime the 12th, stime the 13th.
    return std::pair{pid_t(std::stoi(f[1])), std::stoull(f[11]) + std::stoull(f[12])};
}

Process process(pid_t pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::string name;
    std::getline(std::ifstream(proc / "cmdline"), name, '\0');
    name = fs::path(name).filename().string();
    auto st = stat_of(pid);
    const fs::path rollup = proc / "smaps_rollup";
    return {name,
            pid,
            field_kib(proc / "status", "VmRSS:"),
            field_kib(rollup, "Pss:"),
            field_kib(rollup, "Anonymous:"),
            st ? st->second : 0};
}

// The process and every process below it, from /proc's parent links.
std::vector<Process> tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename();
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        if (auto st = stat_of(std::stoi(n))) children[st->first].push_back(std::stoi(n));
    }
    std::vector<Process> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        if (auto m = process(p); m.rss_kib > 0) out.push_back(m);
        for (pid_t c : children[p]) todo.push_back(c);
    }
    return out;
}

std::uint64_t total_anon(const std::vector<Process>& t) {
    std::uint64_t n = 0;
    for (const auto& p : t) n += p.anon_kib;
    return n;
}

std::uint64_t total_pss(const std::vector<Process>& t) {
    std::uint64_t n = 0;
    for (const auto& p : t) n += p.pss_kib;
    return n;
}

std::uint64_t total_ticks(const std::vector<Process>& t) {
    std::uint64_t n = 0;
    for (const auto& p : t) n += p.cpu_ticks;
    return n;
}

double mib(std::uint64_t kib) {
    return double(kib) / 1024.0;
}

// The tree's PSS, the program's own and its page's process's apart, and its anonymous pages.
std::string soak_line(int cycle, const std::vector<Process>& t) {
    std::uint64_t page = 0, page_anon = 0;
    for (const auto& p : t)
        if (p.name == "WebKitWebProcess") page += p.pss_kib, page_anon += p.anon_kib;
    const std::uint64_t own = t.empty() ? 0 : t.front().pss_kib;
    const std::uint64_t own_anon = t.empty() ? 0 : t.front().anon_kib;
    return fmt::format(
        "cycle {:4}: PSS program {:6.1f} MiB, page {:6.1f} MiB, all {:6.1f} MiB; anonymous "
        "program {:5.1f} MiB, page {:5.1f} MiB, all {:5.1f} MiB",
        cycle, mib(own), mib(page), mib(total_pss(t)), mib(own_anon), mib(page_anon),
        mib(total_anon(t)));
}

// Copies the processes' smaps to QO_BENCH_SMAPS/<moment>-<side>-<name>-<pid>.
void keep_smaps(const std::string& moment, const std::string& side, const std::vector<Process>& t) {
    const char* folder = std::getenv("QO_BENCH_SMAPS");
    if (!folder || !*folder) return;
    fs::create_directories(folder);
    for (const auto& p : t) {
        std::ifstream in(fs::path("/proc") / std::to_string(p.pid) / "smaps");
        std::ofstream(fs::path(folder) / fmt::format("{}-{}-{}-{}", moment, side, p.name, p.pid))
            << in.rdbuf();
    }
}

// QO_BENCH_WRAP's words, then the program's own command.
std::vector<std::string> wrapped(std::vector<std::string> command) {
    std::vector<std::string> out;
    if (const char* wrap = std::getenv("QO_BENCH_WRAP")) {
        std::istringstream words(wrap);
        for (std::string w; words >> w;) out.push_back(w);
    }
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

void print_tree(const char* what, const std::vector<Process>& t) {
    std::uint64_t rss = 0;
    std::printf("%s\n", what);
    for (const auto& p : t) {
        rss += p.rss_kib;
        std::printf("  %-24s RSS %7.1f MiB  PSS %7.1f MiB  anonymous %7.1f MiB\n", p.name.c_str(),
                    mib(p.rss_kib), mib(p.pss_kib), mib(p.anon_kib));
    }
    std::printf("  %-24s RSS %7.1f MiB  PSS %7.1f MiB  anonymous %7.1f MiB\n", "total", mib(rss),
                mib(total_pss(t)), mib(total_anon(t)));
}

// The lines of the program's report that start with `kind`.
std::vector<std::string> reported_lines(const fs::path& report, const std::string& kind) {
    std::vector<std::string> out;
    std::istringstream in(qo_test::read_file(report));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line);
    return out;
}

// The same lines, as their first number.
std::vector<std::int64_t> reported(const fs::path& report, const std::string& kind) {
    std::vector<std::int64_t> out;
    for (const auto& line : reported_lines(report, kind))
        out.push_back(std::stoll(line.substr(kind.size() + 1)));
    return out;
}

// A traced open's timeline in ms from the click: the page's trace, the window mapped and the
// program's main loop stalled.
std::string traced_open(const fs::path& report, std::size_t n, std::int64_t clicked) {
    timespec rt{};
    clock_gettime(CLOCK_REALTIME, &rt);
    const double epoch_minus_mono =
        double(rt.tv_sec) * 1e3 + double(rt.tv_nsec) / 1e6 - double(monotonic_ns()) / 1e6;
    const double click_ms = double(clicked) / 1e6 + epoch_minus_mono;
    const std::string line = reported_lines(report, "trace")[n];
    // The probe's value is the JSON text of the trace's own JSON text.
    auto json = nlohmann::json::parse(line.substr(line.find(' ', 6) + 1), nullptr, false);
    if (json.is_string()) json = nlohmann::json::parse(json.get<std::string>(), nullptr, false);
    std::vector<std::tuple<double, double, std::string>> events;
    if (json.is_array())
        for (const auto& e : json)
            if (e.is_array() && e.size() >= 3)
                events.emplace_back(e[1].get<double>() - click_ms, e[2].get<double>() - click_ms,
                                    e[0].get<std::string>());
    std::sort(events.begin(), events.end());
    std::string out;
    for (const auto& [from, to, what] : events)
        if (to > -250) out += fmt::format("\n    {:7.1f} {:7.1f}  {}", from, to, what);
    for (auto at : reported(report, "mapped"))
        if (at > clicked) {
            out += fmt::format("\n    window mapped at {:.1f}", ms_between(clicked, at));
            break;
        }
    for (auto at : reported(report, "snapshot"))
        if (const double ms = ms_between(clicked, at); ms > -300 && ms < 1000)
            out += fmt::format("\n    a snapshot run by the page at {:.1f}", ms);
    std::istringstream stalls(reported_lines(report, "stalls")[n]);
    std::string word;
    stalls >> word >> word;
    out += "\n    the program's main loop stalled at:";
    while (stalls >> word) {
        const auto colon = word.find(':');
        out += fmt::format(" {:.1f} for {} ms,",
                           ms_between(clicked, std::stoll(word.substr(0, colon))),
                           word.substr(colon + 1));
    }
    if (out.back() == ',') out.pop_back();
    return out;
}

// A failed run; thrown so that every process the run started is stopped on the way out.
struct Failed {
    std::string what;
};

[[noreturn]] void fail(const std::string& what, const fs::path& out) {
    throw Failed{what + "\n" + qo_test::read_file(out)};
}

// The tray state and the server's address where the program finds them under `data`.
void write_data(const fs::path& data, const std::string& store, const std::string& url) {
    qo_test::write_file(data / "pl.dravolt.zqtray" / "store.json", store);
    qo_test::write_file(data / "pl.dravolt.zq-shared" / "instance.json",
                        fmt::format(R"({{"url":"{}","kind":"redmine"}})", url));
}

// Starts the program where no tray host is on the session bus and its folders are under
// `folder`; the time from the process's start to its window mapped, in ms. Stops it after.
double start_without_tray(const std::string& self, const fs::path& folder,
                          std::map<std::string, std::string> env, const std::string& store,
                          const std::string& url, const fs::path& out) {
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        env[name] = (folder / name).string();
    write_data(env["XDG_DATA_HOME"], store, url);
    const fs::path run_dir = folder / "program";
    fs::create_directories(run_dir);
    const fs::path report = run_dir / "report";
    const std::int64_t started = monotonic_ns();
    Child program({self, "--program", run_dir.string()}, env, out);
    if (!eventually(30s,
                    [&] { return !reported(report, "mapped").empty() || !program.running(); }) ||
        !program.running())
        fail("without a tray host, no window was mapped", out);
    const double ms = ms_between(started, reported(report, "mapped").front());
    program.stop();
    return ms;
}

std::string listed(const std::vector<double>& ms) {
    std::string out;
    for (double m : ms) out += fmt::format(" {:.0f}", m);
    return out;
}

int run(const std::string& self) {
    const int idle_seconds = positive_env("QO_BENCH_IDLE_SECONDS", 300);
    // Only the opens and the starts: no settling, no idle window, no memory judged.
    const bool opens_only = [] {
        const char* e = std::getenv("QO_BENCH_OPENS_ONLY");
        return e && *e && std::string(e) != "0";
    }();
    const auto settle = opens_only ? 1s : full_settle;
    qo_test::TempDir dir;
    const fs::path out = dir / "processes.log";
    Server server;
    const std::string store = store_json(server);
    std::printf("store.json: %llu tickets x 12 journals, %zu bytes; server %s\n",
                (unsigned long long)tickets, store.size(), server.url().c_str());

    qo_test::VirtualDesktop desktop(dir.path(), out);
    if (desktop.failure()) fail(*desktop.failure(), out);
    desktop.env["LANG"] = "en_US.UTF-8";
    // WebKit chooses its own drawing, as on a person's desktop.
    desktop.env.erase("WEBKIT_DISABLE_COMPOSITING_MODE");
    const auto& env = desktop.env;
    // A login keyring that is already unlocked, holding the server's key.
    qo_test::write_file(dir / "password", "qo-bench");
    Child keyring({"sh", "-c",
                   "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
                       (dir / "password").string()},
                  env, out);
    std::this_thread::sleep_for(1s);
    Child key({self, "--key", server.url()}, env, out);
    if (key.wait(30s) != std::optional<int>(0)) fail("the keyring refused the key", out);
    (void)desktop.start_window_manager();

    // The bare web view, beside the program for the whole run: both are measured at the same
    // moments, so that libraries shared with other processes of the machine count alike.
    Child bare({self, "--bare", (dir / "bare-hidden").string()}, env, out);
    if (!eventually(60s, [&] { return fs::exists(dir / "bare-hidden"); }))
        fail("the bare view did not show", out);

    // A start without a tray host, on a copy of the same data: the window shows at start.
    const double to_window =
        start_without_tray(self, dir / "no-tray", env, store, server.url(), out);

    // The program, with a tray host.
    qo_desktop_fakes::DesktopServices watcher(env.at("DBUS_SESSION_BUS_ADDRESS"));
    if (!watcher.serve_tray_watcher()) fail(watcher.failure().value_or("no tray watcher"), out);
    write_data(dir / "data", store, server.url());
    const fs::path run_dir = dir / "program";
    fs::create_directories(run_dir);
    const fs::path report = run_dir / "report";
    if (mkfifo((run_dir / "control").c_str(), 0600) != 0) fail("no control pipe", out);
    const std::int64_t started = monotonic_ns();
    Child program(wrapped({self, "--program", run_dir.string()}), env, out);
    const int control = open((run_dir / "control").c_str(), O_RDWR);
    auto ask = [&](const char* what) {
        const std::string line = std::string(what) + "\n";
        if (write(control, line.data(), line.size()) != ssize_t(line.size()))
            fail("the control pipe broke", out);
    };
    auto icon_or_exit = [&] {
        return watcher.first_item_registered_ns().has_value() || !program.running();
    };
    if (!eventually(30s, icon_or_exit) || !program.running()) fail("no tray icon registered", out);
    const double to_icon = ms_between(started, *watcher.first_item_registered_ns());
    const std::string item = watcher.tray_items().front();
    if (!eventually(60s, [&] { return !reported(report, "snapshot").empty(); }))
        fail("no snapshot reached the page", out);
    const double to_snapshot = ms_between(started, reported(report, "snapshot").front());
    std::this_thread::sleep_for(2s);

    // Opens from the tray: each click shows the popover, the next one hides it.
    std::vector<std::string> steps;
    std::vector<std::string> traces;
    const bool tracing = std::getenv("QO_BENCH_TRACE") != nullptr;
    auto open = [&](std::size_t n) -> double {
        ask(tracing ? "traced paint" : "paint");
        std::this_thread::sleep_for(200ms);
        auto clicked = watcher.activate(item, click_x, click_y);
        if (!clicked) fail("the tray click failed", out);
        if (!eventually(30s, [&] { return reported(report, "painted").size() > n; }))
            fail("the list was not painted", out);
        const double ms = ms_between(*clicked, reported(report, "painted")[n]);
        // Where the time went: the window mapped, then in the page from it seen visible.
        std::string where = "-";
        for (auto at : reported(report, "mapped"))
            if (at > *clicked) {
                where = fmt::format("{:.0f}", ms_between(*clicked, at));
                break;
            }
        std::istringstream painted(reported_lines(report, "painted")[n]);
        std::string word, rows, to_rows, to_drawn;
        // painted <ns> "<rows> <to rows> <to drawn>"
        painted >> word >> word >> rows >> to_rows >> to_drawn;
        if (!rows.empty() && rows.front() == '"') rows.erase(0, 1);
        if (!to_drawn.empty() && to_drawn.back() == '"') to_drawn.pop_back();
        steps.push_back(
            fmt::format("{:.0f} ms: window mapped at {} ms; in the page, from visible: "
                        "rows at {} ms, drawn at {} ms ({} rows); clicked at {} ns",
                        ms, where, to_rows, to_drawn, rows, *clicked));
        if (tracing && eventually(10s, [&] { return reported_lines(report, "trace").size() > n; }))
            traces.push_back(
                fmt::format("  open {} ({:.0f} ms):{}", n, ms, traced_open(report, n, *clicked)));
        std::this_thread::sleep_for(1s);
        (void)watcher.activate(item, click_x, click_y);
        std::this_thread::sleep_for(1s);
        return ms;
    };
    const double first_open = open(0);
    std::vector<double> later;
    for (int i = 1; i <= later_opens; ++i) later.push_back(open(std::size_t(i)));

    std::this_thread::sleep_for(settle);
    const auto program_memory = tree(program.pid());
    // Asks the program for `what` when `flag` is set in the environment and prints its answer,
    // the report's line of that name without its time.
    auto print_asked = [&](const char* flag, const char* what, const char* title,
                           const std::string& moment) {
        if (!std::getenv(flag)) return;
        const auto seen = reported_lines(report, what).size();
        ask(what);
        if (!eventually(30s, [&] { return reported_lines(report, what).size() > seen; })) return;
        const auto l = reported_lines(report, what).back();
        const auto text = l.substr(l.find(' ', std::strlen(what) + 1) + 1);
        std::printf("  %s %s: %s\n", title, moment.c_str(), text.c_str());
    };
    // The program's malloc heap, when asked for.
    auto print_heap = [&](const std::string& moment) {
        print_asked("QO_BENCH_HEAP", "heap", "program's heap", moment);
    };
    print_heap("idle");
    // The page's requests on the command channel, when asked for: counted from the idle moment.
    auto print_channel = [&](const std::string& moment) {
        print_asked("QO_BENCH_CHANNEL", "channel", "page's channel", moment);
    };
    print_channel("idle");
    const auto bare_memory = tree(bare.pid());
    keep_smaps("idle", "program", program_memory);
    keep_smaps("idle", "bare", bare_memory);

    // Refresh cycles, each with a few changed tickets and a snapshot on the page.
    auto refresh_cycles = [&](int from, int to) {
        for (int c = from; c <= to; ++c) {
            const auto seen = reported(report, "snapshot").size();
            server.change(c);
            ask("refresh");
            // Looked for often: a cycle is under a second, and the next starts once this one's
            // snapshot is there.
            if (!eventually(
                    30s, [&] { return reported(report, "snapshot").size() > seen; }, 10ms))
                fail(fmt::format("cycle {} brought no snapshot", c), out);
            if (std::getenv("QO_BENCH_COLLECT_CYCLES")) {
                const auto collected = reported(report, "collected").size();
                ask("collect");
                if (!eventually(
                        30s, [&] { return reported(report, "collected").size() > collected; }, 5ms))
                    fail("the page's collection did not answer", out);
            }
            // The hidden page draws a snapshot once none newer has come for a second.
            if (c > cycles && std::getenv("QO_BENCH_DRAW")) std::this_thread::sleep_for(1300ms);
        }
    };
    // The tree once its total has stopped falling: the page's engine gives back the cycles'
    // garbage over the next half minute (at most a minute more).
    auto settled = [&](std::vector<Process> from) {
        for (int n = 0; n < (opens_only ? 0 : 12); ++n) {
            std::this_thread::sleep_for(5s);
            auto next = tree(program.pid());
            const bool falling = total_anon(next) + 512 < total_anon(from);
            from = std::move(next);
            if (!falling) break;
        }
        return from;
    };
    // With readings more often than every 100, the first 100 cycles are read as well.
    int first_done = 0;
    for (int at = soak_every; !opens_only && at < cycles; at += soak_every) {
        refresh_cycles(first_done + 1, at);
        first_done = at;
        std::this_thread::sleep_for(settle);
        std::printf("%s\n", soak_line(at, tree(program.pid())).c_str());
        print_heap(fmt::format("at {}", at));
    }
    refresh_cycles(first_done + 1, cycles);
    std::this_thread::sleep_for(settle);
    const auto soon_after_cycles = tree(program.pid());
    const auto after_cycles = settled(soon_after_cycles);
    const auto bare_after = tree(bare.pid());
    keep_smaps("cycles", "program", after_cycles);
    keep_smaps("cycles", "bare", bare_after);

    // A week of cycles: on to 1,000, read every 100 a settle after the last, and settled at
    // the end as at 100.
    std::vector<std::string> soak_lines{soak_line(cycles, after_cycles)};
    print_heap(fmt::format("at {}", cycles));
    print_channel(fmt::format("cycles 1 to {}", cycles));
    // A tool attached to the page's process from here until that process ends: QO_BENCH_ATTACH's
    // command with the process's id after it ("heaptrack -o F -p"), left running on its own.
    if (const char* attach = std::getenv("QO_BENCH_ATTACH"); attach && *attach)
        for (const auto& p : after_cycles)
            if (p.name == "WebKitWebProcess") {
                (void)Child({"sh", "-c", fmt::format("{} {} &", attach, p.pid)}, env, out)
                    .wait(10s);
                std::this_thread::sleep_for(10s);
                break;
            }
    auto soak_end = after_cycles, bare_soak_end = bare_after;
    const int soak_end_cycle = [] {
        const char* e = std::getenv("QO_BENCH_SOAK_CYCLES");
        return e && std::atoi(e) >= cycles ? std::atoi(e) / soak_every * soak_every : soak_cycles;
    }();
    for (int at = cycles + soak_every; !opens_only && at <= soak_end_cycle; at += soak_every) {
        const auto t0 = monotonic_ns();
        refresh_cycles(at - soak_every + 1, at);
        const double per_cycle = ms_between(t0, monotonic_ns()) / soak_every;
        std::this_thread::sleep_for(settle);
        soak_end = tree(program.pid());
        if (std::getenv("QO_BENCH_COLLECT")) {
            const auto seen = reported(report, "collected").size();
            ask("collect");
            if (!eventually(30s, [&] { return reported(report, "collected").size() > seen; }))
                fail("the page's collection did not answer", out);
            std::this_thread::sleep_for(2s);
            std::printf("  before the collection: %s\n", soak_line(at, soak_end).c_str());
            std::printf("  page's heap: %s\n", reported_lines(report, "collected").back().c_str());
            const auto counted = reported_lines(report, "counted").size();
            ask("count");
            if (eventually(30s, [&] { return reported_lines(report, "counted").size() > counted; }))
                std::printf("  page: %s\n", reported_lines(report, "counted").back().c_str());
            soak_end = tree(program.pid());
        }
        if (at == soak_end_cycle) soak_end = settled(soak_end);
        soak_lines.push_back(soak_line(at, soak_end) +
                             fmt::format(" ({:.0f} ms a cycle)", per_cycle));
        std::printf("%s\n", soak_lines.back().c_str());
        print_heap(fmt::format("at {}", at));
        if (std::getenv("QO_BENCH_SHOW")) {
            (void)watcher.activate(item, click_x, click_y);
            std::this_thread::sleep_for(2s);
            (void)watcher.activate(item, click_x, click_y);
            std::this_thread::sleep_for(settle);
            std::printf("  after a show: %s\n", soak_line(at, tree(program.pid())).c_str());
        }
        print_channel(fmt::format("cycles {} to {}", at - soak_every + 1, at));
    }
    if (!opens_only) {
        bare_soak_end = tree(bare.pid());
        keep_smaps("soak", "program", soak_end);
        keep_smaps("soak", "bare", bare_soak_end);
    }

    // Idle and hidden, side by side with the bare view.
    const auto program_before = tree(program.pid()), bare_before = tree(bare.pid());
    const auto p0 = total_ticks(program_before), b0 = total_ticks(bare_before);
    const auto w0 = monotonic_ns();
    std::this_thread::sleep_for(std::chrono::seconds(opens_only ? 1 : idle_seconds));
    const auto program_after = tree(program.pid()), bare_after_idle = tree(bare.pid());
    const auto p1 = total_ticks(program_after), b1 = total_ticks(bare_after_idle);
    const double wall = double(monotonic_ns() - w0) / 1e9;
    const double hz = double(sysconf(_SC_CLK_TCK));
    // Each process's share, by pid across the window.
    auto shares = [&](const std::vector<Process>& from, const std::vector<Process>& to) {
        std::string out;
        for (const auto& p : to)
            for (const auto& q : from)
                if (q.pid == p.pid)
                    out += fmt::format(" {} {:.3f} %,", p.name,
                                       100.0 * double(p.cpu_ticks - q.cpu_ticks) / hz / wall);
        if (!out.empty()) out.pop_back();
        return out;
    };
    const double program_cpu = 100.0 * double(p1 - p0) / hz / wall;
    const double bare_cpu = 100.0 * double(b1 - b0) / hz / wall;
    // Opens of a list changed while hidden: after the cycles, then after a few more each.
    const int cycles_run = opens_only ? cycles : soak_end_cycle;
    std::vector<double> changed;
    changed.push_back(open(std::size_t(later_opens) + 1));
    for (int round = 1; round < changed_opens; ++round) {
        refresh_cycles(cycles_run + (round - 1) * cycles_between_opens + 1,
                       cycles_run + round * cycles_between_opens);
        std::this_thread::sleep_for(std::chrono::seconds(pause_before_open));
        changed.push_back(open(std::size_t(later_opens + round) + 1));
    }
    close(control);

    print_tree("bare web view, idle and hidden:", bare_memory);
    print_tree("program, idle and hidden with the list loaded:", program_memory);
    const double bare_pss = mib(total_pss(bare_memory)),
                 program_pss = mib(total_pss(program_memory));
    const double over = program_pss - bare_pss;
    const double growth = mib(total_pss(after_cycles)) - program_pss;
    const double soon_growth = mib(total_pss(soon_after_cycles)) - program_pss;
    constexpr double mb_per_mib = 1.048576;
    std::printf("memory: program %.1f MiB PSS, bare view %.1f MiB PSS, difference %.1f MiB\n",
                program_pss, bare_pss, over);
    print_tree(fmt::format("program after {} refresh cycles, settled:", cycles).c_str(),
               after_cycles);
    const double bare_moved = mib(total_pss(bare_after)) - bare_pss;
    const double anon_growth = mib(total_anon(after_cycles)) - mib(total_anon(program_memory));
    std::printf(
        "growth after %d refresh cycles: %.1f MiB PSS once settled, %.1f MiB %lld s after "
        "the last (the bare view meanwhile %+.1f MiB); anonymous memory %+.1f MiB\n",
        cycles, growth, soon_growth, (long long)settle.count(), bare_moved, anon_growth);
    // Processes that start or end elsewhere on the machine move every PSS figure (the bare view's
    // too); then the program's anonymous pages tell its growth.
    const bool pss_moved = std::abs(bare_moved) > 1.0;
    const double judged_growth = pss_moved ? anon_growth : growth;
    if (pss_moved) std::printf("(the bare view's PSS moved: growth judged by anonymous memory)\n");
    // The soak's growth from cycle 100 to its end, judged as the 100 cycles' growth is.
    const double soak_bare_moved = mib(total_pss(bare_soak_end)) - mib(total_pss(bare_after));
    const double soak_pss = mib(total_pss(soak_end)) - mib(total_pss(after_cycles));
    const double soak_anon = mib(total_anon(soak_end)) - mib(total_anon(after_cycles));
    const bool soak_pss_moved = std::abs(soak_bare_moved) > 1.0;
    const double judged_soak = soak_pss_moved ? soak_anon : soak_pss;
    if (!opens_only) {
        std::printf("soak, every %d refresh cycles (the first and the last settled):\n",
                    soak_every);
        for (const auto& line : soak_lines) std::printf("  %s\n", line.c_str());
        std::printf(
            "growth from cycle %d to cycle %d: %.2f MiB PSS (the bare view meanwhile %+.1f MiB); "
            "anonymous memory %+.2f MiB\n",
            cycles, soak_end_cycle, soak_pss, soak_bare_moved, soak_anon);
        if (soak_pss_moved)
            std::printf("(the bare view's PSS moved: the soak judged by anonymous memory)\n");
    }
    std::printf(
        "idle CPU over %d s hidden: program %.3f %%, bare view %.3f %% of one core, "
        "difference %.3f %%\n",
        idle_seconds, program_cpu, bare_cpu, program_cpu - bare_cpu);
    std::printf("  program:%s\n  bare view:%s\n", shares(program_before, program_after).c_str(),
                shares(bare_before, bare_after_idle).c_str());
    std::printf(
        "first paint from the tray click: first open %.0f ms, later opens%s ms; opens of "
        "a list changed while hidden, after the cycles, then after each %d more:%s ms\n",
        first_open, listed(later).c_str(), cycles_between_opens, listed(changed).c_str());
    std::printf(
        "process start to tray icon registered %.0f ms; to the first snapshot on the page "
        "%.0f ms; without a tray host, to the window mapped %.0f ms\n",
        to_icon, to_snapshot, to_window);
    std::printf("each open, from the click:\n");
    for (const auto& step : steps) std::printf("  %s\n", step.c_str());
    for (const auto& t : traces) std::printf("%s\n", t.c_str());
    if (opens_only)
        std::printf(
            "(QO_BENCH_OPENS_ONLY: no settling and no idle window; memory and idle CPU not "
            "judged)\n");
    else if (idle_seconds != 300)
        std::printf("(idle window shortened by QO_BENCH_IDLE_SECONDS)\n");

    const double slowest_changed = *std::max_element(changed.begin(), changed.end());
    const double slowest_later = *std::max_element(later.begin(), later.end());
    // The targets are in MB.
    qo_bench::Targets targets("bench_desktop");
    if (!opens_only) {
        targets.at_most("memory over the bare web view", over * mb_per_mib, 40, "MB");
        targets.at_most("growth after 100 refresh cycles", judged_growth * mb_per_mib, 3, "MB");
        if (soak_end_cycle == soak_cycles)
            targets.at_most("growth from cycle 100 to cycle 1,000", judged_soak * mb_per_mib, 1,
                            "MB");
        targets.at_most("idle CPU over the bare view", program_cpu - bare_cpu, 0.05, "%");
    }
    targets.at_most("first open painted", first_open, 300, "ms");
    targets.at_most("later opens painted, slowest", slowest_later, 100, "ms");
    targets.at_most("opens of a list changed while hidden, slowest", slowest_changed, 80, "ms");
    targets.at_most("start to tray icon", to_icon, 1000, "ms");
    targets.at_most("start without a tray host to the window mapped", to_window, 1000, "ms");
    return targets.exit_code();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--program") return run_program(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--key") return store_key(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--bare")
        return qo_platform_linux::run_bare_web_view(argv[2]);
    // The figures in order with the failures, also when written to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return run(fs::canonical("/proc/self/exe").string());
    } catch (const Failed& f) {
        std::fprintf(stderr, "bench_desktop: %s\n", f.what.c_str());
        return 1;
    }
}
