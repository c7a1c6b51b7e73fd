// SPDX-License-Identifier: MIT
#include "qo_core/companion/accepted_record.h"

#include <algorithm>

#include "qo_core/json/record.h"

namespace qo_core::records {

namespace {

// Converts the list of accepted journals to and from JSON, and offers it as a set or a map for
// lookups. Members with unfamiliar names are collected in `unknown` while reading and written back
// later, so a read and write cycle keeps them. prune_accepts thins the list against the mirrored
// journals.
constexpr std::string_view k_accept_keys[] = {"issueId", "journalId"};
const json::StructInfo k_accept_info{"Accept", k_accept_keys, 0b11, 0, true};
constexpr std::string_view k_file_keys[] = {"version", "accepted"};
const json::StructInfo k_file_info{"AcceptedFile", k_file_keys, 0b01, 0, true};

json::Status read_accept(json::Reader& r, Accept& out) {
    return json::read_struct(
        r, k_accept_info,
        [&](std::size_t i) -> json::Status {
            // Index 0 is issueId, as in k_accept_keys.
            return i == 0 ? json::read_u64(r, out.issue_id) : json::read_u64(r, out.journal_id);
        },
        &out.unknown);
}

json::Status read_file(json::Reader& r, AcceptedFile& out) {
    return json::read_struct(
        r, k_file_info,
        [&](std::size_t i) -> json::Status {
            if (i == 0) return json::read_u32(r, out.version);
            return json::read_list(r, out.accepted, read_accept);
        },
        &out.unknown);
}

}  // namespace

json::Result<AcceptedFile> accepted_file_from_json(std::string_view bytes) {
    return json::parse_whole<AcceptedFile>(bytes, read_file);
}

void write_accepted_file(json::Writer& w, const AcceptedFile& f) {
    w.begin_object();
    w.key("version");
    w.u64(f.version);
    w.key("accepted");
    w.begin_array();
    for (const auto& a : f.accepted) {
        w.begin_object();
        w.key("issueId");
        w.u64(a.issue_id);
        w.key("journalId");
        w.u64(a.journal_id);
        // Unknown members go after the known ones, inside the same object they were read from.
        w.unknown(a.unknown);
        w.end_object();
    }
    w.end_array();
    w.unknown(f.unknown);
    w.end_object();
}

std::set<std::pair<std::uint64_t, std::uint64_t>> accept_set_from_list(
    const std::vector<Accept>& list) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& a : list) out.emplace(a.issue_id, a.journal_id);
    return out;
}

// One journal per issue: if an issue occurs twice, the later entry in the list wins.
// accept_set_from_list keeps both pairs instead.
std::map<std::uint64_t, std::uint64_t> accept_map_from_list(const std::vector<Accept>& list) {
    std::map<std::uint64_t, std::uint64_t> out;
    for (const auto& a : list) out[a.issue_id] = a.journal_id;
    return out;
}

// Removes the entries of issue_id without condition, so that the caller can add a fresh one, and
// also outdated entries of other issues.
void prune_accepts(std::vector<Accept>& list, std::uint64_t issue_id,
                   const MirroredJournals& mirrored) {
    std::erase_if(list, [&](const Accept& a) {
        if (a.issue_id == issue_id) return true;
        auto it = mirrored.find(a.issue_id);
        // An issue that is not mirrored gives nothing to compare with, so its entry stays.
        if (it == mirrored.end()) return false;
        // If the mirrored journal is 50, an acceptance of 48 goes and one of 50 stays. A journal
        // id of 0 goes too.
        return a.journal_id == 0 || a.journal_id < it->second;
    });
}

}  // namespace qo_core::records
