// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/habit_record.h"
#include "qo_core/remind/reminder_record.h"
#include "qo_core/store/store.h"

namespace qo_core::ticket_reminders {

using records::HabitEntry;
using records::Reminder;
using time_text::OffsetTime;
using time_text::SysNanos;

/// What this program writes as `setIn`.
inline constexpr std::string_view set_in_tray = "tray";

// ---- The reminders store ----

/// The reminders of the store in file order; no lock is taken, a missing file is empty and an
/// unreadable one fails (and stays where it is).
store::FsResult<std::vector<Reminder>> load_reminders(const std::filesystem::path& folder);

/// Under the lock: replaces the ticket's first reminder in place (taking over its unknown keys)
/// or appends a fresh one; `setAt` is `now` cut to whole seconds. The whole list as written.
store::FsResult<std::vector<Reminder>> put_reminder(const std::filesystem::path& folder,
                                                    std::uint64_t issue_id, const OffsetTime& at,
                                                    std::string subject, std::string project,
                                                    std::string set_in, const OffsetTime& now);
/// `put_reminder`, after which a ticket whose reminder was due gets the habit "snoozed".
store::FsResult<std::vector<Reminder>> set_ticket_reminder(
    const std::filesystem::path& folder, std::uint64_t issue_id, const OffsetTime& at,
    std::string subject, std::string project, std::string set_in, const OffsetTime& now);
/// Removes every reminder of the ticket (the file is written even when none was there); a
/// ticket whose reminder was due gets the habit "reminderDone".
store::FsResult<std::vector<Reminder>> clear_ticket_reminder(const std::filesystem::path& folder,
                                                             std::uint64_t issue_id,
                                                             const OffsetTime& now);
/// Stamps `seenAt` on the ticket's first due reminder that has none.
store::FsResult<std::vector<Reminder>> mark_ticket_reminder_seen(
    const std::filesystem::path& folder, std::uint64_t issue_id, const OffsetTime& now);
/// Stamps `notifiedAt` on every due reminder that has none and gives those, earliest `at`
/// first; when there is none the store is neither locked nor written.
store::FsResult<std::vector<Reminder>> take_due_reminders(const std::filesystem::path& folder,
                                                          const OffsetTime& now);

/// Due: `at` is not later than `now`, compared as moments at full precision.
bool is_due(const Reminder& r, SysNanos now);
/// The reminders that are due and not seen; `notifiedAt` plays no part.
std::size_t count_due_unseen(std::span<const Reminder> reminders, SysNanos now);

/// The list as the page receives it: a compact JSON array of reminders.
std::string serialize_reminder_list(std::span<const Reminder> reminders);

// ---- Texts ----

/// The first form for 1; the second when the last digit is 2 to 4 and the last two are not
/// 12 to 14; the third otherwise.
std::string_view polish_plural(std::uint64_t n, std::string_view one, std::string_view few,
                               std::string_view many);
/// "[Tag] rest" becomes "rest [Tag]"; any other subject stays as it is.
std::string tag_to_end(std::string_view subject);

/// A ticket named in a list of lines.
struct TicketLine {
    std::uint64_t issue_id = 0;
    std::string subject;
};
/// "#{id} {subject}" for each of the first `limit` entries, the subject's tag moved to its end.
std::vector<std::string> ticket_lines(std::span<const TicketLine> entries, std::size_t limit);

/// How often the ticket's reminder was put off since its latest cleared due reminder.
std::uint64_t times_snoozed(std::span<const HabitEntry> habits, std::uint64_t issue_id);
/// "pushed {} times" (Polish "przesunięte {} razy") from two on; none below.
std::optional<std::string> snooze_count_text(bool polish, std::uint64_t count);

/// What the mirror knows of a ticket for a reminder notice.
struct MirroredTicket {
    std::string subject;
    std::string status;
    std::optional<std::string> assignee;
};
/// Looks a ticket up in the mirror.
using MirrorLookup = std::function<std::optional<MirroredTicket>(std::uint64_t)>;

/// A notice to show: its ticket when it is about exactly one reminder.
struct Notice {
    std::optional<std::uint64_t> ticket;
    std::string title;
    std::string body;
};

/// Title and body for the due reminders (earliest first), read in `zone` as of `now`.
Notice reminder_notice_text(bool polish, std::span<const Reminder> due, const OffsetTime& now,
                            const date::time_zone* zone, const MirrorLookup& mirror,
                            std::span<const HabitEntry> habits);

/// What `due_reminder_notice` is told besides the folder.
struct NoticeContext {
    OffsetTime now;
    const date::time_zone* zone = nullptr;
    bool polish = false;
    bool away = false;
    bool notifications = true;  ///< the setting `notifications`
    MirrorLookup mirror;
};
/// None while the user is away or notifications are off (nothing is taken then) or when
/// nothing is due; else takes the due reminders and answers one notice about them.
store::FsResult<std::optional<Notice>> due_reminder_notice(const std::filesystem::path& folder,
                                                           const NoticeContext& ctx);

// ---- Presets of the reminder menu ----

enum class PresetKind {
    InHour,     // "inHour"
    Afternoon,  // "afternoon"
    Morning,    // "morning"
    NextWeek,   // "nextWeek"
    Learned,    // "learned"
};

struct ReminderPreset {
    PresetKind kind = PresetKind::InHour;
    OffsetTime at;
    bool monday = false;  ///< morning only: it falls on a Monday

    bool operator==(const ReminderPreset&) const = default;
};

/// The fixed presets for `now` in `zone`, each only when offered, in menu order.
std::vector<ReminderPreset> reminder_preset_times(SysNanos now, const date::time_zone* zone);
/// The learned preset from the usual times (most chosen first), or none.
std::optional<ReminderPreset> reminder_preset_list(SysNanos now, const date::time_zone* zone,
                                                   std::span<const std::string> usual_times);
/// The learned preset when there is one, then the fixed ones; unreadable habits count as none.
std::vector<ReminderPreset> reminder_presets(const std::filesystem::path& folder, SysNanos now,
                                             const date::time_zone* zone);
/// A JSON array: "kind", "monday" for morning only, then "at".
std::string serialize_reminder_presets(std::span<const ReminderPreset> presets);

/// "9:05": the hour without a leading zero and two-digit minutes.
std::string time_phrase(date::local_time<std::chrono::nanoseconds> t);

}  // namespace qo_core::ticket_reminders
