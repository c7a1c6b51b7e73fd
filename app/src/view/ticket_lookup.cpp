// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/ticket_lookup.h"

#include <fmt/format.h>

#include "qo_core/base/unicode.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_tray_lib::ticket_lookup {

namespace {

// Reads a typed search as a ticket number or as title text, and prepares what such a lookup sends
// and returns. read_search_query decides the kind; text then goes through title_search_path, which
// escapes it for the query string. The other functions reduce statuses and memberships to id and
// name rows, which named_list_json writes out.
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> ticket_number(std::string_view core) {
    if (core.starts_with('+')) core.remove_prefix(1);
    if (core.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : core) {
        if (!ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value never wraps: after 1844674407370955161 a digit 5
        // still fits, while a 6 gives no number and the input is searched as text.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::string url_encode_query(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // A plain char can be negative and would then index outside k_hex. Bytes are escaped one
        // by one, so "é" in UTF-8 becomes %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ascii_digit(ch) || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(k_hex[c >> 4]);
            out.push_back(k_hex[c & 0xF]);
        }
    }
    return out;
}

// "#12", "# 12" and "+12" all give the number 12, and "#" alone gives the default query. Text
// keeps its "#", since the mark is dropped only for the number test: "#abc" is searched as "#abc".
SearchQuery read_search_query(std::string_view query) {
    const std::string_view trimmed = qo_core::unicode::trim_white_space(query);
    std::string_view core = trimmed;
    if (core.starts_with('#')) core = qo_core::unicode::trim_white_space(core.substr(1));
    if (core.empty()) return {};
    if (auto n = ticket_number(core)) return {SearchQuery::Kind::Number, *n, {}};
    return {SearchQuery::Kind::Text, 0, std::string(trimmed)};
}

std::string title_search_path(std::string_view text) {
    return fmt::format(qo_core::endpoints::search, url_encode_query(text));
}

std::vector<Named> open_statuses(const std::vector<qo_core::records::IssueStatus>& statuses) {
    std::vector<Named> out;
    for (const auto& s : statuses) {
        if (!s.is_closed) out.push_back({s.id, s.name});
    }
    return out;
}

std::vector<Named> membership_projects(
    const std::vector<qo_core::records::ProjectMembership>& memberships) {
    std::vector<Named> out;
    for (const auto& m : memberships) out.push_back(m.project);
    // The same order and the same once-per-id rule as a project's member list.
    qo_core::qo_client::sort_members(out);
    return out;
}

std::string named_list_json(const std::vector<Named>& rows) {
    qo_core::json::Writer w;
    qo_core::records::write_named_list(w, rows);
    return w.take();
}

}  // namespace qo_tray_lib::ticket_lookup
