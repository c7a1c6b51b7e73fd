// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/base/time_text.h"
#include "qo_core/json/time_values.h"
#include "qo_tray_lib/state/store_data.h"

namespace qo_tray_lib::ticket_helpers {

using qo_core::records::Date;
using qo_core::time_text::OffsetTime;

/// A ticket on which the user's own last word waits for somebody else's answer.
struct ReplyWait {
    std::uint64_t issue_id = 0;
    std::string since;       ///< RFC 3339 in UTC, whole seconds, "Z"
    std::uint32_t days = 0;  ///< working days since then
    bool operator==(const ReplyWait&) const = default;
};

/// A sprint about to end, with the user's open tickets in it.
struct EndingSprint {
    std::uint64_t id = 0;
    std::string name;
    Date ends;  ///< the last working day on or before the sprint's due date
    std::vector<std::uint64_t> issue_ids;
    bool operator==(const EndingSprint&) const = default;
};

/// When the user last had the word on the ticket: their latest journal with text, or the
/// ticket's creation when they wrote it and never commented. None when somebody else wrote a
/// later journal, or when the time does not read. The notes read through `texts` when the caller
/// has the ticket's readings at hand, else through `data`'s journal texts.
std::optional<OffsetTime> last_own_word_at(const state::IssueRecord& record, std::uint64_t user,
                                           const state::StoreData& data,
                                           const state::TicketTexts* texts = nullptr);

/// The waiting row of an open ticket whose user has waited at least `threshold` working days
/// for an answer; none while the closed statuses are unknown.
std::optional<ReplyWait> waiting_row(const state::IssueRecord& record, const state::StoreData& data,
                                     std::chrono::system_clock::time_point now,
                                     const date::time_zone* zone, std::uint32_t threshold,
                                     const state::TicketTexts* texts = nullptr);

/// The nearest sprint: the earliest `ends`, then the smaller id; equal ones keep the first.
std::optional<EndingSprint> min_by_two_keys(std::vector<EndingSprint> groups);

}  // namespace qo_tray_lib::ticket_helpers
