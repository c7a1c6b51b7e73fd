// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"

namespace qo_core::journal_text {

/// The user's interface language for ticket texts.
enum class Language { English, Polish };

using NameMap = std::map<std::uint64_t, std::string>;

/// The server lookups the ticket texts read: names by id and the priority order (a later
/// position is a higher priority). Borrowed from the tray state for one call.
struct TextLookups {
    const NameMap& statuses;
    const NameMap& priorities;
    const NameMap& users;
    const NameMap& sprints;
    const std::vector<std::uint64_t>& priority_order;
};

/// One detail of a journal described in one line; `field`, `from` and `to` only for labelled
/// value changes (status, priority, assignee, due date, sprint).
struct DetailChange {
    std::string text;
    std::optional<std::string> field;
    std::optional<std::string> from;
    std::optional<std::string> to;

    bool operator==(const DetailChange&) const = default;
};

/// "none" or "brak".
std::string_view none_text(Language lang);

/// A value that is an optional "+" and decimal digits fitting in 64 bits.
std::optional<std::uint64_t> id_value(const std::optional<std::string>& value);

DetailChange journal_detail_text(const records::Detail& detail, const TextLookups& lookups,
                                 const std::optional<records::Me>& me, Language lang,
                                 std::string_view none);
std::vector<DetailChange> describe_journal_details(const std::vector<records::Detail>& details,
                                                   const TextLookups& lookups,
                                                   const std::optional<records::Me>& me,
                                                   Language lang, std::string_view none);
/// For each detail, a pair of texts that are both its line.
std::vector<std::pair<std::string, std::string>> chat_history_lines(
    const records::Journal& journal, const TextLookups& lookups,
    const std::optional<records::Me>& me, Language lang);
/// Whether the notes still hold a character once all markup is removed and white space trimmed.
bool journal_has_text(const records::Journal& journal);

/// "fixed_version_id" gives "Fixed version", "easy_story_points" "Story points".
std::string attribute_label(std::string_view name);
std::optional<std::string_view> polish_attribute_label(std::string_view name);
/// "nobody", "you", the user's name or "user #42", in the language.
std::string person_label(const std::optional<std::string>& value, const TextLookups& lookups,
                         const std::optional<records::Me>& me, Language lang);
std::optional<std::string> name_by_id(const std::optional<std::string>& value,
                                      const NameMap& names);
std::string sprint_label(const std::optional<std::string>& value, const TextLookups& lookups,
                         std::string_view none);
/// "2025-03-05" gives "5 Mar" / "5 mar"; a text that is no such date stays as it is.
std::string short_date_label(std::string_view date, Language lang);

/// The three Polish count forms: 1 the first; last digit 2 to 4, except 12 to 14, the second;
/// every other count the third.
std::string_view polish_count_form(std::uint64_t n, std::string_view one, std::string_view few,
                                   std::string_view many);

}  // namespace qo_core::journal_text
