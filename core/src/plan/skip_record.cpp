// SPDX-License-Identifier: MIT
#include "qo_core/plan/skip_record.h"

#include "detail/time_forms.h"
#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

namespace {

// Turns a file of skips and picks into JSON and back, and picks out the entries of one day or one
// issue. When reading, `read_struct` passes each lambda the index of a key, so the order of a key
// table and the cases of its switch must change together. Members outside the table land in
// `unknown` and are written back after the known ones, so a read followed by a write keeps them.
constexpr std::string_view file_keys[] = {"version", "skips", "picks"};
constexpr std::string_view skip_keys[] = {"issueId", "until", "at"};
constexpr std::string_view pick_keys[] = {"issueId", "on"};

// The mask 0b011 covers `issueId` and `until`; `at`, bit 2, is left out and is the one member read
// as optional.
json::Status read_skip(json::Reader& r, Skip& s) {
    return json::read_struct(
        r, json::StructInfo{"Skip", skip_keys, 0b011, 0, true},
        [&](std::size_t i) -> json::Status {
            switch (i) {
                case 0:
                    return json::read_u64(r, s.issue_id);
                case 1:
                    return time_text::read_date(r, s.until);
                default:
                    return json::read_optional(r, s.at, json::read_offset_time_lenient);
            }
        },
        &s.unknown);
}

json::Status read_pick(json::Reader& r, PlanPick& p) {
    return json::read_struct(
        r, json::StructInfo{"Pick", pick_keys, 0b11, 0, true},
        [&](std::size_t i) -> json::Status {
            if (i == 0) return json::read_u64(r, p.issue_id);
            return time_text::read_date(r, p.on);
        },
        &p.unknown);
}

void write_skip_object(json::Writer& w, const Skip& s) {
    w.begin_object();
    write_skip(w, s);
    w.end_object();
}

}  // namespace

json::Result<SkipFile> skip_file_from_json(std::string_view bytes) {
    return json::parse_whole<SkipFile>(bytes, [](json::Reader& r, SkipFile& f) {
        return json::read_struct(
            r, json::StructInfo{"SkipFile", file_keys, 0b001, 0, true},
            [&](std::size_t i) -> json::Status {
                switch (i) {
                    case 0:
                        return json::read_u32(r, f.version);
                    case 1:
                        return json::read_list(r, f.skips, read_skip);
                    // Index 2, `picks`. Only bit 0, `version`, is set in the mask above.
                    default:
                        return json::read_list(r, f.picks, read_pick);
                }
            },
            &f.unknown);
    });
}

// Writes members without the enclosing braces, so the caller must have an object open;
// `write_skip_object` is the variant that adds them.
void write_skip(json::Writer& w, const Skip& s) {
    w.key("issueId");
    w.u64(s.issue_id);
    w.key("until");
    w.string(time_text::format_date(s.until));
    if (s.at) {
        w.key("at");
        w.string(time_text::format_rfc3339(*s.at));
    }
    w.unknown(s.unknown);
}

void write_skip_file(json::Writer& w, const SkipFile& f) {
    w.begin_object();
    w.key("version");
    w.u64(f.version);
    w.key("skips");
    w.begin_array();
    for (const auto& s : f.skips) write_skip_object(w, s);
    w.end_array();
    // `picks` is left out when empty, whereas `skips` is written even as an empty array.
    if (!f.picks.empty()) {
        w.key("picks");
        w.begin_array();
        for (const auto& p : f.picks) {
            w.begin_object();
            w.key("issueId");
            w.u64(p.issue_id);
            w.key("on");
            w.string(time_text::format_date(p.on));
            w.unknown(p.unknown);
            w.end_object();
        }
        w.end_array();
    }
    w.unknown(f.unknown);
    w.end_object();
}

std::string serialize_skip_compact(const Skip& s) {
    json::Writer w;
    write_skip_object(w, s);
    return w.take();
}

// Keeps the order of `picks`, and an issue picked twice for the day appears twice.
std::vector<std::uint64_t> collect_picks_on_day(const std::vector<PlanPick>& picks,
                                                date::year_month_day day) {
    std::vector<std::uint64_t> out;
    for (const auto& p : picks) {
        if (p.on == day) out.push_back(p.issue_id);
    }
    return out;
}

std::vector<time_text::SysNanos> collect_skip_times_for_issue(
    const std::vector<HabitEntry>& entries, std::uint64_t issue_id) {
    std::vector<time_text::SysNanos> out;
    for (const auto& e : entries) {
        // Only the UTC instant is kept; times come out in entry order, unsorted.
        if (e.kind == HabitKind::Skipped && e.issue_id == issue_id) out.push_back(e.at.utc);
    }
    return out;
}

}  // namespace qo_core::records
