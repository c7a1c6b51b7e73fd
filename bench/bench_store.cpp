// SPDX-License-Identifier: MIT
// One update of habits.json at about 1 MB through the update the program records a habit with
// (lock, read, change, write, rename), against a bare write and rename of the same bytes, side
// by side in one run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_target.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/store/store.h"

namespace {

namespace fs = std::filesystem;
using namespace qo_core;
using clock_type = std::chrono::steady_clock;
using records::HabitEntry;
using records::HabitKind;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The same bytes written to a temporary file and renamed, nothing else. Like the store's
// commit it asks for no flush to disk, so both sides do the same durability work.
bool bare_write_and_rename(const fs::path& dir, const std::string& bytes) {
    const fs::path tmp = dir / "bare.json.tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written && ::rename(tmp.c_str(), (dir / "bare.json").c_str()) == 0;
}

// A busy user's weeks: tickets opened and acted on every day, picks, nudges, snoozes and
// reminder times, spread over the days the log keeps, until the text passes 1 MB.
std::string habits_text(const time_text::OffsetTime& now) {
    static constexpr HabitKind kinds[] = {
        HabitKind::Opened,     HabitKind::Acted,   HabitKind::Opened,      HabitKind::Picked,
        HabitKind::Nudged,     HabitKind::Snoozed, HabitKind::Opened,      HabitKind::Skipped,
        HabitKind::ReminderAt, HabitKind::Hidden,  HabitKind::ReminderDone};
    static constexpr const char* reminder_times[] = {"9:00", "9:30", "13:00", "16:30"};
    records::HabitFile f;
    const auto span = std::chrono::seconds(std::chrono::hours(24) * (habits::kept_days - 2));
    for (std::size_t i = 0;
         f.entries().size() % 256 != 0 || store::write_pretty(f).size() < 1'000'000; ++i) {
        HabitEntry e;
        e.kind = kinds[i % std::size(kinds)];
        e.issue_id = 4000 + (i * 7919) % 1500;
        // Oldest first, as the log grows.
        e.at = now;
        e.at.utc -= span - span * static_cast<long>(i % 12000) / 12000;
        if (e.kind == HabitKind::ReminderAt)
            e.extra = reminder_times[i % std::size(reminder_times)];
        if (e.kind == HabitKind::Snoozed) e.extra = "2h";
        f.add(std::move(e));
    }
    return store::write_pretty(f);
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("qo-bench-store-" + std::to_string(::getpid()));
    const habits::StoreAccess store{dir};
    const auto now = *time_text::parse_rfc3339("2026-12-15T17:27:19+01:00");
    const std::string bytes = habits_text(now);
    const fs::path habits_file = store::record_path(dir, "habits");
    if (!store::write_file_atomically(dir, "habits.json", bytes).ok()) return 1;

    constexpr int rounds = 60;
    std::vector<double> update_ms, bare_ms;
    // A pick of a ticket, as the plan's picker notes it: one entry more each time.
    auto update = [&](int i) {
        return habits::record_habit(store, HabitKind::Picked, 4000 + static_cast<std::uint64_t>(i),
                                    std::nullopt, now)
            .ok();
    };
    for (int i = 0; i < rounds; ++i) {
        // Either side goes first in turn, so neither always follows the other's write-back.
        for (int side = 0; side < 2; ++side) {
            const bool bare = (side == 0) == (i % 2 == 0);
            auto t0 = clock_type::now();
            if (!(bare ? bare_write_and_rename(dir, bytes) : update(i))) return 1;
            (bare ? bare_ms : update_ms).push_back(ms_between(t0, clock_type::now()));
        }
    }

    // Where an update spends its time: the store's steps one by one, the record written back
    // unchanged.
    using records::HabitFile;
    std::vector<double> phase[6];
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock_type::now();
        auto lock = store::store_lock(dir, "habits");
        auto t1 = clock_type::now();
        auto read = store::read_record_bytes<HabitFile>(habits_file);
        auto t2 = clock_type::now();
        if (!lock.ok() || !read.ok() || !*read) return 1;
        auto record = store::parse_record<HabitFile>(**read);
        auto t3 = clock_type::now();
        if (!record.ok()) return 1;
        const std::string text = store::write_pretty(*record, std::move(**read));
        auto t4 = clock_type::now();
        if (!store::store_commit(habits_file, text).ok()) return 1;
        auto t5 = clock_type::now();
        lock->release();
        { HabitFile gone = std::move(*record); }
        auto t6 = clock_type::now();
        const clock_type::time_point at[] = {t0, t1, t2, t3, t4, t5, t6};
        for (int p = 0; p < 6; ++p) phase[p].push_back(ms_between(at[p], at[p + 1]));
    }

    const double u = median(update_ms), b = median(bare_ms);
    std::printf(
        "habits update of %zu bytes: %.3f ms (lock %.3f, read %.3f, parse %.3f, write %.3f, "
        "commit %.3f, free %.3f); bare write and rename: %.3f ms; ratio %.2f\n",
        bytes.size(), u, median(phase[0]), median(phase[1]), median(phase[2]), median(phase[3]),
        median(phase[4]), median(phase[5]), b, u / b);
    fs::remove_all(dir);
    qo_bench::Targets targets("bench_store");
    targets.at_most("habits update / a bare write and rename", u / b, 3, "x");
    targets.at_most("freeing what an update read", median(phase[5]), 0.3, "ms");
    return targets.exit_code();
}
