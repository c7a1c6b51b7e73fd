// SPDX-License-Identifier: MIT
#include "qo_core/remind/reminder_record.h"

#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

// Reads and writes reminders as JSON, alone or as a versioned file, and offers small helpers over
// lists of them. The key tables drive the readers, and the writers emit the same keys in the same
// order. Keys that the readers don't know are collected in the unknown member of each record and
// written back before the object closes, so rewriting a file keeps them.
constexpr std::string_view k_reminder_keys[] = {"issueId", "at",      "setAt",      "setIn",
                                                "subject", "project", "notifiedAt", "seenAt"};
// Bits 0 to 5 cover issueId to project, which are read as plain values. The clear bits 6 and 7 are
// notifiedAt and seenAt, which are optional.
const StructInfo k_reminder_info{"Reminder", k_reminder_keys, 0b00111111, 0, true};

constexpr std::string_view k_reminder_file_keys[] = {"version", "reminders"};
// Only bit 0, the version, is set; the reminders key is outside the mask.
const StructInfo k_reminder_file_info{"ReminderFile", k_reminder_file_keys, 0b01, 0, true};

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

// The case numbers follow the order of k_reminder_keys, so a new key belongs at the end or needs
// the cases and the mask shifted with it.
Status read_reminder(Reader& r, records::Reminder& out) {
    return read_struct(
        r, k_reminder_info,
        [&](std::size_t i) -> Status {
            switch (i) {
                case 0:
                    return read_u64(r, out.issue_id);
                case 1:
                    return read_offset_time_lenient(r, out.at);
                case 2:
                    return read_offset_time_lenient(r, out.set_at);
                case 3:
                    return read_text(r, out.set_in);
                case 4:
                    return read_text(r, out.subject);
                case 5:
                    return read_text(r, out.project);
                case 6:
                    return read_optional(r, out.notified_at, read_offset_time_lenient);
                default:
                    return read_optional(r, out.seen_at, read_offset_time_lenient);
            }
        },
        &out.unknown);
}

}  // namespace qo_core::json

namespace qo_core::records {

namespace {

// Writes the key even without a time, with null as its value, so both optional times are present
// in the output.
void write_optional_time(json::Writer& w, std::string_view key,
                         const std::optional<OffsetTime>& t) {
    w.key(key);
    w.or_null(t, [&](const OffsetTime& at) { w.string(offset_time_text(at)); });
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

// Removes every reminder of the issue, not just the first; an unknown issue leaves the list
// unchanged.
void remove_reminders_for_issue(std::vector<Reminder>& list, std::uint64_t issue_id) {
    std::erase_if(list, [&](const Reminder& r) { return r.issue_id == issue_id; });
}

// The minimum is inclusive. The result follows the map's text order, not the counts, so "10:00"
// comes before "9:05".
std::vector<std::pair<std::string, std::uint64_t>> collect_frequent_reminder_times(
    const std::map<std::string, std::uint64_t>& counts, std::uint64_t minimum) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [time, count] : counts) {
        if (count >= minimum) out.emplace_back(time, count);
    }
    return out;
}

}  // namespace qo_core::records
