// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/plan/habit_record.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// A ticket put off from the plan: it is out of the plan on the days before `until`.
struct Skip {
    std::uint64_t issue_id = 0;               // "issueId"
    date::year_month_day until{};             // "until"
    std::optional<time_text::OffsetTime> at;  // "at": when the user put it off
    json::UnknownKeys unknown;

    bool operator==(const Skip&) const = default;
};

/// A ticket picked into the plan of one day.
struct PlanPick {
    std::uint64_t issue_id = 0;  // "issueId"
    date::year_month_day on{};   // "on"
    json::UnknownKeys unknown;

    bool operator==(const PlanPick&) const = default;
};

/// The whole of briefing.json.
struct SkipFile {
    std::uint32_t version = 1;
    std::vector<Skip> skips;
    std::vector<PlanPick> picks;
    json::UnknownKeys unknown;

    bool operator==(const SkipFile&) const = default;
};

json::Result<SkipFile> skip_file_from_json(std::string_view bytes);
void write_skip_file(json::Writer& w, const SkipFile& f);
/// One skip as members of an object being written: "issueId", "until", "at" when present, then
/// its unknown keys.
void write_skip(json::Writer& w, const Skip& s);
/// One skip as compact JSON for the page.
std::string serialize_skip_compact(const Skip& s);

/// The ticket ids of the picks on `day`, in list order, repeats kept.
std::vector<std::uint64_t> collect_picks_on_day(const std::vector<PlanPick>& picks,
                                                date::year_month_day day);
/// The moments (in UTC) of the ticket's "skipped" entries, in list order.
std::vector<time_text::SysNanos> collect_skip_times_for_issue(
    const std::vector<HabitEntry>& entries, std::uint64_t issue_id);

}  // namespace qo_core::records

namespace qo_core::store {

template <>
struct RecordCodec<records::SkipFile> {
    /// Short entries for tickets put off or picked.
    static constexpr std::uint64_t max_bytes = 4'000'000;
    static records::SkipFile make_default() { return {}; }
    static json::Result<records::SkipFile> parse(std::string_view b) {
        return records::skip_file_from_json(b);
    }
    static void write(json::Writer& w, const records::SkipFile& v) {
        records::write_skip_file(w, v);
    }
};

}  // namespace qo_core::store
