// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo_core::mention {

/// Replaces every qualifying "@login" of a note by the server's mention markup. Nothing is
/// marked inside tags or inside `a`, `pre` and `code` elements.
std::string mark_mentions(std::string_view text, const std::vector<std::string>& logins);

/// The text unchanged when `keep` is set, else `mark_mentions`.
std::string mark_mentions_unless(std::string_view text, const std::vector<std::string>& logins, bool keep);

/// True when the text mentions the login: "@login" in any letter case, standing as a word.
bool mentions_login(std::string_view text, std::string_view login);

/// A non-empty word of letters, digits, "-", "." and "_".
bool is_login_text(std::string_view word);

/// True when the text after a login closes the word: nothing, a final full stop, or a
/// character (after one dot) that is no letter or digit, "-" or "_".
bool ends_login_word(std::string_view rest);

/// The part before the first "@", trimmed and lower-cased (a mail address's local part).
std::string mention_key(std::string_view text);

/// Of `logins` that are login text, that `rest` starts with and after which the word ends, the
/// longest; among equally long ones the last.
std::optional<std::string> longest_login_match(std::string_view rest, const std::vector<std::string>& logins,
                                               std::size_t from = 0);

/// The run of ASCII letters and digits at the start of the text.
std::string_view tag_name_at(std::string_view text);

/// Known logins by user id, walked in ascending id order.
using PersonMap = std::map<std::uint64_t, std::string>;

/// The logins of the person map that the text mentions, other than the user's own.
std::vector<std::string> collect_mentioned_names(std::string_view text, const PersonMap& people,
                                                 std::uint64_t me_id);

/// The ids (ascending) of the people the text mentions, other than the user and the journal's
/// author.
std::vector<std::uint64_t> collect_mentioned_person_ids(std::string_view text, const PersonMap& people,
                                                        std::uint64_t me_id, std::uint64_t author_id);

/// Ticket HTML cleaned with the sanitiser's stock allow-list.
std::string clean_html_default(std::string_view html);

}  // namespace qo_core::mention
