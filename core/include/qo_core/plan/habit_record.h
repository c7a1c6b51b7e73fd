// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// What the user did with a ticket.
enum class HabitKind {
    Skipped,       // "skipped"
    Picked,        // "picked"
    Nudged,        // "nudged"
    Snoozed,       // "snoozed"
    ReminderDone,  // "reminderDone"
    ReminderAt,    // "reminderAt"
    Opened,        // "opened"
    Hidden,        // "hidden"
    Acted,         // "acted"
};

/// One readable element of the habits file.
struct HabitEntry {
    HabitKind kind = HabitKind::Opened;
    std::uint64_t issue_id = 0;          // "issueId"
    time_text::OffsetTime at;            // "at", with the offset it was written in
    std::optional<std::string> extra;    // "extra"

    bool operator==(const HabitEntry&) const = default;
};

/// The whole of habits.json: the entries stay raw, each read on its own where needed.
struct HabitFile {
    std::uint32_t version = 1;
    std::vector<json::Value> entries;
    json::UnknownKeys unknown;

    bool operator==(const HabitFile&) const = default;
};

std::string_view habit_kind_text(HabitKind kind);
/// Reads a kind from its text (the page's argument); none for any other text.
std::optional<HabitKind> habit_kind_from_text(std::string_view text);

json::Result<HabitFile> habit_file_from_json(std::string_view bytes);
void write_habit_file(json::Writer& w, const HabitFile& f);

/// Reads one raw element as an entry (object or array form); none when it does not read.
std::optional<HabitEntry> habit_entry_from_value(const json::Value& v);
/// The entry as the file holds it: a generic object, so its keys come out in byte order.
json::Value habit_entry_value(const HabitEntry& e);
/// The entry for the page: compact, "kind", "issueId", "at", then "extra" when present.
std::string serialize_habit_entry(const HabitEntry& e);
/// A JSON array of entries in the page's form.
std::string serialize_habit_entries(const std::vector<HabitEntry>& entries);

/// The readable entries and the raw values that don't read, both in file order.
struct HabitSplit {
    std::vector<HabitEntry> readable;
    std::vector<json::Value> unreadable;
};
HabitSplit habit_entries_from_values(const std::vector<json::Value>& values);
/// The list to write: the readable entries, then the unreadable values unchanged.
std::vector<json::Value> habit_values_from_entries(const std::vector<HabitEntry>& readable,
                                                   const std::vector<json::Value>& unreadable);

/// Removes the "reminderAt" entries whose extra text equals `time` byte for byte.
void remove_reminder_at_habits(std::vector<HabitEntry>& entries, std::string_view time);
/// Removes the entries whose day, taken in the offset of `reference`, is before `cutoff`.
void drop_habits_before(std::vector<HabitEntry>& entries, std::optional<date::year_month_day> cutoff,
                        const time_text::OffsetTime& reference);
/// Removes the objects whose "at" reads and whose day, taken in the offset of `reference`, is
/// before `cutoff`; every other value stays.
void drop_habit_values_before(std::vector<json::Value>& values,
                              std::optional<date::year_month_day> cutoff,
                              const time_text::OffsetTime& reference);
/// Keeps only the values that read as "nudged" entries, unchanged.
void keep_only_nudged_habits(std::vector<json::Value>& values);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::HabitFile> {
    /// What the user did with tickets, kept for weeks: far below 1 MB for a busy user.
    static constexpr std::uint64_t max_bytes = 16'000'000;
    static records::HabitFile make_default() { return {}; }
    static json::Result<records::HabitFile> parse(std::string_view b) {
        return records::habit_file_from_json(b);
    }
    static void write(json::Writer& w, const records::HabitFile& v) {
        records::write_habit_file(w, v);
    }
};

}  // namespace qo_core::store
