// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// One muted suggestion; `at` is kept as the text it was written with.
struct MuteEntry {
    std::string key;
    std::string at;
    json::UnknownKeys unknown;

    bool operator==(const MuteEntry&) const = default;
};

/// The whole of mutes.json.
struct MuteFile {
    std::uint32_t version = 1;
    std::vector<MuteEntry> mutes;
    json::UnknownKeys unknown;

    bool operator==(const MuteFile&) const = default;
};

json::Result<MuteFile> mute_file_from_json(std::string_view bytes);
void write_mute_file(json::Writer& w, const MuteFile& f);

/// Removes every mute whose key equals `key` byte for byte.
void remove_mutes_with_key(std::vector<MuteEntry>& list, std::string_view key);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::MuteFile> {
    /// One short entry per muted suggestion.
    static constexpr std::uint64_t max_bytes = 4'000'000;
    static records::MuteFile make_default() { return {}; }
    static json::Result<records::MuteFile> parse(std::string_view b) {
        return records::mute_file_from_json(b);
    }
    static void write(json::Writer& w, const records::MuteFile& v) {
        records::write_mute_file(w, v);
    }
};

}  // namespace qo_core::store
