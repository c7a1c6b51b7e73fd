// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qo_core/calendar/calendar_file.h"
#include "qo_core/companion/accepted_record.h"
#include "qo_core/records/reference.h"
#include "qo_core/store/store.h"
#include "qo_tray_lib/state/issue_index.h"
#include "qo_tray_lib/state/issue_record.h"
#include "qo_tray_lib/state/journal_texts.h"
#include "qo_tray_lib/state/lookups.h"
#include "qo_tray_lib/state/settings.h"

namespace qo_tray_lib::state {

using qo_core::records::ShortDay;

/// The widget window's last position.
struct Widget {
    double x = 0;
    double y = 0;

    bool operator==(const Widget&) const = default;
};

/// When the My-time notices were last sent.
struct TimeSent {
    std::optional<qo_core::records::Date> gaps;
    std::optional<qo_core::records::LocalDateTime> end_of_day;  // "endOfDay"

    bool operator==(const TimeSent&) const = default;
};

/// The state of the daily My-time check.
struct TimeCheck {
    TimeSent sent;
    std::vector<ShortDay> earlier;
    std::vector<ShortDay> today;

    bool operator==(const TimeCheck&) const = default;
};

/// Everything the tray remembers between runs, kept in store.json. Guarded by the state mutex
/// of the application state; nothing here locks.
struct StoreData {
    Settings settings;
    std::optional<qo_core::records::Me> me;
    Lookups lookups;
    std::map<std::uint64_t, IssueRecord> issues;
    std::set<std::uint64_t> needs_you;
    bool baseline_done = false;
    std::optional<std::string> last_sync;
    TimeCheck time;
    std::optional<std::string> base_url;
    std::optional<Widget> widget;
    /// Derived from `issues`; never stored.
    IssueIndex index;
    /// What the mirrored journals' notes read as; never stored. Copies of the state share it.
    std::shared_ptr<JournalTexts> journal_texts = std::make_shared<JournalTexts>();

    /// The stored members only.
    bool same_stored(const StoreData& o) const;
};

StoreData store_data_default();

/// The most store.json keeps of one text of a mirrored ticket (its description, a comment, a
/// changed value): a longer one is cut, never inside a tag or a UTF-8 sequence, and ends in
/// "…". Memory keeps the whole text until the program ends.
inline constexpr std::size_t stored_text_max_bytes = 256 * 1024;
/// The cut used instead when the whole file would still pass `store_data_max_bytes`.
inline constexpr std::size_t lean_text_max_bytes = 4 * 1024;

/// The compact text of store.json, each text of a mirrored ticket cut to `text_max` bytes.
std::string serialize_store_data(const StoreData& data,
                                 std::size_t text_max = stored_text_max_bytes);
/// `text` as store.json keeps it when it is longer than `max` bytes.
std::string cut_stored_text(std::string_view text, std::size_t max);
qo_core::json::Result<StoreData> store_data_from_json(std::string_view bytes);

/// The largest store.json read: 4,000 mirrored tickets with their comments are about 12 MB.
inline constexpr std::uint64_t store_data_max_bytes = 64'000'000;

/// Loads store.json; never fails. A file that exists but can't be read is copied to
/// "store.json.bad" (replacing an older copy; one over `store_data_max_bytes` is moved there)
/// with a warning, and the defaults are used.
StoreData load_store_data(const std::filesystem::path& path);
/// Writes store.json whole through a temporary file and a rename, creating the folder; a failed
/// write removes the temporary file. A text that would pass `store_data_max_bytes` even with the
/// lean cut is not written: the file stays as it was and the failure is `TooLarge`.
qo_core::store::FsStatus save_store_data(const std::filesystem::path& path, const StoreData& data);

/// A fresh record for another server: the settings without roles and the widget stay.
void reset_store_for_server(StoreData& data);
void mark_issue_seen(StoreData& data, std::uint64_t issue_id);
void mark_all_issues_seen(StoreData& data);
/// Rebuilds the index from `issues`, refreshes the learned resolved status and forgets the
/// notes of journals no longer mirrored.
void rebuild_issue_index(StoreData& data, const date::time_zone* zone,
                         const WorkingDayCount& working_days = working_days_between);
void refresh_learned_resolved_status(const IssueIndex& index, StoreData& data);
/// The status that tickets of this server usually pass through just before they close.
std::optional<std::uint64_t> learn_resolved_status(const IssueIndex& index, const StoreData& data);

/// The highest journal id of every mirrored ticket.
qo_core::records::MirroredJournals mirrored_journals(const StoreData& data);
/// Records (or with none takes back) the noted journal of a ticket in the shared store.
qo_core::store::FsResult<qo_core::records::AcceptedFile> accepted_update_set(
    const std::filesystem::path& folder, std::uint64_t issue_id,
    std::optional<std::uint64_t> journal_id, const StoreData& data);

}  // namespace qo_tray_lib::state
