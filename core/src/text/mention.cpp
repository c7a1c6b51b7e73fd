// SPDX-License-Identifier: MIT
#include "qo_core/text/mention.h"

#include "detail/unicode_text.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::mention {

using detail::decode_utf8;
using detail::decode_utf8_before;
using detail::is_letter_or_digit;

namespace {

// Finds "@login" words, either to wrap them in marked-up spans or to tell which people a text
// mentions. mark_mentions walks HTML once and matches logins with their exact case, leaving tags,
// links and code alone. The mentions_login family instead searches lower-cased text and knows
// nothing of HTML. Both rely on ends_login_word to decide where a login stops, so a change there
// affects marking and detection alike.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The dot is left out although logins may contain it, because it may also end a sentence;
// ends_login_word settles which it is.
bool is_word_char(char32_t cp) {
    return is_letter_or_digit(cp) || cp == '-' || cp == '_';
}

// A login that can be marked at `rest`: login text, a prefix of `rest`, and the word ends after it.
bool fits(std::string_view rest, std::string_view login) {
    // The prefix test must run before substr, which throws when the login is longer than `rest`.
    // The first test keeps quotes and angle brackets out, which lets mark_mentions write the login
    // into an attribute unescaped.
    return is_login_text(login) && rest.starts_with(login) &&
           ends_login_word(rest.substr(login.size()));
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

bool is_login_text(std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t i = 0; i < word.size();) {
        auto d = decode_utf8(word, i);
        if (!(is_letter_or_digit(d.cp) || d.cp == '-' || d.cp == '.' || d.cp == '_')) return false;
        i += d.len;
    }
    return true;
}

// One dot is looked past: after "anna", the rest ". Hi" ends the word, but ".k" does not, since
// the login could be "anna.k".
bool ends_login_word(std::string_view rest) {
    if (rest.empty()) return true;
    auto c = decode_utf8(rest, 0);
    if (c.cp == '.') {
        if (rest.size() == 1) return true;
        c = decode_utf8(rest, 1);
    }
    return !is_word_char(c.cp);
}

// Without an "@" the whole text is used, as find then gives npos and substr takes everything. "
// Anna@host" becomes "anna".
std::string mention_key(std::string_view text) {
    auto at = text.find('@');
    return detail::to_lower(detail::trim_white_space(text.substr(0, at)));
}

std::optional<std::string> longest_login_match(std::string_view rest,
                                               const std::vector<std::string>& logins,
                                               std::size_t from) {
    const std::string* best = nullptr;
    for (std::size_t i = from; i < logins.size(); ++i) {
        if (!fits(rest, logins[i])) continue;
        // For "jan." both "jan" and "jan." can fit, and the longer wins. Two fitting logins of
        // equal size are the same text, being prefixes of the same `rest`, so the tie does not
        // matter.
        if (best == nullptr || logins[i].size() >= best->size()) best = &logins[i];
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::string_view tag_name_at(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_ascii_alnum(text[n])) ++n;
    return text.substr(0, n);
}

std::string mark_mentions(std::string_view text, const std::vector<std::string>& logins) {
    std::string out;
    out.reserve(text.size());
    // The code point before the current one. A letter, digit or another "@" there means the "@"
    // belongs to something like an address and is not marked.
    std::optional<char32_t> prev;
    bool in_tag = false;
    // Counts open links, pre and code elements together without matching names, so code inside pre
    // needs both end tags before marking resumes.
    int skip = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto d = decode_utf8(text, i);
        if (d.cp == '<') {
            std::string_view after = text.substr(i + 1);
            bool closing = after.starts_with('/');
            std::string name = lower_ascii(tag_name_at(closing ? after.substr(1) : after));
            if (name == "a" || name == "pre" || name == "code") {
                if (closing) {
                    // A stray end tag must not take the count below zero, or the test for zero
                    // would fail and later mentions would go unmarked.
                    if (skip > 0) --skip;
                } else {
                    ++skip;
                }
            }
            in_tag = true;
        } else if (d.cp == '>') {
            in_tag = false;
        } else if (d.cp == '@' && !in_tag && skip == 0 &&
                   (!prev || !(is_letter_or_digit(*prev) || *prev == '-' || *prev == '.' ||
                               *prev == '_' || *prev == '@'))) {
            std::string_view rest = text.substr(i + 1);
            // Looks for the first login that fits; the index is then the starting point for the
            // longest match, which is therefore sure to find one.
            std::size_t first = 0;
            while (first < logins.size() && !fits(rest, logins[first])) ++first;
            if (first < logins.size()) {
                std::string login = *longest_login_match(rest, logins, first);
                out += "<span class=\"mention\" data-mention=\"@";
                out += login;
                out += "\">@";
                out += login;
                out += "</span>";
                // Set to the login's last character, not the span's bracket, so in "@anna@anna"
                // the second "@" still counts as following a letter.
                prev = decode_utf8_before(login, login.size()).cp;
                i += 1 + login.size();
                continue;
            }
        }
        // Copies the source bytes instead of re-encoding the code point, so malformed UTF-8 passes
        // through unchanged.
        out.append(text.substr(i, d.len));
        prev = d.cp;
        i += d.len;
    }
    return out;
}

std::string mark_mentions_unless(std::string_view text, const std::vector<std::string>& logins,
                                 bool keep) {
    if (keep) return std::string(text);
    return mark_mentions(text, logins);
}

bool mentions_login(std::string_view text, std::string_view login) {
    // An empty login would be a prefix of whatever follows an "@".
    if (login.empty()) return false;
    return mentions_lowered_login(detail::to_lower(text), detail::to_lower(login));
}

// Both arguments must already be lower-cased. Keeping this apart lets a caller with many logins
// lower the text once.
bool mentions_lowered_login(std::string_view lowered, std::string_view lowered_login) {
    // Every "@" followed by the login, left to right.
    for (std::size_t pos = lowered.find('@'); pos != std::string_view::npos;
         pos = lowered.find('@', pos + 1)) {
        if (!lowered.substr(pos + 1).starts_with(lowered_login)) continue;
        std::string_view rest = lowered.substr(pos + 1 + lowered_login.size());
        if (pos > 0) {
            // Unlike in mark_mentions, a preceding "@" does not rule the match out, so "@@anna"
            // counts as a mention here.
            char32_t before = decode_utf8_before(lowered, pos).cp;
            if (is_letter_or_digit(before) || before == '-' || before == '_' || before == '.')
                continue;
        }
        if (ends_login_word(rest)) return true;
    }
    return false;
}

std::vector<std::string> collect_mentioned_names(std::string_view text, const PersonMap& people,
                                                 std::uint64_t me_id) {
    std::vector<std::string> out;
    for (const auto& [id, login] : people) {
        if (id != me_id && mentions_login(text, login)) out.push_back(login);
    }
    return out;
}

std::vector<std::uint64_t> collect_mentioned_person_ids(std::string_view text,
                                                        const PersonMap& people,
                                                        std::uint64_t me_id,
                                                        std::uint64_t author_id) {
    std::vector<std::uint64_t> out;
    for (const auto& [id, login] : people) {
        if (id != me_id && id != author_id && mentions_login(text, login)) out.push_back(id);
    }
    return out;
}

std::string clean_html_default(std::string_view html) {
    static const sanitize::Config stock = sanitize::stock_config();
    return sanitize::clean_html(html, stock);
}

}  // namespace qo_core::mention
