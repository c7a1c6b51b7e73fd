// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/reading_state.h"

#include <spdlog/spdlog.h>

#include "qo_core/companion/accepted.h"
#include "qo_core/redmine/logins.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::reading_state {

namespace records = qo_core::records;
using needs_you::last_journal_id;
using needs_you::needs_you_ids;

namespace {

// Keeps each stored issue's accepted journal id, and the list of issues that need the user, in
// step with user actions and with a file of accepts in a shared directory. The functions that
// change the store finish by rebuilding that list. accept_comment changes memory alone; the file
// is written by separate calls that take the store as const. sync_shared_accepts joins both sides:
// it reads the file, publishes local accepts that are ahead, then sets every stored issue from the
// merged map.
constexpr const char* poll_target = "qo_tray_lib::poll";

// With no signed-in user the old list stays as it is; it is not cleared.
void refresh_needs(state::StoreData& data, const qo_core::mention::PersonMap& logins) {
    if (data.me) data.needs_you = needs_you_ids(data, logins);
}

// A journal id records an accept, an empty one withdraws it. Of the result, just the error reaches
// the caller.
qo_core::store::FsStatus write_one(const std::filesystem::path& dir, std::uint64_t issue_id,
                                   std::optional<std::uint64_t> journal_id,
                                   const state::StoreData& data) {
    auto r = qo_core::accepted::accepted_update_write_one(dir, issue_id, journal_id,
                                                          state::mirrored_journals(data));
    if (!r.ok()) return qo_core::Err{std::move(r).error()};
    return {};
}

}  // namespace

// The hint has two levels. An empty outer optional means nothing is known, so the points of the
// stored record are tried; an outer value holding an empty inner one means there are none, and the
// stored points are not used.
void store_opened_issue(state::StoreData& data, records::Issue issue,
                        const qo_core::mention::PersonMap& logins,
                        std::optional<std::optional<double>> story_points_hint) {
    if (!data.me) return;
    std::optional<double> hint;
    if (story_points_hint) {
        hint = *story_points_hint;
    } else if (auto it = data.issues.find(issue.id); it != data.issues.end()) {
        hint = it->second.issue.easy_story_points;
    }
    // An issue with a sprint but no points keeps its points empty; the hint does not apply to it.
    if (!issue.easy_sprint && !issue.easy_story_points) issue.easy_story_points = hint;
    qo_core::logins::note_issue_people(data.lookups, issue);
    const std::uint64_t id = issue.id;
    // Read before the move below, which can leave the issue's journals empty.
    const std::uint64_t last = last_journal_id(issue);
    // Replaces the whole record: of the earlier one only the story points can carry over.
    data.issues[id] = state::IssueRecord{std::move(issue), last, 0};
    refresh_needs(data, logins);
}

qo_core::Status<AcceptError> accept_comment(state::StoreData& data, std::uint64_t issue_id, bool on,
                                            const qo_core::mention::PersonMap& logins) {
    if (on && !data.me) return qo_core::Err{AcceptError::NotSignedIn};
    auto it = data.issues.find(issue_id);
    if (it == data.issues.end()) return qo_core::Err{AcceptError::UnknownTicket};
    if (on) {
        const needs_you::Context ctx{*data.me, data.settings.roles, data, logins};
        auto reason = needs_you::needs_you_reasons(it->second, ctx);
        if (!reason || (reason->kind != needs_you::Kind::Mentioned &&
                        reason->kind != needs_you::Kind::Commented)) {
            return qo_core::Err{AcceptError::NoCommentToAccept};
        }
        // Accepts up to the newest journal: with 120 accepted, journal 121 makes the accept stale.
        it->second.accepted_journal_id = last_journal_id(it->second.issue);
    } else {
        it->second.accepted_journal_id = 0;
    }
    refresh_needs(data, logins);
    return {};
}

qo_core::store::FsResult<SharedAccepts> load_accepted_journals(
    const std::filesystem::path& shared_dir) {
    QO_TRY_ASSIGN(auto file, qo_core::accepted::accepted_read(shared_dir));
    SharedAccepts out;
    // If the file lists an issue twice, its last entry wins.
    for (const auto& a : file.accepted) out[a.issue_id] = a.journal_id;
    return out;
}

// The map is taken as complete: an issue absent from it loses its accept, so local accepts must be
// merged in beforehand.
void apply_shared_accepts(state::StoreData& data, const SharedAccepts& accepts,
                          const qo_core::mention::PersonMap& logins) {
    for (auto& [id, record] : data.issues) {
        auto it = accepts.find(id);
        record.accepted_journal_id = it == accepts.end() ? 0 : it->second;
    }
    refresh_needs(data, logins);
}

void sync_shared_accepts(state::StoreData& data, const std::filesystem::path& shared_dir,
                         const qo_core::mention::PersonMap& logins) {
    auto loaded = load_accepted_journals(shared_dir);
    if (!loaded.ok()) {
        spdlog::warn("[{}] reading shared accepts: {}", poll_target, loaded.error().text);
        // Leaves local accepts alone; going on with an empty map would clear them all.
        return;
    }
    SharedAccepts accepts = std::move(loaded).value();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> publish;
    for (const auto& [id, record] : data.issues) {
        // An accept older than the newest journal is stale and is not published.
        if (record.accepted_journal_id == 0 ||
            record.accepted_journal_id < last_journal_id(record.issue))
            continue;
        auto it = accepts.find(id);
        // The higher journal id wins: local 120 is published over shared 110, while shared 130
        // stays and replaces it below.
        if (it == accepts.end() || it->second < record.accepted_journal_id) {
            publish.emplace_back(id, record.accepted_journal_id);
        }
    }
    for (const auto& [id, journal] : publish) {
        if (auto st = write_shared_accept(shared_dir, id, journal, data); !st.ok()) {
            spdlog::warn("[{}] writing accept #{} to the shared file: {}", poll_target, id,
                         st.error().text);
        }
        // Set even after a failed write, so that the local accept outlives the apply below and a
        // later sync can publish it again.
        accepts[id] = journal;
    }
    apply_shared_accepts(data, accepts, logins);
}

qo_core::store::FsStatus mark_accepted_shared(const std::filesystem::path& shared_dir,
                                              std::uint64_t issue_id, std::uint64_t journal_id,
                                              const state::StoreData& data) {
    return write_one(shared_dir, issue_id, journal_id, data);
}

qo_core::store::FsStatus unmark_accepted_shared(const std::filesystem::path& shared_dir,
                                                std::uint64_t issue_id,
                                                const state::StoreData& data) {
    return write_one(shared_dir, issue_id, std::nullopt, data);
}

qo_core::store::FsStatus write_shared_accept(const std::filesystem::path& shared_dir,
                                             std::uint64_t issue_id, std::uint64_t journal_id,
                                             const state::StoreData& data) {
    return write_one(shared_dir, issue_id, journal_id, data);
}

}  // namespace qo_tray_lib::reading_state
