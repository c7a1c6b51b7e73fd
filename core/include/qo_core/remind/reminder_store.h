// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "qo_core/remind/reminder_record.h"
#include "qo_core/store/store.h"

namespace qo_core::reminders {

inline constexpr std::string_view k_store = "reminders";

/// What `reminders_update_take_due` did: the file after the change and the reminders it
/// stamped as notified, in file order.
struct TakenDue {
    records::ReminderFile file;
    std::vector<records::Reminder> stamped;
};

/// The strict read of the reminders.
store::FsResult<records::ReminderFile> reminders_read(const std::filesystem::path& folder);

/// Stamps every due reminder that was not notified yet with `now` cut to whole seconds.
store::FsResult<TakenDue> reminders_update_take_due(const std::filesystem::path& folder,
                                                    const records::OffsetTime& now);
/// Replaces the ticket's first reminder in place (keeping its unknown keys) or appends it.
store::FsResult<records::ReminderFile> reminders_update_set(const std::filesystem::path& folder,
                                                            records::Reminder reminder);
/// Removes every reminder of the ticket.
store::FsResult<records::ReminderFile> reminders_update_clear(const std::filesystem::path& folder,
                                                              std::uint64_t issue_id);
/// Stamps the first due, unseen reminder of the ticket as seen.
store::FsResult<records::ReminderFile> reminders_update_seen(const std::filesystem::path& folder,
                                                             std::uint64_t issue_id,
                                                             const records::OffsetTime& now);

}  // namespace qo_core::reminders
