// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    std::uint64_t issue_id = 0;        // "issueId"
    time_text::OffsetTime at;          // "at", with the offset it was written in
    std::optional<std::string> extra;  // "extra"

    bool operator==(const HabitEntry&) const = default;
};

/// The whole of habits.json as its updates see it: the readable entries and the values that
/// don't read, each in file order; written readable entries first. An entry the file held
/// exactly in the form it is written in keeps its text, and is written back as it stands.
class HabitFile {
public:
    std::uint32_t version = 1;
    std::vector<json::Value> unreadable;
    json::UnknownKeys unknown;

    const std::vector<HabitEntry>& entries() const { return m_entries; }
    /// The readable entries, taken out of the file.
    std::vector<HabitEntry> take_entries() &&;
    void add(HabitEntry e);
    /// Removes the entry at `i`.
    void erase(std::size_t i);
    /// Removes the entries for which `drop(entry)` holds.
    template <class Drop>
    void erase_if(Drop&& drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (drop(std::as_const(m_entries[i]))) continue;
            if (kept != i) {
                m_entries[kept] = std::move(m_entries[i]);
                m_texts[kept] = m_texts[i];
            }
            ++kept;
        }
        m_entries.resize(kept);
        m_texts.resize(kept);
    }

    /// The same entries and members, wherever their texts are.
    bool operator==(const HabitFile& o) const;

    friend json::Result<HabitFile> habit_file_from_json(std::string_view bytes);
    friend void write_habit_file(json::Writer& w, const HabitFile& f);

private:
    struct Text {
        std::uint32_t from = 0;
        std::uint32_t size = 0;  ///< 0: none, the entry is written from its members
    };
    std::vector<HabitEntry> m_entries;
    std::vector<Text> m_texts;  ///< one for each entry
    std::string m_text;         ///< the file the texts are in
};

/// The whole of habits.json with every entry the generic value it reads as, in file order:
/// for a change that keeps entries exactly as stored.
struct HabitValues {
    std::uint32_t version = 1;
    std::vector<json::Value> entries;
    json::UnknownKeys unknown;

    bool operator==(const HabitValues&) const = default;
};

std::string_view habit_kind_text(HabitKind kind);
/// Reads a kind from its text (the page's argument); none for any other text.
std::optional<HabitKind> habit_kind_from_text(std::string_view text);

json::Result<HabitFile> habit_file_from_json(std::string_view bytes);
void write_habit_file(json::Writer& w, const HabitFile& f);
json::Result<HabitValues> habit_values_from_json(std::string_view bytes);
void write_habit_values(json::Writer& w, const HabitValues& f);

/// Reads one raw element as an entry (object or array form); none when it does not read.
std::optional<HabitEntry> habit_entry_from_value(const json::Value& v);
/// The entry for the page: compact, "kind", "issueId", "at", then "extra" when present.
std::string serialize_habit_entry(const HabitEntry& e);
/// A JSON array of entries in the page's form.
std::string serialize_habit_entries(const std::vector<HabitEntry>& entries);

/// The values that read as entries, read, in file order.
std::vector<HabitEntry> readable_habits(const std::vector<json::Value>& values);

/// Removes the "reminderAt" entries whose extra text equals `time` byte for byte.
void remove_reminder_at_habits(HabitFile& f, std::string_view time);
/// Removes the entries whose day, taken in the offset of `reference`, is before `cutoff`.
void drop_habits_before(HabitFile& f, std::optional<date::year_month_day> cutoff,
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

template <>
struct RecordCodec<records::HabitValues> {
    static constexpr std::uint64_t max_bytes = RecordCodec<records::HabitFile>::max_bytes;
    static records::HabitValues make_default() { return {}; }
    static json::Result<records::HabitValues> parse(std::string_view b) {
        return records::habit_values_from_json(b);
    }
    static void write(json::Writer& w, const records::HabitValues& v) {
        records::write_habit_values(w, v);
    }
};

}  // namespace qo_core::store
