// SPDX-License-Identifier: MIT
// The list snapshot of generated tickets with 20 journals each, side by side in one run with
// reading the same store.json into records, at 250, 1,000 and 4,000 tickets.
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_target.h"
#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/view/needs_you.h"
#include "qo_tray_lib/view/snapshot.h"

namespace {

namespace records = qo_core::records;
namespace state = qo_tray_lib::state;
namespace snapshot = qo_tray_lib::snapshot;
// The thread's own processor time, its page faults included: on a busy machine the time the
// thread waits for a core says nothing of the work.
struct clock_type {
    using duration = std::chrono::nanoseconds;
    static std::chrono::time_point<clock_type, duration> now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::time_point<clock_type, duration>(
            duration(std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec));
    }
};

constexpr std::uint64_t me_id = 5;

records::Journal make_journal(std::uint64_t ticket, std::uint64_t j) {
    records::Journal jr;
    jr.id = ticket * 100 + j;
    // Every fourth journal is the user's own; the others come from four colleagues.
    const std::uint64_t user = j % 4 == 3 ? me_id : 10 + (ticket + j) % 4;
    jr.user = {user, user == me_id ? "Ann Nowak" : fmt::format("Colleague {}", user)};
    jr.created_on = fmt::format("2026-{:02}-{:02}T{:02}:{:02}:00Z", 10 + j / 10, 1 + (j * 3) % 28,
                                8 + j % 9, (ticket * 7) % 60);
    if (j % 3 == 0) {
        jr.notes = fmt::format(
            "<p>I checked #{} again on the test server, same result. @ann can you look?</p>",
            jr.id);
    } else if (j % 3 == 1) {
        jr.notes =
            fmt::format("<p>Fixed in <strong>branch {}</strong>, please try again.</p>", jr.id);
    }
    if (j % 5 == 0)
        jr.details.push_back(
            {"attr", "status_id", std::to_string(1 + j % 3), std::to_string(2 + j % 3)});
    if (j % 7 == 0)
        jr.details.push_back(
            {"attr", "assigned_to_id", "11", std::to_string(ticket % 3 ? me_id : 12)});
    return jr;
}

state::IssueRecord make_ticket(std::uint64_t id) {
    state::IssueRecord r;
    auto& t = r.issue;
    t.id = id;
    t.project = {1 + id % 7, fmt::format("Project {}", id % 7)};
    t.tracker = {1 + id % 3, "Bug"};
    const std::uint64_t status = 1 + id % 4;
    t.status = {status, status == 4   ? "Closed"
                        : status == 3 ? "Resolved"
                        : status == 2 ? "In progress"
                                      : "New"};
    t.priority = {2, "Normal"};
    t.author = {10 + id % 4, fmt::format("Colleague {}", 10 + id % 4)};
    if (id % 5 != 0)
        t.assigned_to = records::Named{id % 3 ? me_id : 12, id % 3 ? "Ann Nowak" : "Colleague 12"};
    t.subject = fmt::format("Ticket {}: the export stops at the third page", id);
    t.due_date = fmt::format("2026-12-{:02}", 1 + id % 28);
    t.created_on = "2026-09-02T08:15:00Z";
    t.updated_on = "2026-12-14T16:40:12Z";
    for (std::uint64_t j = 0; j < 20; ++j) t.journals.push_back(make_journal(id, j));
    r.last_seen_journal_id = id % 2 ? id * 100 + 10 : 0;
    return r;
}

state::StoreData make_data(std::uint64_t tickets) {
    state::StoreData data = state::store_data_default();
    data.me = records::Me{me_id, "ann", "Ann Nowak"};
    data.lookups.statuses = {{1, "New"}, {2, "In progress"}, {3, "Resolved"}, {4, "Closed"}};
    data.lookups.closed_status_ids = state::Ids{4};
    data.lookups.resolved_status_id = 3;
    data.lookups.initial_status_id = 1;
    for (std::uint64_t id = 1; id <= tickets; ++id) data.issues.emplace(id, make_ticket(id));
    return data;
}

double least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Times {
    std::vector<double> texts;     ///< making the readings of the notes, as the start does
    std::vector<double> first;     ///< the first snapshot of a mirror read as the start reads it
    std::vector<double> snapshot;  ///< a later snapshot
    std::vector<double> read;      ///< reading store.json
};

// One size's store and its samples.
struct Sample {
    std::uint64_t tickets;
    std::string bytes;
    state::StoreData data;
    Times times;
};

const date::time_zone* zone() {
    static const auto* z = date::locate_zone("Europe/Warsaw");
    return z;
}

// A mirror read from the bytes and made ready as the start makes it; the readings timed.
state::StoreData read_as_at_start(const std::string& bytes, std::vector<double>* texts) {
    auto loaded = state::store_data_from_json(bytes);
    if (!loaded.ok()) std::abort();
    state::StoreData data = std::move(loaded).value();
    state::rebuild_issue_index(data, zone());
    const auto t0 = clock_type::now();
    qo_tray_lib::needs_you::make_ticket_texts(data);
    if (texts) texts->push_back(ms(clock_type::now() - t0));
    return data;
}

// One round of a size: a first snapshot of a fresh mirror, a later snapshot and a read.
void round(Sample& s, std::size_t& sink) {
    const snapshot::LocalNow now{date::sys_days{date::year{2026} / 12 / 15} + std::chrono::hours(9),
                                 zone()};
    qo_tray_lib::state::SyncState state;
    state.kind = qo_tray_lib::state::SyncState::Kind::ok;
    state.at = "2026-12-15T08:59:00Z";
    auto snap_ms = [&](const state::StoreData& data) {
        const auto t0 = clock_type::now();
        const auto snap = snapshot::build_snapshot(data, state, false, now, 2);
        const std::string text = snapshot::snapshot_reply_json(snap);
        const double took = ms(clock_type::now() - t0);
        if (snap.items.size() != s.tickets) std::abort();
        sink += text.size();
        return took;
    };
    // The fresh mirror goes only with the round: freed before the later snapshot, its thousands
    // of small blocks were sorted out by the allocator at the snapshot's first large block and
    // timed with it. In the program a replaced state is followed by the store's write.
    const state::StoreData fresh = read_as_at_start(s.bytes, &s.times.texts);
    s.times.first.push_back(snap_ms(fresh));
    s.times.snapshot.push_back(snap_ms(s.data));
    const auto t0 = clock_type::now();
    auto again = state::store_data_from_json(s.bytes);
    s.times.read.push_back(ms(clock_type::now() - t0));
    if (!again.ok()) std::abort();
    sink += again->issues.size();
}

}  // namespace

int main() {
    qo_core::calendar::install_calendar(qo_core::calendar::Calendar{});
    // The sizes side by side, round after round, so that a busy moment of the machine falls on
    // all of them alike; each figure is the least of its rounds, the time the work itself takes.
    constexpr int rounds = 11;
    std::vector<Sample> sizes;
    for (std::uint64_t n : {250, 1000, 4000}) {
        Sample s{n, state::serialize_store_data(make_data(n)), {}, {}};
        s.data = read_as_at_start(s.bytes, nullptr);
        sizes.push_back(std::move(s));
    }
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r)
        for (auto& s : sizes) round(s, sink);
    if (sink == 0) std::abort();
    for (const auto& s : sizes) {
        std::printf(
            "%llu tickets x 20 journals: snapshot (built and written) %.2f ms (the first of a "
            "mirror %.2f ms), reading store.json %.2f ms (and the notes at start %.2f ms)\n",
            static_cast<unsigned long long>(s.tickets), least(s.times.snapshot),
            least(s.times.first), least(s.times.read), least(s.times.texts));
    }
    const Times& t0 = sizes[0].times;
    const Times& t1 = sizes[1].times;
    const Times& t2 = sizes[2].times;
    const double low = least(t1.snapshot) / least(t0.snapshot);
    const double high = least(t2.snapshot) / least(t1.snapshot);
    std::printf(
        "snapshot growth 250 -> 1000: x%.2f, 1000 -> 4000: x%.2f (the read beside it: x%.2f, "
        "x%.2f); the least of %d rounds each\n",
        low, high, least(t1.read) / least(t0.read), least(t2.read) / least(t1.read), rounds);
    qo_bench::Targets targets("bench_snapshot");
    targets.at_most("snapshot of 1,000 tickets / reading them", least(t1.snapshot) / least(t1.read),
                    0.45, "x");
    targets.at_most("first snapshot of 1,000 tickets / a later one",
                    least(t1.first) / least(t1.snapshot), 2, "x");
    // Linear growth is x4 for four times the tickets.
    targets.at_most("snapshot growth, 1,000 -> 4,000 tickets", high, 4.3, "x");
    return targets.exit_code();
}
