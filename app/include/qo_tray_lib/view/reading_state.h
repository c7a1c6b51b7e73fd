// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "qo_core/base/result.h"
#include "qo_core/records/issue.h"
#include "qo_core/store/store.h"
#include "qo_core/text/mention.h"
#include "qo_tray_lib/state/store_data.h"

namespace qo_tray_lib::reading_state {

/// Ticket id → journal id up to which the ticket is accepted, shared with the companion.
using SharedAccepts = std::map<std::uint64_t, std::uint64_t>;

/// Stores a ticket the user has just opened or updated: everything counts as seen, any
/// acceptance ends. Without `story_points_hint` the stored copy's story points are kept when
/// the fresh copy has neither sprint nor points.
void store_opened_issue(state::StoreData& data, qo_core::records::Issue issue,
                        const qo_core::mention::PersonMap& logins,
                        std::optional<std::optional<double>> story_points_hint = std::nullopt);

/// Why accepting a comment failed.
enum class AcceptError { NotSignedIn, UnknownTicket, NoCommentToAccept };

/// Accepts (or takes back) the comment or mention that made the ticket the user's move.
qo_core::Status<AcceptError> accept_comment(state::StoreData& data, std::uint64_t issue_id, bool on,
                                            const qo_core::mention::PersonMap& logins);

/// The shared accepts of the store "accepted"; a ticket named twice keeps its later entry.
qo_core::store::FsResult<SharedAccepts> load_accepted_journals(
    const std::filesystem::path& shared_dir);
/// Every ticket takes the shared acceptance, or none.
void apply_shared_accepts(state::StoreData& data, const SharedAccepts& accepts,
                          const qo_core::mention::PersonMap& logins);
/// Publishes local acceptances the shared file lacks, then takes the shared ones.
void sync_shared_accepts(state::StoreData& data, const std::filesystem::path& shared_dir,
                         const qo_core::mention::PersonMap& logins);

qo_core::store::FsStatus mark_accepted_shared(const std::filesystem::path& shared_dir,
                                              std::uint64_t issue_id, std::uint64_t journal_id,
                                              const state::StoreData& data);
qo_core::store::FsStatus unmark_accepted_shared(const std::filesystem::path& shared_dir,
                                                std::uint64_t issue_id,
                                                const state::StoreData& data);
qo_core::store::FsStatus write_shared_accept(const std::filesystem::path& shared_dir,
                                             std::uint64_t issue_id, std::uint64_t journal_id,
                                             const state::StoreData& data);

}  // namespace qo_tray_lib::reading_state
