// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/records/list_items.h"
#include "qo_core/records/reference.h"

namespace qo_tray_lib::ticket_lookup {

using qo_core::records::Named;

/// Form encoding of a query value: letters, digits and "*-._" stay, a space becomes "+",
/// every other byte "%XX" with upper-case digits.
std::string url_encode_query(std::string_view text);

/// What the search box asks for.
struct SearchQuery {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    std::uint64_t number = 0;  ///< `Number` only
    std::string text;          ///< `Text`: the trimmed query, its "#" kept
};
/// Trims the query, drops one leading "#" for the number test, and tells a ticket number
/// (an optional "+" and ASCII digits within 64 bits) from a title search.
SearchQuery read_search_query(std::string_view query);
/// "search.json?q={}&issues=1&titles_only=1&all_words=1&limit=10"
std::string title_search_path(std::string_view text);

/// The statuses a ticket can wait in: every status that is not closed, in the server's order.
std::vector<Named> open_statuses(const std::vector<qo_core::records::IssueStatus>& statuses);
/// The projects of the memberships, sorted stably by lower-cased name, each id once.
std::vector<Named> membership_projects(
    const std::vector<qo_core::records::ProjectMembership>& memberships);
/// [{id, name}, …]
std::string named_list_json(const std::vector<Named>& rows);

}  // namespace qo_tray_lib::ticket_lookup
