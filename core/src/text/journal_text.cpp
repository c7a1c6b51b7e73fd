// SPDX-License-Identifier: MIT
// One line per journal detail, in English and Polish.
#include "qo_core/text/journal_text.h"

#include <charconv>

#include "detail/unicode_text.h"
#include "qo_core/base/text_memo.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::journal_text {
namespace {

// Turns the raw property names and id strings of a ticket's journal into short lines in English or
// Polish. journal_detail_text does the central work: it branches on property and attribute name,
// resolves ids through the lookups handed in, and returns the line with the old and new values
// where it can name them. describe_journal_details runs it over a list, and chat_history_lines
// repackages that result. Two separate helpers follow, one telling whether a note has visible text
// and one choosing a Polish plural form. The memo in journal_has_text is the only state kept
// between calls.
bool pl(Language lang) {
    return lang == Language::Polish;
}

// An optional "+" and one or more decimal digits whose value fits in `T`.
template <class T>
std::optional<T> unsigned_text(std::string_view s) {
    // std::from_chars takes no leading plus, so it is cut here; a lone "+" then fails the empty
    // check below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // With only digits left, overflow is what can still fail: "4294967296" is refused for a 32-bit
    // `T` instead of being wrapped or clamped.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Fills both the finished line and its separate parts, so a caller can show either. English gives
// "Priority Low → High", Polish puts a colon after the label.
DetailChange labelled_change(std::string_view en, std::string_view pl_label, Language lang,
                             std::string from, std::string to) {
    DetailChange c;
    const std::string_view label = pl(lang) ? pl_label : en;
    const std::string_view gap = pl(lang) ? ": " : " ";
    constexpr std::string_view arrow = " \u2192 ";
    // Laid out once: the line is longer than a short text's room, and growing it piece by
    // piece would take it anew two or three times.
    c.text.reserve(label.size() + gap.size() + from.size() + arrow.size() + to.size());
    c.text.append(label).append(gap).append(from).append(arrow).append(to);
    c.field = std::string(label);
    // The values are moved only now, after the line above has copied them; moving them earlier
    // would leave the text without them.
    c.from = std::move(from);
    c.to = std::move(to);
    return c;
}

DetailChange plain(std::string_view en, std::string_view pl_text, Language lang) {
    return DetailChange{std::string(pl(lang) ? pl_text : en), std::nullopt, std::nullopt,
                        std::nullopt};
}

}  // namespace

std::string_view none_text(Language lang) {
    return pl(lang) ? "brak" : "none";
}

// A missing value, an empty string and malformed digits all come back as nullopt, so callers treat
// each of them as "no id".
std::optional<std::uint64_t> id_value(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return unsigned_text<std::uint64_t>(*value);
}

// An id absent from the map gives nullopt just like no id at all. journal_detail_text therefore
// shows its `none` text in both cases, whereas person_label and sprint_label fall back to the
// number.
std::optional<std::string> name_by_id(const std::optional<std::string>& value,
                                      const NameMap& names) {
    auto id = id_value(value);
    if (!id) return std::nullopt;
    auto it = names.find(*id);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

std::string person_label(const std::optional<std::string>& value, const TextLookups& lookups,
                         const std::optional<records::Me>& me, Language lang) {
    auto id = id_value(value);
    if (!id) return pl(lang) ? "nikt" : "nobody";
    // Tested before the user lookup, so the reader's own id reads "you" even when the map holds a
    // name for it.
    if (me && me->id == *id) return pl(lang) ? "Ty" : "you";
    if (auto it = lookups.users.find(*id); it != lookups.users.end()) return it->second;
    return std::string(pl(lang) ? "u\u017cytkownik #" : "user #") + std::to_string(*id);
}

// Takes no language because its fallback, such as "Sprint 42", is the same in both; only the text
// for a missing sprint comes from the caller.
std::string sprint_label(const std::optional<std::string>& value, const TextLookups& lookups,
                         std::string_view none) {
    auto id = id_value(value);
    if (!id) return std::string(none);
    if (auto it = lookups.sprints.find(*id); it != lookups.sprints.end()) return it->second;
    return "Sprint " + std::to_string(*id);
}

// Drops the year and any leading zeros: "2024-03-05" has hyphens at 4 and 7, giving month 3 and
// day 5, so "5 Mar". Text that does not split into such parts is returned unchanged, never as an
// empty string.
std::string short_date_label(std::string_view date, Language lang) {
    static constexpr std::string_view en[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr std::string_view pl_months[] = {"sty", "lut", "mar", "kwi",      "maj", "cze",
                                                     "lip", "sie", "wrz", "pa\u017a", "lis", "gru"};
    std::size_t first = date.find('-');
    if (first == std::string_view::npos) return std::string(date);
    std::size_t second = date.find('-', first + 1);
    if (second == std::string_view::npos) return std::string(date);
    // A third hyphen ends the day, so "2024-03-05-x" still reads as day 5. Other trailing text
    // stays in the day, fails the digit test and makes the whole input come back as it was.
    std::size_t third = date.find('-', second + 1);
    auto month = unsigned_text<std::uint64_t>(date.substr(first + 1, second - first - 1));
    auto day = unsigned_text<std::uint32_t>(date.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1));
    // The month range must hold before the next line, which uses month minus one as an index into
    // twelve names.
    if (!month || *month < 1 || *month > 12 || !day) return std::string(date);
    return std::to_string(*day) + " " + std::string((pl(lang) ? pl_months : en)[*month - 1]);
}

// Derives a readable label from the attribute's own name: "easy_story_points" loses its prefix,
// then its underscore becomes a space, giving "story points" before the first letter is raised.
std::string attribute_label(std::string_view name) {
    std::string_view rest = name;
    if (rest.size() > 4 && rest.starts_with("easy_")) rest.remove_prefix(5);
    if (rest.size() > 2 && rest.ends_with("_id")) rest.remove_suffix(3);
    if (rest.empty()) return {};
    std::string spaced(rest);
    for (char& c : spaced)
        if (c == '_') c = ' ';
    return detail::upper_first(spaced);
}

// The returned view points at string literals, so it stays valid after the call. For a name
// outside the table the caller falls back to attribute_label, even in Polish.
std::optional<std::string_view> polish_attribute_label(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"parent_id", "Zadanie nadrz\u0119dne"},
        {"tracker_id", "Typ"},
        {"project_id", "Projekt"},
        {"start_date", "Data rozpocz\u0119cia"},
        {"done_ratio", "Post\u0119p"},
        {"is_private", "Prywatno\u015b\u0107"},
        {"category_id", "Kategoria"},
        {"estimated_hours", "Szacowany czas"},
        {"fixed_version_id", "Wersja"},
    };
    for (auto [key, label] : table)
        if (key == name) return label;
    return std::nullopt;
}

// Custom fields, relations and attachments get a fixed line without values. Known attributes
// return early with their values, and whatever matches no branch drops to the generic line at the
// end. `none` stands in for missing values, except for people, where person_label has its own
// word.
DetailChange journal_detail_text(const records::Detail& detail, const TextLookups& lookups,
                                 const std::optional<records::Me>& me, Language lang,
                                 std::string_view none) {
    // Views, so that each comparison with a literal knows its length without counting it.
    const std::string_view prop = detail.property;
    const std::string_view name = detail.name;
    if (prop == "cf") return plain("Custom field changed", "Zmiana pola niestandardowego", lang);
    if (prop == "relation") return plain("Relation changed", "Zmiana powi\u0105za\u0144", lang);
    if (prop == "attachment") {
        // Only the new value decides between removed and added; the old one is not looked at.
        if (!detail.new_value)
            return plain("Attachment removed", "Usuni\u0119ty za\u0142\u0105cznik", lang);
        return plain("Attachment added", "Nowy za\u0142\u0105cznik", lang);
    }
    if (prop == "attr") {
        if (name == "subject") return plain("Subject changed", "Zmiana tematu", lang);
        if (name == "description") return plain("Description changed", "Zmiana opisu", lang);
        auto named = [&](const NameMap& map, const std::optional<std::string>& v) {
            return name_by_id(v, map).value_or(std::string(none));
        };
        if (name == "status_id")
            return labelled_change("Status", "Status", lang,
                                   named(lookups.statuses, detail.old_value),
                                   named(lookups.statuses, detail.new_value));
        if (name == "priority_id")
            return labelled_change("Priority", "Priorytet", lang,
                                   named(lookups.priorities, detail.old_value),
                                   named(lookups.priorities, detail.new_value));
        if (name == "assigned_to_id")
            return labelled_change("Assignee", "Przypisane do", lang,
                                   person_label(detail.old_value, lookups, me, lang),
                                   person_label(detail.new_value, lookups, me, lang));
        if (name == "due_date") {
            auto date = [&](const std::optional<std::string>& v) {
                // Just an absent value becomes `none`; a date that is present but unreadable is
                // shown as stored.
                return v ? short_date_label(*v, lang) : std::string(none);
            };
            return labelled_change("Due", "Termin", lang, date(detail.old_value),
                                   date(detail.new_value));
        }
        // Assembled by hand because labelled_change would put a space after the label in English,
        // while this line has a colon in both languages.
        if (name == "easy_sprint_id") {
            DetailChange c;
            c.from = sprint_label(detail.old_value, lookups, none);
            c.to = sprint_label(detail.new_value, lookups, none);
            c.text = "Sprint: " + *c.from + " \u2192 " + *c.to;
            c.field = "Sprint";
            return c;
        }
    }
    // Reached by attributes without a branch above and also by unknown properties, since the
    // property is not tested again here.
    if (pl(lang)) {
        auto label = polish_attribute_label(name);
        return DetailChange{"Zmiana: " + (label ? std::string(*label) : attribute_label(name)),
                            std::nullopt, std::nullopt, std::nullopt};
    }
    return DetailChange{attribute_label(name) + " changed", std::nullopt, std::nullopt,
                        std::nullopt};
}

// Gives one entry per detail in the same order, so an index into the result matches the index into
// `details`.
std::vector<DetailChange> describe_journal_details(const std::vector<records::Detail>& details,
                                                   const TextLookups& lookups,
                                                   const std::optional<records::Me>& me,
                                                   Language lang, std::string_view none) {
    std::vector<DetailChange> out;
    out.reserve(details.size());
    for (const auto& d : details) out.push_back(journal_detail_text(d, lookups, me, lang, none));
    return out;
}

std::vector<std::pair<std::string, std::string>> chat_history_lines(
    const records::Journal& journal, const TextLookups& lookups,
    const std::optional<records::Me>& me, Language lang) {
    std::vector<std::pair<std::string, std::string>> out;
    // Both halves of the pair carry the same line, so the text is copied twice rather than moved.
    for (auto& c : describe_journal_details(journal.details, lookups, me, lang, none_text(lang)))
        out.emplace_back(c.text, c.text);
    return out;
}

bool journal_has_text(const records::Journal& journal) {
    if (!journal.notes) return false;
    // Stripping parses the HTML, and a list's comments are asked about again and again. A
    // generation holds a mirrored list's comments (1,000 tickets of a dozen journals).
    static text_memo::TextMemo kept(16'384);
    // The memo keeps text, so the yes or no is stored as "1" or an empty string and turned back by
    // the test for empty. A note whose tags enclose nothing but spaces counts as having no text.
    return !kept.get(*journal.notes,
                     [](std::string_view notes) {
                         return detail::trim_white_space(sanitize::strip_all_markup(notes)).empty()
                                    ? ""
                                    : "1";
                     })
                .empty();
}

// Picks the noun form after a number: 1 takes `one`, 3 and 22 take `few`, while 0, 5, 12 and 21
// take `many`.
std::string_view polish_count_form(std::uint64_t n, std::string_view one, std::string_view few,
                                   std::string_view many) {
    if (n == 1) return one;
    std::uint64_t last = n % 10;
    std::uint64_t tens = n % 100;
    // The last two digits exclude the teens: 112 ends in 2 but has 12 here, so it takes `many`,
    // while 122 has 22 and takes `few`.
    if (last >= 2 && last <= 4 && (tens < 12 || tens > 14)) return few;
    return many;
}

}  // namespace qo_core::journal_text
