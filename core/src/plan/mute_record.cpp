// SPDX-License-Identifier: MIT
#include "qo_core/plan/mute_record.h"

#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

// Converts mute entries between JSON and MuteFile records and filters a list of them by key.
// Parsing starts at mute_file_from_json, which runs read_mute_file over the text; that in turn
// reads the list elements with read_mute. Both levels carry an unknown member, which
// write_mute_file hands to the writer after the known keys.
constexpr std::string_view k_mute_keys[] = {"key", "at"};
const StructInfo k_mute_info{"Entry", k_mute_keys, 0b11, 0, true};

constexpr std::string_view k_mute_file_keys[] = {"version", "mutes"};
const StructInfo k_mute_file_info{"MuteFile", k_mute_file_keys, 0b01, 0, true};

Status read_mute(Reader& r, records::MuteEntry& out) {
    return read_struct(
        r, k_mute_info,
        [&](std::size_t i) -> Status {
            // The index is a position in k_mute_keys, so reordering that table without this test
            // would swap key and time.
            return i == 0 ? read_text(r, out.key) : read_text(r, out.at);
        },
        &out.unknown);
}

Status read_mute_file(Reader& r, records::MuteFile& out) {
    return read_struct(
        r, k_mute_file_info,
        [&](std::size_t i) -> Status {
            if (i == 0) return read_u32(r, out.version);
            return read_list(r, out.mutes, read_mute);
        },
        &out.unknown);
}

}  // namespace

}  // namespace qo_core::json

namespace qo_core::records {

json::Result<MuteFile> mute_file_from_json(std::string_view bytes) {
    return json::parse_whole<MuteFile>(bytes, json::read_mute_file);
}

void write_mute_file(json::Writer& w, const MuteFile& f) {
    w.begin_object();
    w.key("version");
    w.u64(f.version);
    w.key("mutes");
    w.begin_array();
    for (const auto& m : f.mutes) {
        w.begin_object();
        w.key("key");
        w.string(m.key);
        w.key("at");
        w.string(m.at);
        w.unknown(m.unknown);
        w.end_object();
    }
    w.end_array();
    w.unknown(f.unknown);
    w.end_object();
}

// Erases every entry whose key matches exactly, duplicates included; an absent key leaves the list
// as it was.
void remove_mutes_with_key(std::vector<MuteEntry>& list, std::string_view key) {
    std::erase_if(list, [&](const MuteEntry& m) { return m.key == key; });
}

}  // namespace qo_core::records
