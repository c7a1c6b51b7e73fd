// SPDX-License-Identifier: MIT
// The change summary of a ticket card: what other people changed since the user last looked.
#include "qo_core/text/change_summary.h"

#include <algorithm>
#include <charconv>

namespace qo_core::change_summary {
namespace {

using journal_text::id_value;

// Turns an issue's journals into an Unread: a line for each changed detail, a line counting the
// comments, and a short summary with an optional tip. change_summary keeps the unseen journals of
// other users, puts them in id order and walks them from oldest to newest, so that later finds
// replace earlier ones. notable_change picks out the details that matter to this user, and such a
// detail takes over the summary and marks the result as high. write_unread then writes the result
// as JSON.
bool pl(Language lang) {
    return lang == Language::Polish;
}

std::optional<std::uint32_t> u32_text(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // from_chars alone would stop quietly at the first other character. With one leading plus
    // allowed, "+07" gives 7, while "", "+", "-1" and anything above 4294967295 give nothing.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct Notable {
    std::string short_text;
    std::string long_text;
};

std::optional<Notable> notable_change(const records::Detail& d, const records::Me& me,
                                      bool involved, const TextLookups& lookups, Language lang) {
    if (d.property != "attr") return std::nullopt;
    // Tested before `involved`, which looks at the present assignee: a user who has just lost the
    // ticket may no longer count as involved, yet has to hear of it.
    if (d.name == "assigned_to_id") {
        auto old_id = id_value(d.old_value);
        if (!old_id || *old_id != me.id) return std::nullopt;
        auto new_id = id_value(d.new_value);
        // Only a move away from the user counts. A missing new id goes on as "unassigned", and an
        // id absent from the lookup is shown by number, as in "user #42".
        if (new_id && *new_id == *old_id) return std::nullopt;
        std::string who;
        if (!new_id) {
            who = pl(lang) ? "bez przypisania" : "unassigned";
        } else if (auto it = lookups.users.find(*new_id); it != lookups.users.end()) {
            who = it->second;
        } else {
            who = std::string(pl(lang) ? "u\u017cytkownik #" : "user #") + std::to_string(*new_id);
        }
        return Notable{(pl(lang) ? "przekazane: " : "handed off: ") + who,
                       (pl(lang) ? "przekazane: Ty \u2192 " : "handed off: you \u2192 ") + who};
    }
    if (!involved) return std::nullopt;
    if (d.name == "priority_id") {
        auto old_id = id_value(d.old_value);
        auto new_id = id_value(d.new_value);
        if (!old_id || !new_id) return std::nullopt;
        const auto& order = lookups.priority_order;
        auto old_at = std::find(order.begin(), order.end(), *old_id);
        auto new_at = std::find(order.begin(), order.end(), *new_id);
        // A raise is a move to a later place in priority_order. With the order 3, 4, 5, a change
        // from 4 to 5 passes, while 5 to 4, 4 to 4 or an id not in the list gives nothing.
        if (old_at == order.end() || new_at == order.end() || new_at <= old_at) return std::nullopt;
        auto [s, l] = priority_raise_texts(d.old_value, d.new_value, lookups, lang);
        return Notable{std::move(s), std::move(l)};
    }
    if (d.name == "due_date") {
        // The dates are compared as text, which agrees with the calendar for zero-padded
        // year-month-day: "2024-05-09" sorts before "2024-05-12". A date set for the first time or
        // cleared has one side missing and is not a move.
        if (!d.old_value || !d.new_value || !(*d.new_value < *d.old_value)) return std::nullopt;
        std::string from = due_date_label(*d.old_value, lang);
        std::string to = due_date_label(*d.new_value, lang);
        if (pl(lang))
            return Notable{"termin wcze\u015bniej: " + to,
                           "termin przyspieszony z " + from + " na " + to};
        return Notable{"due earlier: " + to, "due moved up from " + from + " to " + to};
    }
    return std::nullopt;
}

}  // namespace

// The result points into `journals`, so that vector must outlive it and must not be changed
// meanwhile. The order of the input is kept.
std::vector<const records::Journal*> collect_unseen_journals_of_others(
    const std::vector<records::Journal>& journals, std::uint64_t last_seen, const records::Me& me) {
    std::vector<const records::Journal*> out;
    out.reserve(journals.size());
    for (const auto& j : journals)
        if (j.id > last_seen && j.user.id != me.id) out.push_back(&j);
    return out;
}

// Returns the short text first and the long one second. An id that gives no name is shown with the
// language's "none" text.
std::pair<std::string, std::string> priority_raise_texts(const std::optional<std::string>& old_id,
                                                         const std::optional<std::string>& new_id,
                                                         const TextLookups& lookups,
                                                         Language lang) {
    std::string none(journal_text::none_text(lang));
    std::string from = journal_text::name_by_id(old_id, lookups.priorities).value_or(none);
    std::string to = journal_text::name_by_id(new_id, lookups.priorities).value_or(none);
    if (pl(lang))
        return {"wy\u017cszy priorytet: " + to, "priorytet podniesiony z " + from + " na " + to};
    return {"higher priority: " + to, "priority raised from " + from + " to " + to};
}

std::string due_date_label(std::string_view date, Language lang) {
    if (!pl(lang)) return journal_text::short_date_label(date, lang);
    std::size_t first = date.find('-');
    std::size_t second = first == std::string_view::npos ? first : date.find('-', first + 1);
    if (second != std::string_view::npos) {
        std::size_t third = date.find('-', second + 1);
        // For "2024-05-09" the dashes are at 4 and 7, so the month is "05" and the day "09". Going
        // through numbers drops the zeros and gives "9.5". A third dash ends the day, and a part
        // that is not a number falls through to the common label.
        auto month = u32_text(date.substr(first + 1, second - first - 1));
        auto day = u32_text(date.substr(second + 1, third == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : third - second - 1));
        if (month && day) return std::to_string(*day) + "." + std::to_string(*month);
    }
    return journal_text::short_date_label(date, lang);
}

std::optional<Unread> change_summary(const records::Issue& issue, const records::Me& me,
                                     std::uint64_t last_seen_journal_id, const TextLookups& lookups,
                                     Language lang, const HasText& has_text) {
    auto unseen = collect_unseen_journals_of_others(issue.journals, last_seen_journal_id, me);
    const auto by_id = [](const records::Journal* a, const records::Journal* b) {
        return a->id < b->id;
    };
    // Sorted only when needed, and stably, so journals with equal ids keep their order. The loop
    // below relies on this order to find the latest change and comment.
    if (!std::is_sorted(unseen.begin(), unseen.end(), by_id))
        std::stable_sort(unseen.begin(), unseen.end(), by_id);
    bool involved =
        issue.author.id == me.id || (issue.assigned_to && issue.assigned_to->id == me.id);
    const std::string_view none = journal_text::none_text(lang);

    Unread out;
    // A line for each detail, and one for the comments.
    std::size_t lines = 1;
    for (const records::Journal* j : unseen) lines += j->details.size();
    out.lines.reserve(lines);
    // The details' texts take the user as an optional: made once, not once a journal.
    const std::optional<records::Me> viewer = me;
    std::optional<Notable> notable;
    std::uint64_t comments = 0;
    const records::Journal* last_comment = nullptr;
    const records::Journal* last_content = nullptr;
    for (const records::Journal* j : unseen) {
        // Searched from the back, so the last notable detail of a journal wins. A later journal
        // replaces the find, but one without a notable detail leaves it standing.
        for (auto it = j->details.rbegin(); it != j->details.rend(); ++it) {
            if (auto n = notable_change(*it, me, involved, lookups, lang)) {
                notable = std::move(n);
                break;
            }
        }
        for (const auto& d : j->details) {
            auto c = journal_text::journal_detail_text(d, lookups, viewer, lang, none);
            out.lines.push_back(UnreadLine{std::move(c.text), j->user.name, j->created_on,
                                           std::move(c.field), std::move(c.from), std::move(c.to)});
        }
        bool comment = has_text(*j);
        if (comment) {
            ++comments;
            last_comment = j;
        }
        // A journal with neither a comment nor details shows nothing, so it must not supply the
        // actor and time.
        if (comment || !j->details.empty()) last_content = j;
    }
    if (!last_content) return std::nullopt;

    // Taken before the comment-count line is added, which would otherwise pass for a detail line.
    bool has_detail_lines = !out.lines.empty();
    if (comments > 0) {
        std::string word =
            pl(lang) ? std::string(journal_text::polish_count_form(
                           comments, "nowy komentarz", "nowe komentarze", "nowych komentarzy"))
                     : std::string(comments == 1 ? "new comment" : "new comments");
        out.lines.push_back(UnreadLine{std::to_string(comments) + " " + word,
                                       last_comment->user.name, last_comment->created_on,
                                       std::nullopt, std::nullopt, std::nullopt});
    }
    // These come from the newest journal with content, which may be a later one than the journal
    // behind `notable`.
    out.actor = last_content->user.name;
    out.at = last_content->created_on;
    if (notable) {
        out.summary = std::move(notable->short_text);
        out.tip = std::move(notable->long_text);
        out.high = true;
    } else if (has_detail_lines) {
        // The last detail line: the one before the comment-count line, when there is one.
        out.summary = out.lines[out.lines.size() - (comments > 0 ? 2 : 1)].text;
    } else {
        // Reached only when there are comments and no details: without either, last_content would
        // be null and the function would have returned.
        std::string word = pl(lang) ? std::string(journal_text::polish_count_form(
                                          comments, "komentarz", "komentarze", "komentarzy"))
                                    : std::string(comments == 1 ? "comment" : "comments");
        out.summary = std::to_string(comments) + " " + word;
    }
    return out;
}

void write_unread(json::Writer& w, const Unread& u) {
    StampText::Room room;
    w.begin_object();
    w.key("lines");
    w.begin_array();
    for (const auto& line : u.lines) {
        w.begin_object();
        w.key("text");
        w.string(line.text);
        w.key("actor");
        w.string(line.actor);
        w.key("at");
        w.string(line.at.view(room));
        // A key is left out when its value is absent, so the comment-count line has none of field,
        // from and to. The tip differs: its key is always written.
        if (line.field) {
            w.key("field");
            w.string(*line.field);
        }
        if (line.from) {
            w.key("from");
            w.string(*line.from);
        }
        if (line.to) {
            w.key("to");
            w.string(*line.to);
        }
        w.end_object();
    }
    w.end_array();
    w.key("summary");
    w.string(u.summary);
    w.key("actor");
    w.string(u.actor);
    w.key("at");
    w.string(u.at.view(room));
    w.key("high");
    w.boolean(u.high);
    w.key("tip");
    w.or_null(u.tip);
    w.end_object();
}

}  // namespace qo_core::change_summary
