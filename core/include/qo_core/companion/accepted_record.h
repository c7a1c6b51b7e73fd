// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// One journal the user marked as noted.
struct Accept {
    std::uint64_t issue_id = 0;    // "issueId"
    std::uint64_t journal_id = 0;  // "journalId"
    json::UnknownKeys unknown;

    bool operator==(const Accept&) const = default;
};

/// The whole of accepted.json.
struct AcceptedFile {
    std::uint32_t version = 1;
    std::vector<Accept> accepted;
    json::UnknownKeys unknown;

    bool operator==(const AcceptedFile&) const = default;
};

/// The highest journal id of each mirrored ticket (0 for a ticket without journals).
using MirroredJournals = std::map<std::uint64_t, std::uint64_t>;

json::Result<AcceptedFile> accepted_file_from_json(std::string_view bytes);
void write_accepted_file(json::Writer& w, const AcceptedFile& f);

/// The ordered set of (issue id, journal id) pairs of the entries.
std::set<std::pair<std::uint64_t, std::uint64_t>> accept_set_from_list(
    const std::vector<Accept>& list);
/// Ticket id to journal id, the later entry in file order winning.
std::map<std::uint64_t, std::uint64_t> accept_map_from_list(const std::vector<Accept>& list);

/// Removes every entry of `issue_id`, and every entry of another mirrored ticket whose journal
/// is 0 or older than that ticket's newest journal; entries of tickets not mirrored stay.
void prune_accepts(std::vector<Accept>& list, std::uint64_t issue_id,
                   const MirroredJournals& mirrored);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::AcceptedFile> {
    /// One short entry per mirrored ticket.
    static constexpr std::uint64_t max_bytes = 4'000'000;
    static records::AcceptedFile make_default() { return {}; }
    static json::Result<records::AcceptedFile> parse(std::string_view b) {
        return records::accepted_file_from_json(b);
    }
    static void write(json::Writer& w, const records::AcceptedFile& v) {
        records::write_accepted_file(w, v);
    }
};

}  // namespace qo_core::store
