// SPDX-License-Identifier: MIT
#include "qo_core/remind/reminder_store.h"

namespace qo_core::reminders {

using records::OffsetTime;
using records::Reminder;
using records::ReminderFile;
using store::FsResult;
using store::LoadMode;
using store::WriteMode;

namespace {

// Changes the stored reminder file through one shared update step. Each public function passes a
// lambda that edits the loaded ReminderFile in place, and what the lambda returns becomes the
// function's result. All updates therefore use the same strict loading and write mode, and only
// reminders_read works without an update.
template <class Change>
auto update(const std::filesystem::path& folder, Change&& change) {
    return store::store_update<ReminderFile>(folder, k_store, LoadMode::Strict, WriteMode::Always,
                                             std::forward<Change>(change));
}

}  // namespace

FsResult<ReminderFile> reminders_read(const std::filesystem::path& folder) {
    return store::store_read<ReminderFile>(folder, k_store);
}

FsResult<TakenDue> reminders_update_take_due(const std::filesystem::path& folder,
                                             const OffsetTime& now) {
    // The stamp is cut to whole seconds for storage, while the due test below still uses the exact
    // time.
    const OffsetTime stamp = records::whole_seconds(now);
    return update(folder, [&](ReminderFile& f) {
        TakenDue out;
        for (auto& r : f.reminders) {
            // The notified_at test makes each reminder come out once: a second call finds the
            // stamp and skips it.
            if (r.at.utc <= now.utc && !r.notified_at) {
                r.notified_at = stamp;
                out.stamped.push_back(r);
            }
        }
        out.file = f;
        return out;
    });
}

FsResult<ReminderFile> reminders_update_set(const std::filesystem::path& folder,
                                            Reminder reminder) {
    return update(folder, [&](ReminderFile& f) {
        // Replacing a match in place keeps one reminder per issue and its position in the list.
        // The lambda moves the captured reminder into the file, so it can run only once.
        auto it = std::find_if(f.reminders.begin(), f.reminders.end(),
                               [&](const Reminder& r) { return r.issue_id == reminder.issue_id; });
        if (it != f.reminders.end()) {
            // The old entry's unknown fields must be taken before it is overwritten, or they would
            // be lost.
            reminder.unknown = std::move(it->unknown);
            *it = std::move(reminder);
        } else {
            f.reminders.push_back(std::move(reminder));
        }
        return f;
    });
}

FsResult<ReminderFile> reminders_update_clear(const std::filesystem::path& folder,
                                              std::uint64_t issue_id) {
    return update(folder, [&](ReminderFile& f) {
        records::remove_reminders_for_issue(f.reminders, issue_id);
        return f;
    });
}

FsResult<ReminderFile> reminders_update_seen(const std::filesystem::path& folder,
                                             std::uint64_t issue_id, const OffsetTime& now) {
    return update(folder, [&](ReminderFile& f) {
        for (auto& r : f.reminders) {
            // Marks the first due, unseen reminder of the issue. One that lies in the future stays
            // unseen, so it still counts when its time comes.
            if (r.issue_id == issue_id && r.at.utc <= now.utc && !r.seen_at) {
                r.seen_at = records::whole_seconds(now);
                break;
            }
        }
        return f;
    });
}

}  // namespace qo_core::reminders
