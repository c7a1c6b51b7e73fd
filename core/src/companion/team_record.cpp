// SPDX-License-Identifier: MIT
#include "qo_core/companion/team_record.h"

#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

namespace {

// "on" may be left out of the object; the array form always has all three elements.
constexpr std::string_view replies_keys[] = {"version", "teamP75Days", "on"};
constexpr std::string_view standing_keys[] = {"ids"};

}  // namespace

// The callback's index follows the order of replies_keys, so the cases below and that array must
// change together.
json::Result<TeamReplies> team_replies_from_json(std::string_view bytes) {
    return json::parse_whole<TeamReplies>(bytes, [](json::Reader& r, TeamReplies& t) {
        return json::read_struct(
            r, json::StructInfo{"TeamReplies", replies_keys, 0b011, 0b100, false},
            [&](std::size_t i) -> json::Status {
                switch (i) {
                    case 0:
                        return json::read_u32(r, t.version);
                    case 1:
                        return json::read_u32(r, t.team_p75_days);
                    // Index 2, the day, is the only one left for this branch. It is read as an
                    // optional date, and team_reply_days falls back to its default when it is
                    // empty.
                    default:
                        return json::read_optional(r, t.on, time_text::read_date);
                }
            });
    });
}

json::Result<StandingIds> standing_ids_from_json(std::string_view bytes) {
    return json::parse_whole<StandingIds>(bytes, [](json::Reader& r, StandingIds& s) {
        // With a single key in standing_keys, the callback has no need to look at its index.
        return json::read_struct(r, json::StructInfo{"StandingIds", standing_keys, 0, 0, false},
                                 [&](std::size_t) -> json::Status {
                                     // The numbers are read into a vector first and become a set
                                     // only after the whole list has read well, so a failed read
                                     // leaves `s.ids` untouched.
                                     std::vector<std::uint64_t> ids;
                                     QO_TRY(json::read_list(r, ids, json::read_u64));
                                     // Duplicates collapse and the order of the file is lost: 7,
                                     // 3, 7 becomes 3, 7.
                                     s.ids = std::set<std::uint64_t>(ids.begin(), ids.end());
                                     return {};
                                 });
    });
}

}  // namespace qo_core::records
