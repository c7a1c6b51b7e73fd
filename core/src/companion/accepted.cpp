// SPDX-License-Identifier: MIT
#include "qo_core/companion/accepted.h"

#include <algorithm>

namespace qo_core::accepted {

using records::Accept;
using records::AcceptedFile;

// Loads and updates the stored list of accepted journals, kept per issue in one file of the given
// folder. Reading goes through accepted_read, and accepted_update_write_one changes the list
// inside a single store_update call.
store::FsResult<AcceptedFile> accepted_read(const std::filesystem::path& folder) {
    return store::store_read<AcceptedFile>(folder, k_store);
}

store::FsResult<std::set<std::pair<std::uint64_t, std::uint64_t>>> load_accepted_journals(
    const std::filesystem::path& folder) {
    QO_TRY_ASSIGN(AcceptedFile f, accepted_read(folder));
    return records::accept_set_from_list(f.accepted);
}

store::FsResult<AcceptedFile> accepted_update_write_one(const std::filesystem::path& folder,
                                                        std::uint64_t issue_id,
                                                        std::optional<std::uint64_t> journal_id,
                                                        const records::MirroredJournals& mirrored) {
    return store::store_update<AcceptedFile>(
        folder, k_store, store::LoadMode::Strict, store::WriteMode::Always, [&](AcceptedFile& f) {
            json::UnknownKeys carried;
            auto it = std::find_if(f.accepted.begin(), f.accepted.end(),
                                   [&](const Accept& a) { return a.issue_id == issue_id; });
            // The unknown members must be saved before prune_accepts runs, since it erases this
            // issue's entries. They then move on to the replacement entry.
            if (it != f.accepted.end()) carried = std::move(it->unknown);
            records::prune_accepts(f.accepted, issue_id, mirrored);
            // Without a journal id nothing is added, so the call just removes the issue's
            // acceptance.
            if (journal_id) {
                f.accepted.push_back(Accept{issue_id, *journal_id, std::move(carried)});
            }
            return f;
        });
}

}  // namespace qo_core::accepted
