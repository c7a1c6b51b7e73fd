// SPDX-License-Identifier: MIT
#include "qo_core/plan/habit_record.h"

#include "detail/entry_list.h"
#include "detail/time_forms.h"
#include "qo_core/json/time_values.h"
#include "qo_core/json/record.h"

namespace qo_core::records {

namespace {

using HabitChoice = json::Choice<HabitKind>;
constexpr HabitChoice habit_kinds[] = {
    {"skipped", HabitKind::Skipped},
    {"picked", HabitKind::Picked},
    {"nudged", HabitKind::Nudged},
    {"snoozed", HabitKind::Snoozed},
    {"reminderDone", HabitKind::ReminderDone},
    {"reminderAt", HabitKind::ReminderAt},
    {"opened", HabitKind::Opened},
    {"hidden", HabitKind::Hidden},
    {"acted", HabitKind::Acted},
};

constexpr std::string_view entry_keys[] = {"kind", "issueId", "at", "extra"};

json::Status read_habit_entry(json::Reader& r, HabitEntry& e) {
    return json::read_struct(r, json::StructInfo{"Entry", entry_keys, 0b0111, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                 case 0: return json::read_choice(r, e.kind, habit_kinds);
                                 case 1: return json::read_u64(r, e.issue_id);
                                 case 2: return json::read_offset_time_lenient(r, e.at);
                                 default: return json::read_optional(r, e.extra, json::read_text);
                                 }
                             });
}

bool before(const time_text::SysNanos& utc, std::chrono::minutes offset, date::year_month_day cutoff) {
    return date::sys_days{detail::day_at_offset(utc, offset)} < date::sys_days{cutoff};
}

}  // namespace

std::string_view habit_kind_text(HabitKind kind) { return json::choice_text(kind, habit_kinds); }

std::optional<HabitKind> habit_kind_from_text(std::string_view text) {
    for (const auto& c : habit_kinds) {
        if (c.text == text) return c.value;
    }
    return std::nullopt;
}

json::Result<HabitFile> habit_file_from_json(std::string_view bytes) {
    return detail::entry_list_file_from_json<HabitFile>(bytes, "HabitFile");
}

void write_habit_file(json::Writer& w, const HabitFile& f) {
    detail::write_entry_list_file(w, f.version, f.entries, f.unknown);
}

std::optional<HabitEntry> habit_entry_from_value(const json::Value& v) {
    return detail::entry_from_value<HabitEntry>(v, read_habit_entry);
}

json::Value habit_entry_value(const HabitEntry& e) {
    json::Value v = json::Value::object();
    v["kind"] = std::string(habit_kind_text(e.kind));
    v["issueId"] = e.issue_id;
    v["at"] = time_text::format_rfc3339(e.at);
    if (e.extra) v["extra"] = *e.extra;
    return v;
}

namespace {

void write_entry_for_page(json::Writer& w, const HabitEntry& e) {
    w.begin_object();
    w.key("kind");
    w.string(habit_kind_text(e.kind));
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("at");
    w.string(time_text::format_rfc3339(e.at));
    if (e.extra) {
        w.key("extra");
        w.string(*e.extra);
    }
    w.end_object();
}

}  // namespace

std::string serialize_habit_entry(const HabitEntry& e) {
    json::Writer w;
    write_entry_for_page(w, e);
    return w.take();
}

std::string serialize_habit_entries(const std::vector<HabitEntry>& entries) {
    json::Writer w;
    w.begin_array();
    for (const auto& e : entries) write_entry_for_page(w, e);
    w.end_array();
    return w.take();
}

HabitSplit habit_entries_from_values(const std::vector<json::Value>& values) {
    HabitSplit split;
    for (const auto& v : values) {
        if (auto e = habit_entry_from_value(v)) {
            split.readable.push_back(std::move(*e));
        } else {
            split.unreadable.push_back(v);
        }
    }
    return split;
}

std::vector<json::Value> habit_values_from_entries(const std::vector<HabitEntry>& readable,
                                                   const std::vector<json::Value>& unreadable) {
    std::vector<json::Value> out;
    out.reserve(readable.size() + unreadable.size());
    for (const auto& e : readable) out.push_back(habit_entry_value(e));
    for (const auto& v : unreadable) out.push_back(v);
    return out;
}

void remove_reminder_at_habits(std::vector<HabitEntry>& entries, std::string_view time) {
    std::erase_if(entries, [&](const HabitEntry& e) {
        return e.kind == HabitKind::ReminderAt && e.extra && *e.extra == time;
    });
}

void drop_habits_before(std::vector<HabitEntry>& entries, std::optional<date::year_month_day> cutoff,
                        const time_text::OffsetTime& reference) {
    if (!cutoff) return;
    std::erase_if(entries, [&](const HabitEntry& e) { return before(e.at.utc, reference.offset, *cutoff); });
}

void drop_habit_values_before(std::vector<json::Value>& values,
                              std::optional<date::year_month_day> cutoff,
                              const time_text::OffsetTime& reference) {
    detail::drop_dated_values_before(values, cutoff, reference.offset);
}

void keep_only_nudged_habits(std::vector<json::Value>& values) {
    std::erase_if(values, [](const json::Value& v) {
        auto e = habit_entry_from_value(v);
        return !e || e->kind != HabitKind::Nudged;
    });
}

}  // namespace qo_core::records
