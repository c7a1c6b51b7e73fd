// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qo_core/plan/signal_record.h"

namespace qo_core::notice_limit {

/// The lower daily number of "Your move" digests for a user who ignores them.
struct NoticeLimit {
    std::uint64_t per_day = 2;  // "perDay"
    std::uint64_t ignored = 0;  // "ignored"
    std::uint64_t total = 0;    // "total"
    std::uint64_t days = 14;    // "days"

    bool operator==(const NoticeLimit&) const = default;
};

/// The window the notice signals are counted in, in days before today.
inline constexpr int window_days = 14;

/// The limit while the "yourMove" notices of the last 14 days are damped; none otherwise.
std::optional<NoticeLimit> your_move_notice_limit(std::span<const records::Signal> signals,
                                                  date::year_month_day today);
/// `{"perDay":…,"ignored":…,"total":…,"days":…}`, or "null" for none.
std::string serialize_notice_limit(const std::optional<NoticeLimit>& limit);

}  // namespace qo_core::notice_limit
