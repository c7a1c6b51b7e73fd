// SPDX-License-Identifier: MIT
#include "qo_core/notice/notice_limit.h"

#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/plan/signal_log.h"

namespace qo_core::notice_limit {

// Derives a daily limit for "yourMove" notices from how earlier ones were received, and writes
// that limit as JSON. The signals since the start of the window are tallied, and a limit results
// when the "yourMove" tally counts as damped; otherwise there is none, which is serialized as
// null.
std::optional<NoticeLimit> your_move_notice_limit(std::span<const records::Signal> signals,
                                                  date::year_month_day today) {
    const auto since = date::year_month_day{date::sys_days{today} - date::days{window_days}};
    const std::vector<records::Signal> list(signals.begin(), signals.end());
    for (const auto& tally : signals::tally_signals(list, records::Feature::Notice, since)) {
        if (tally.kind != "yourMove" || !signals::is_damped(tally)) continue;
        // With 10 signals of which 1 was accepted, a damped tally reports 9 ignored out of 10.
        return NoticeLimit{2, tally.total - tally.accepted, tally.total, window_days};
    }
    return std::nullopt;
}

std::string serialize_notice_limit(const std::optional<NoticeLimit>& limit) {
    if (!limit) return "null";
    json::Writer w(json::Layout::Compact);
    w.begin_object();
    w.key("perDay");
    w.u64(limit->per_day);
    w.key("ignored");
    w.u64(limit->ignored);
    w.key("total");
    w.u64(limit->total);
    w.key("days");
    w.u64(limit->days);
    w.end_object();
    return w.take();
}

}  // namespace qo_core::notice_limit
