// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qo_core/json/time_values.h"
#include "qo_tray_lib/state/issue_record.h"

namespace qo_tray_lib::state {

/// Two ids as one key: (project, status) or (project, tracker).
using IdPair = std::pair<std::uint64_t, std::uint64_t>;

struct IdPairHash {
    std::size_t operator()(const IdPair& p) const noexcept {
        return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
};

/// (id, count) pairs, count descending, then id ascending.
using Counts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

/// What the finished and ongoing stays of tickets in one status of one project show.
struct StayStats {
    Counts next_statuses;                                  ///< where the finished stays went
    Counts movers;                                         ///< who ended them
    std::vector<std::uint32_t> durations;                  ///< working days of each, ascending
    std::vector<qo_core::records::LocalDateTime> ongoing;  ///< when current stays began
    std::map<std::uint64_t, Counts> handoffs;  ///< next status → new assignees of hand-offs
    std::uint64_t samples = 0;                 ///< finished stays
    std::uint64_t assignees = 0;               ///< distinct assignees of finished stays

    bool operator==(const StayStats&) const = default;
};

/// The figures derived from the journals of the mirrored tickets; never stored.
struct IssueIndex {
    std::unordered_map<IdPair, StayStats, IdPairHash> stays;
    std::unordered_map<IdPair, Counts, IdPairHash> first_assignees;
    std::unordered_map<std::uint64_t, std::string> project_names;
};

/// Working days d with from < d ≤ to.
using WorkingDayCount =
    std::function<std::uint32_t(qo_core::records::Date from, qo_core::records::Date to)>;
/// The installed calendar's count: Monday to Friday without its days off.
std::uint32_t working_days_between(qo_core::records::Date from, qo_core::records::Date to);

/// One pass over the tickets in id order and their journals in id order.
IssueIndex build_issue_index(const std::map<std::uint64_t, IssueRecord>& issues,
                             const date::time_zone* zone,
                             const WorkingDayCount& working_days = working_days_between);

/// The working days after which the share of tickets still in a status falls to `q` or below
/// (finished stays as events, ongoing ones as censored); none when it never does.
std::optional<std::uint32_t> stay_quantile(const std::vector<std::uint32_t>& durations,
                                           const std::vector<std::uint32_t>& ongoing_ages,
                                           double q);

}  // namespace qo_tray_lib::state
