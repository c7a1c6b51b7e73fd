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

#include "qo_core/records/record.h"
#include "qo_core/store.h"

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

}  // namespace

int main() {
    using namespace qo_core;
    const fs::path dir = fs::temp_directory_path() / ("qo-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    Blob blob;
    while (store::write_pretty(blob).size() < 1'000'000) {
        json::Value e = {{"kind", "opened"}, {"issueId", blob.entries.size()}, {"at", "2026-12-15T05:27:19+01:00"},
                         {"extra", "a note about the ticket"}};
        blob.entries.push_back(std::move(e));
    }
    const std::string bytes = store::write_pretty(blob);
    if (!store::write_file_atomically(dir, "blob.json", bytes).ok()) return 1;

    constexpr int rounds = 40;
    std::vector<double> update_ms, bare_ms;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = clock_type::now();
        auto r = store::store_update<Blob>(dir, "blob", store::LoadMode::Lenient, store::WriteMode::Always,
                                           [](Blob& b) { b.version = b.version == 1 ? 2 : 1; });
        auto t1 = clock_type::now();
        if (!r.ok()) return 1;
        // The same bytes written to a temporary file and renamed, nothing else.
        const fs::path tmp = dir / "bare.json.tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
        ::close(fd);
        ::rename(tmp.c_str(), (dir / "bare.json").c_str());
        auto t2 = clock_type::now();
        update_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bare_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double u = median(update_ms), b = median(bare_ms);
    std::printf("store update of %zu bytes: %.3f ms; bare write and rename: %.3f ms; ratio %.2f (target <= 2)\n",
                bytes.size(), u, b, u / b);
    fs::remove_all(dir);
    return 0;
}
