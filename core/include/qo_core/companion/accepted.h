// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "qo_core/companion/accepted_record.h"
#include "qo_core/store/store.h"

namespace qo_core::accepted {

inline constexpr std::string_view k_store = "accepted";

/// The strict read.
store::FsResult<records::AcceptedFile> accepted_read(const std::filesystem::path& folder);
/// The set of accepted (ticket, journal) pairs, or the read's failure.
store::FsResult<std::set<std::pair<std::uint64_t, std::uint64_t>>> load_accepted_journals(
    const std::filesystem::path& folder);

/// Under the store's lock: prunes the list for `issue_id`, then records `journal_id` for it when
/// given (carrying over the unknown keys of its first old entry). Writes every time.
store::FsResult<records::AcceptedFile> accepted_update_write_one(
    const std::filesystem::path& folder, std::uint64_t issue_id,
    std::optional<std::uint64_t> journal_id, const records::MirroredJournals& mirrored);

}  // namespace qo_core::accepted
