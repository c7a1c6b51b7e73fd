// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// How fast the user's team usually answers, as the companion application worked it out.
struct TeamReplies {
    std::uint32_t version = 0;
    std::uint32_t team_p75_days = 0;         // "teamP75Days"
    std::optional<date::year_month_day> on;  ///< the day the figure was computed

    bool operator==(const TeamReplies&) const = default;
};

/// Tickets the learning step never puts into the plan.
struct StandingIds {
    std::set<std::uint64_t> ids;

    bool operator==(const StandingIds&) const = default;
};

json::Result<TeamReplies> team_replies_from_json(std::string_view bytes);
json::Result<StandingIds> standing_ids_from_json(std::string_view bytes);

}  // namespace qo_core::records

namespace qo_core::store {

// Both files are only read here; the writers exist for the store's generic frame alone.
template <>
struct RecordCodec<records::TeamReplies> {
    /// A few reply times of the team.
    static constexpr std::uint64_t max_bytes = 1'000'000;
    static records::TeamReplies make_default() { return {}; }
    static json::Result<records::TeamReplies> parse(std::string_view b) {
        return records::team_replies_from_json(b);
    }
    static void write(json::Writer& w, const records::TeamReplies&) { w.null(); }
};

template <>
struct RecordCodec<records::StandingIds> {
    /// A list of ticket ids.
    static constexpr std::uint64_t max_bytes = 1'000'000;
    static records::StandingIds make_default() { return {}; }
    static json::Result<records::StandingIds> parse(std::string_view b) {
        return records::standing_ids_from_json(b);
    }
    static void write(json::Writer& w, const records::StandingIds&) { w.null(); }
};

}  // namespace qo_core::store
