// SPDX-License-Identifier: MIT
// One store update of a 1 MB store (lock, read, change, write, rename) against a bare write and
// rename of the same bytes, side by side in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_target.h"
#include "qo_core/json/record.h"
#include "qo_core/store/store.h"

namespace {

struct Blob {
    std::uint32_t version = 1;
    std::vector<qo_core::json::Value> entries;
    qo_core::json::UnknownKeys unknown;
    bool operator==(const Blob&) const = default;
};

}  // namespace

template <>
struct qo_core::store::RecordCodec<Blob> {
    static constexpr std::uint64_t max_bytes = 64'000'000;
    static Blob make_default() { return {}; }
    static json::Result<Blob> parse(std::string_view bytes) {
        static constexpr std::string_view keys[] = {"version", "entries"};
        return json::parse_whole<Blob>(bytes, [](json::Reader& r, Blob& b) {
            return json::read_struct(
                r, json::StructInfo{"Blob", keys, 0b01, 0, true},
                [&](std::size_t i) -> json::Status {
                    return i == 0 ? json::read_u32(r, b.version) : json::read_raw_list(r, b.entries);
                },
                &b.unknown);
        });
    }
    static void write(json::Writer& w, const Blob& b) {
        w.begin_object();
        w.key("version");
        w.u64(b.version);
        w.key("entries");
        w.begin_array();
        for (const auto& e : b.entries) w.value(e);
        w.end_array();
        w.unknown(b.unknown);
        w.end_object();
    }
};

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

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
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written && ::rename(tmp.c_str(), (dir / "bare.json").c_str()) == 0;
}

}  // namespace

int main() {
    using namespace qo_core;
    const fs::path dir = fs::temp_directory_path() / ("qo-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // Entries like those of habits.json, added in batches until the text passes 1 MB.
    Blob blob;
    while (blob.entries.size() % 64 != 0 || store::write_pretty(blob).size() < 1'000'000) {
        json::Value e = {{"kind", "opened"}, {"issueId", blob.entries.size()}, {"at", "2026-12-15T05:27:19+01:00"},
                         {"extra", "a note about the ticket"}};
        blob.entries.push_back(std::move(e));
    }
    const std::string bytes = store::write_pretty(blob);
    if (!store::write_file_atomically(dir, "blob.json", bytes).ok()) return 1;

    constexpr int rounds = 60;
    std::vector<double> update_ms, bare_ms;
    auto update = [&] {
        return store::store_update<Blob>(dir, "blob", store::LoadMode::Lenient, store::WriteMode::Always,
                                         [](Blob& b) { b.version = b.version == 1 ? 2 : 1; })
            .ok();
    };
    for (int i = 0; i < rounds; ++i) {
        // Either side goes first in turn, so neither always follows the other's write-back.
        for (int side = 0; side < 2; ++side) {
            const bool bare = (side == 0) == (i % 2 == 0);
            auto t0 = clock_type::now();
            if (!(bare ? bare_write_and_rename(dir, bytes) : update())) return 1;
            (bare ? bare_ms : update_ms).push_back(ms_between(t0, clock_type::now()));
        }
    }

    // Where an update spends its time: the same steps one by one.
    std::vector<double> phase[6];
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock_type::now();
        auto lock = store::store_lock(dir, "blob");
        auto t1 = clock_type::now();
        auto read = store::read_record_bytes<Blob>(store::record_path(dir, "blob"));
        auto t2 = clock_type::now();
        if (!lock.ok() || !read.ok() || !*read) return 1;
        auto record = store::parse_record<Blob>(**read);
        auto t3 = clock_type::now();
        if (!record.ok()) return 1;
        record->version = record->version == 1 ? 2 : 1;
        const std::string text = store::write_pretty(*record, std::move(**read));
        auto t4 = clock_type::now();
        if (!store::store_commit(store::record_path(dir, "blob"), text).ok())
            return 1;
        auto t5 = clock_type::now();
        lock->release();
        { Blob gone = std::move(*record); }
        auto t6 = clock_type::now();
        const clock_type::time_point at[] = {t0, t1, t2, t3, t4, t5, t6};
        for (int p = 0; p < 6; ++p) phase[p].push_back(ms_between(at[p], at[p + 1]));
    }

    const double u = median(update_ms), b = median(bare_ms);
    std::printf("store update of %zu bytes: %.3f ms (lock %.3f, read %.3f, parse %.3f, change and write %.3f, "
                "commit %.3f, free %.3f); bare write and rename: %.3f ms; ratio %.2f\n",
                bytes.size(), u, median(phase[0]), median(phase[1]), median(phase[2]), median(phase[3]),
                median(phase[4]), median(phase[5]), b, u / b);
    fs::remove_all(dir);
    qo_bench::Targets targets("bench_store");
    targets.at_most("store update / a bare write and rename", u / b, 3, "x");
    targets.at_most("freeing what an update read", median(phase[5]), 0.3, "ms");
    return targets.exit_code();
}
