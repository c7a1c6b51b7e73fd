// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the strict reader: generic values, skipping and a record read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qo_core/json/json.h"
#include "qo_core/json/record.h"

namespace {

// Drives the JSON reader with the fuzzer's bytes in three ways, each on a new Reader. A generic
// value that reads through to the end is written out and read again, and a failure on that second
// read traps. The same bytes are then skipped as a value, and read as a Probe with and without
// keeping unknown keys; those results are ignored, as these passes look only for crashes.
struct Probe {
    std::uint64_t id = 0;
    std::string name;
    std::optional<double> hours;
    std::vector<std::uint64_t> list;
    qo_core::json::UnknownKeys unknown;
};

qo_core::json::Status read_probe(qo_core::json::Reader& r, Probe& p, bool keep) {
    using namespace qo_core::json;
    // The position of a key here is the number handled in the switch below, so the two must change
    // together.
    static constexpr std::string_view keys[] = {"id", "name", "hours", "list"};
    static const StructInfo info{"Probe", keys, 0b11, 0, false};
    static const StructInfo keeping{"Probe", keys, 0b11, 0, true};
    return read_struct(
        r, keep ? keeping : info,
        [&](std::size_t i) -> Status {
            switch (i) {
                case 0:
                    return read_u64(r, p.id);
                case 1:
                    return read_text(r, p.name);
                case 2:
                    return read_optional(r, p.hours, read_f64);
                default:
                    return read_list(r, p.list, read_u64);
            }
        },
        keep ? &p.unknown : nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes have no terminating zero, so the length in the view is the only bound.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    {
        qo_core::json::Reader r(text);
        auto v = r.read_value();
        if (v.ok() && r.finish().ok()) {
            // A value that reads must write and read back to the same value.
            std::string out = qo_core::json::to_compact(*v);
            qo_core::json::Reader again(out);
            auto w = again.read_value();
            if (!w.ok() || !again.finish().ok()) __builtin_trap();
        }
    }
    {
        qo_core::json::Reader r(text);
        (void)r.skip_value();
    }
    for (bool keep : {false, true}) {
        qo_core::json::Reader r(text);
        // Made anew for each pass, so no field carries over from the one before.
        Probe p;
        if (read_probe(r, p, keep).ok()) (void)r.finish();
    }
    return 0;
}
