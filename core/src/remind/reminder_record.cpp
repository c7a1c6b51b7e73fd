// SPDX-License-Identifier: MIT
#include "qo_core/remind/reminder_record.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

constexpr std::string_view k_reminder_keys[] = {"issueId", "at",      "setAt",      "setIn",
                                                "subject", "project", "notifiedAt", "seenAt"};
const StructInfo k_reminder_info{"Reminder", k_reminder_keys, 0b00111111, 0, true};

constexpr std::string_view k_reminder_file_keys[] = {"version", "reminders"};
const StructInfo k_reminder_file_info{"ReminderFile", k_reminder_file_keys, 0b01, 0, true};

constexpr std::string_view k_stored_settings_keys[] = {"on", "times", "at"};
const StructInfo k_stored_settings_info{"StoredSettings", k_stored_settings_keys, 0, 0, false};

Status read_reminder_file(Reader& r, records::ReminderFile& out) {
    return read_struct(
        r, k_reminder_file_info,
        [&](std::size_t i) -> Status {
            if (i == 0) return read_u32(r, out.version);
            return read_list(r, out.reminders, read_reminder);
        },
        &out.unknown);
}

}  // namespace

Status read_reminder(Reader& r, records::Reminder& out) {
    return read_struct(
        r, k_reminder_info,
        [&](std::size_t i) -> Status {
            switch (i) {
            case 0: return read_u64(r, out.issue_id);
            case 1: return read_offset_time_lenient(r, out.at);
            case 2: return read_offset_time_lenient(r, out.set_at);
            case 3: return read_text(r, out.set_in);
            case 4: return read_text(r, out.subject);
            case 5: return read_text(r, out.project);
            case 6: return read_optional(r, out.notified_at, read_offset_time_lenient);
            default: return read_optional(r, out.seen_at, read_offset_time_lenient);
            }
        },
        &out.unknown);
}

Status read_stored_settings(Reader& r, records::StoredSettings& out) {
    return read_struct(r, k_stored_settings_info, [&](std::size_t i) -> Status {
        switch (i) {
        case 0: return read_bool(r, out.on);
        case 1: return read_list(r, out.times, read_text);
        default: return read_optional(r, out.at, read_text);
        }
    });
}

}  // namespace qo_core::json

namespace qo_core::records {

namespace {

void write_optional_time(json::Writer& w, std::string_view key, const std::optional<OffsetTime>& t) {
    w.key(key);
    w.or_null(t, [&](const OffsetTime& at) { w.string(offset_time_text(at)); });
}

/// A time of day: one or two digits each, white space before each number, nothing after.
std::optional<int> parse_time_of_day(std::string_view s) {
    std::size_t i = 0;
    auto number = [&](int& out) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        std::size_t start = i;
        out = 0;
        while (i < s.size() && i - start < 2 && std::isdigit(static_cast<unsigned char>(s[i]))) {
            out = out * 10 + (s[i] - '0');
            ++i;
        }
        return i > start;
    };
    int h = 0;
    int m = 0;
    if (!number(h)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!number(m)) return std::nullopt;
    if (i != s.size() || h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

}  // namespace

json::Result<ReminderFile> reminder_file_from_json(std::string_view bytes) {
    return json::parse_whole<ReminderFile>(bytes, json::read_reminder_file);
}

void write_reminder(json::Writer& w, const Reminder& r) {
    w.begin_object();
    w.key("issueId");
    w.u64(r.issue_id);
    w.key("at");
    w.string(offset_time_text(r.at));
    w.key("setAt");
    w.string(offset_time_text(r.set_at));
    w.key("setIn");
    w.string(r.set_in);
    w.key("subject");
    w.string(r.subject);
    w.key("project");
    w.string(r.project);
    write_optional_time(w, "notifiedAt", r.notified_at);
    write_optional_time(w, "seenAt", r.seen_at);
    w.unknown(r.unknown);
    w.end_object();
}

void write_reminder_file(json::Writer& w, const ReminderFile& f) {
    w.begin_object();
    w.key("version");
    w.u64(f.version);
    w.key("reminders");
    w.begin_array();
    for (const auto& r : f.reminders) write_reminder(w, r);
    w.end_array();
    w.unknown(f.unknown);
    w.end_object();
}

std::string serialize_reminder_compact(const Reminder& r) {
    json::Writer w(json::Layout::Compact);
    write_reminder(w, r);
    return w.take();
}

void remove_reminders_for_issue(std::vector<Reminder>& list, std::uint64_t issue_id) {
    std::erase_if(list, [&](const Reminder& r) { return r.issue_id == issue_id; });
}

ReminderSettings default_reminder_schedule() { return ReminderSettings{true, {"16:30"}}; }

std::vector<std::string> format_times_hhmm(const std::vector<int>& minutes) {
    std::vector<std::string> out;
    out.reserve(minutes.size());
    for (int m : minutes) out.push_back(fmt::format("{:02}:{:02}", m / 60, m % 60));
    return out;
}

ReminderSettings normalize_reminder_times(const StoredSettings& stored) {
    std::vector<int> parsed;
    for (const auto& t : stored.times) {
        if (auto m = parse_time_of_day(t)) parsed.push_back(*m);
    }
    if (stored.at) {
        if (auto m = parse_time_of_day(*stored.at)) parsed.push_back(*m);
    }
    std::sort(parsed.begin(), parsed.end());
    parsed.erase(std::unique(parsed.begin(), parsed.end()), parsed.end());
    if (parsed.size() > 4) parsed.resize(4);
    ReminderSettings out;
    out.on = stored.on;
    out.times = parsed.empty() ? default_reminder_schedule().times : format_times_hhmm(parsed);
    return out;
}

std::vector<std::pair<std::string, std::uint64_t>> collect_frequent_reminder_times(
    const std::map<std::string, std::uint64_t>& counts, std::uint64_t minimum) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [time, count] : counts) {
        if (count >= minimum) out.emplace_back(time, count);
    }
    return out;
}

}  // namespace qo_core::records
