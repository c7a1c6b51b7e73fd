// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/mute_record.h"
#include "qo_core/records/issue.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

// Muted suggestions: keys of learned suggestions the user no longer wants offered, each in force
// for 90 days from its "at" (for ever when "at" does not read as a moment).
namespace qo_core::mutes {

using records::MuteEntry;
using records::MuteFile;
using store_catalogue::StoreAccess;

/// How long a mute holds.
inline constexpr std::chrono::seconds mute_lifetime{90LL * 24 * 3600};

/// A mute in force, without its other members.
struct MutePair {
    std::string key;
    std::string at;

    bool operator==(const MutePair&) const = default;
};

/// The tolerant read of "mutes": a missing or unreadable file is the empty file of version 1.
store::FsResult<MuteFile> mutes_read(const std::filesystem::path& folder);
/// The strict read of "mutes": a missing file is the empty file of version 1.
store::FsResult<MuteFile> mutes_read_strict(const StoreAccess& store);
/// The mutes still in force at `now`, in file order. Expired entries stay in the file.
store::FsResult<std::vector<MutePair>> load_mutes(const StoreAccess& store,
                                                  time_text::SysNanos now);
store::FsResult<std::set<std::string>> muted_keys(const StoreAccess& store,
                                                  time_text::SysNanos now);

// The updates: lenient (an unparsable file is set aside as "json.bad"), always written.
/// Replaces the key's entries by one at the end, keeping the first one's other members.
store::FsResult<MuteFile> mutes_update_add(const StoreAccess& store, std::string_view key,
                                           std::string_view at);
store::FsResult<MuteFile> mutes_update_remove(const StoreAccess& store, std::string_view key);
store::FsResult<MuteFile> mutes_update_clear(const StoreAccess& store);

store::FsStatus add_mute(const StoreAccess& store, std::string_view key, std::string_view at);
store::FsStatus remove_mute(const StoreAccess& store, std::string_view key);
store::FsStatus clear_mutes(const StoreAccess& store);

/// What a mute key names.
enum class SuggestionKind { Next, Receiver, Owner, Role, Other };
std::string_view suggestion_kind_text(SuggestionKind kind);

/// One muted suggestion described for the settings screen.
struct LearnedSuggestion {
    std::string key;
    std::string at;
    SuggestionKind kind = SuggestionKind::Other;
    std::string project;
    std::vector<std::string> names;

    bool operator==(const LearnedSuggestion&) const = default;
};

/// Display names by id.
struct NameMaps {
    std::map<std::uint64_t, std::string> projects;
    std::map<std::uint64_t, std::string> trackers;
    std::map<std::uint64_t, std::string> statuses;
    std::map<std::uint64_t, std::string> users;
};

LearnedSuggestion describe_mute(std::string_view key, std::string_view at, const NameMaps& names);
/// The project and tracker names of the tickets, walked in the given order; the first name of
/// an id stays.
void add_ticket_names(NameMaps& names, const records::Issue& issue);
std::vector<LearnedSuggestion> learned_rows(const std::vector<MutePair>& mutes,
                                            const NameMaps& names);

/// The page's forms: `[{"key","at"}]` and `[{"key","at","kind","project","names"}]`.
std::string serialize_mute_pairs(const std::vector<MutePair>& mutes);
std::string serialize_learned_suggestions(const std::vector<LearnedSuggestion>& rows);

}  // namespace qo_core::mutes
