// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"

namespace qo_core::mention {

/// Replaces every qualifying "@login" of a note by the server's mention markup. Nothing is
/// marked inside tags or inside `a`, `pre` and `code` elements.
std::string mark_mentions(std::string_view text, const std::vector<std::string>& logins);

/// The text unchanged when `keep` is set, else `mark_mentions`.
std::string mark_mentions_unless(std::string_view text, const std::vector<std::string>& logins,
                                 bool keep);

/// True when the text mentions the login: "@login" in any letter case, standing as a word.
bool mentions_login(std::string_view text, std::string_view login);
/// `mentions_login` for a text and a login both lower-cased already; the login is not empty.
bool mentions_lowered_login(std::string_view lowered_text, std::string_view lowered_login);

/// A non-empty word of letters, digits, "-", "." and "_".
bool is_login_text(std::string_view word);

/// True when the text after a login closes the word: nothing, a final full stop, or a
/// character (after one dot) that is no letter or digit, "-" or "_".
bool ends_login_word(std::string_view rest);

/// The part before the first "@", trimmed and lower-cased (a mail address's local part).
std::string mention_key(std::string_view text);

/// Of `logins` that are login text, that `rest` starts with and after which the word ends, the
/// longest; among equally long ones the last.
std::optional<std::string> longest_login_match(std::string_view rest,
                                               const std::vector<std::string>& logins,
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
std::vector<std::uint64_t> collect_mentioned_person_ids(std::string_view text,
                                                        const PersonMap& people,
                                                        std::uint64_t me_id,
                                                        std::uint64_t author_id);

/// Appends the id unless the list already holds it.
void push_unique_id(std::vector<std::uint64_t>& ids, std::uint64_t id);

/// Adds the earlier assignee of an "assigned_to_id" change (its old value read as an unsigned
/// decimal number) to the list.
void note_previous_assignees(std::vector<std::uint64_t>& ids, const records::Detail& detail);

/// The people of a ticket without repeats: author, assignee, then from the journals by
/// descending id the earlier assignees, the commenters and every writer.
std::vector<std::uint64_t> people_ids_of_ticket(const records::Issue& issue);

/// At most five people of the ticket whose login nobody knows yet (not the user, not in the
/// logins map, not without login, not in the people list).
std::vector<std::uint64_t> ticket_people_options(const records::Issue& issue, std::uint64_t me_id,
                                                 const std::vector<records::Me>& people,
                                                 const PersonMap& logins,
                                                 const std::set<std::uint64_t>& without_login);

/// Where `named_people_next` looks up names and logins.
struct PeopleSources {
    const records::Issue& issue;
    const std::vector<records::Me>& people;
    const std::vector<records::Named>& members;
    const PersonMap& logins;
};

/// The next person of `ids` from `next` on that has a name and an acceptable login; `next` is
/// left after it. None at the end of the ids.
std::optional<records::Me> named_people_next(const std::vector<std::uint64_t>& ids,
                                             std::size_t& next, const PeopleSources& sources);
/// Every person `named_people_next` yields for the ids, in their order.
std::vector<records::Me> collect_people_by_ids(const std::vector<std::uint64_t>& ids,
                                               const PeopleSources& sources);

/// The ticket's people, the people list and the project's members (the user left out) with
/// their names and logins; the login is empty where none is known.
std::vector<records::Me> ticket_people_named(const records::Issue& issue, std::uint64_t me_id,
                                             const std::vector<records::Me>& people,
                                             const std::vector<records::Named>& members,
                                             const PersonMap& logins);

/// Ticket HTML cleaned with the sanitiser's stock allow-list.
std::string clean_html_default(std::string_view html);

}  // namespace qo_core::mention
