// SPDX-License-Identifier: MIT
// Reminders: may use base, json, store, calendar, plan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// One reminder the user set on a ticket.
struct Reminder {
    std::uint64_t issue_id = 0;             // "issueId"
    OffsetTime at;                          // "at"
    OffsetTime set_at;                      // "setAt"
    std::string set_in;                     // "setIn"
    std::string subject;                    // "subject"
    std::string project;                    // "project"
    std::optional<OffsetTime> notified_at;  // "notifiedAt"
    std::optional<OffsetTime> seen_at;      // "seenAt"
    json::UnknownKeys unknown;

    bool operator==(const Reminder&) const = default;
};

/// The whole of reminders.json.
struct ReminderFile {
    std::uint32_t version = 1;
    std::vector<Reminder> reminders;
    json::UnknownKeys unknown;

    bool operator==(const ReminderFile&) const = default;
};

json::Result<ReminderFile> reminder_file_from_json(std::string_view bytes);
void write_reminder(json::Writer& w, const Reminder& r);
void write_reminder_file(json::Writer& w, const ReminderFile& f);
/// One reminder as the page receives it.
std::string serialize_reminder_compact(const Reminder& r);

/// Removes every reminder of the ticket; the others keep their order.
void remove_reminders_for_issue(std::vector<Reminder>& list, std::uint64_t issue_id);

/// The (time, count) pairs whose count is at least `minimum`, in key order.
std::vector<std::pair<std::string, std::uint64_t>> collect_frequent_reminder_times(
    const std::map<std::string, std::uint64_t>& counts, std::uint64_t minimum);

}  // namespace qo_core::records

namespace qo_core::json {

/// One reminder from JSON text (object form only).
Status read_reminder(Reader& r, records::Reminder& out);

}  // namespace qo_core::json

namespace qo_core::store {

template <>
struct RecordCodec<records::ReminderFile> {
    /// One short entry per ticket with a reminder.
    static constexpr std::uint64_t max_bytes = 4'000'000;
    static records::ReminderFile make_default() { return {}; }
    static json::Result<records::ReminderFile> parse(std::string_view b) {
        return records::reminder_file_from_json(b);
    }
    static void write(json::Writer& w, const records::ReminderFile& v) {
        records::write_reminder_file(w, v);
    }
};

}  // namespace qo_core::store
