// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/copy_chat.h"

#include <date/date.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include "qo_core/redmine/attachments.h"
#include "qo_core/text/journal_text.h"
#include "qo_core/text/sanitize.h"
#include "qo_core/text/ticket_lists.h"

namespace qo_tray_lib::copy_chat {

namespace {

using qo_core::records::Attachment;
using qo_core::records::Issue;
using qo_core::records::Journal;

// The views point to string literals, so they stay valid for the whole run. The tables below fill
// the fields by position, so a new or moved field must be changed in the same place in both.
struct Labels {
    std::string_view project, tracker, priority, assignee, nobody, author, due, description,
        no_description, history, commented, assignee_changed;
};

constexpr Labels k_english{"Project",
                           "Tracker",
                           "Priority",
                           "Assignee",
                           "nobody",
                           "Author",
                           "Due",
                           "Description",
                           "(no description)",
                           "History (oldest first, last 10)",
                           "commented",
                           "Assignee changed"};
constexpr Labels k_polish{"Projekt",      "Typ",
                          "Priorytet",    "Przypisane do",
                          "brak",         "Autor",
                          "Termin",       "Opis",
                          "(brak opisu)", "Historia (od najstarszych, ostatnie 10)",
                          "komentarz",    "Zmiana przypisania"};

const Labels& labels(bool polish) {
    return polish ? k_polish : k_english;
}

// A source text as it is, else the HTML with attachment links, as Markdown.
std::string markdown_text(const std::optional<std::string>& source,
                          const std::optional<std::string>& html,
                          const std::vector<Attachment>& attachments) {
    // A source that is present wins even if it is empty; the HTML is then not tried.
    if (source) return *source;
    if (!html) return {};
    return qo_core::sanitize::html_to_markdown(
        qo_core::attachments::attachment_refs_to_links(*html, attachments));
}

// Shifts the UTC time by the offset and drops the seconds: 23:40:30 with an offset of 3600 becomes
// 00:40 of the next day. A text that can't be parsed is returned as it came, so the entry still
// shows something.
std::string entry_time(const std::string& created_on, std::int64_t offset_seconds) {
    auto t = qo_core::ticket_lists::parse_timestamp(created_on);
    if (!t) return created_on;
    auto local =
        std::chrono::floor<std::chrono::minutes>(t->utc + std::chrono::seconds(offset_seconds));
    return date::format("%Y-%m-%d %H:%M", local);
}

// Puts "  > " before each line, which keeps the quote inside its list item. The text "a\r\n\nb"
// gives the three lines "  > a", "  > " and "  > b". Empty text adds nothing, and a final newline
// adds no extra line.
void append_quoted(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
        // A carriage return is dropped only as part of a line ending; one at the very end of the
        // text stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty())
            out += "  > \n";
        else
            out += fmt::format("  > {}\n", line);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
}

}  // namespace

// Pairs details and lines by index, so both must be in the same order; whatever the longer list
// has beyond the shorter one is left out. With hidden names, an assignee change loses its whole
// line to a fixed label, because the line could name people.
std::vector<std::string> history_line_text(const std::vector<qo_core::records::Detail>& details,
                                           const std::vector<std::string>& lines, bool hide_names,
                                           bool polish) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < details.size() && i < lines.size(); ++i) {
        const auto& d = details[i];
        if (hide_names && d.property == "attr" && d.name == "assigned_to_id") {
            out.emplace_back(labels(polish).assignee_changed);
        } else {
            out.push_back(lines[i]);
        }
    }
    return out;
}

// Builds the text from top to bottom: title and address, the facts, the description, then up to
// ten history entries. With hide_names, the assignee, the author and the names of those who wrote
// the entries are left out.
std::string copy_for_chat_text(const Issue& issue, const state::Lookups& lookups,
                               std::string_view base_url, std::int64_t offset_seconds,
                               bool hide_names, bool polish) {
    const Labels& l = labels(polish);
    // Trailing slashes go, so that adding "/issues/" can't produce a double slash.
    std::string_view base = base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    // A named list, so that the reference below has something to point to for the rest of the
    // function when the ticket carries no attachments.
    const std::vector<Attachment> no_attachments;
    const auto& attachments = issue.attachments ? *issue.attachments : no_attachments;

    std::string out =
        fmt::format("# #{} {}\n{}/issues/{}\n\n- {}: {} · {}: {} · Status: {} · {}: {}", issue.id,
                    issue.subject, base, issue.id, l.project, issue.project.name, l.tracker,
                    issue.tracker.name, issue.status.name, l.priority, issue.priority.name);
    if (!hide_names) {
        out += fmt::format("\n- {}: {} · {}: {}", l.assignee,
                           issue.assigned_to ? std::string_view(issue.assigned_to->name) : l.nobody,
                           l.author, issue.author.name);
    }
    if (issue.due_date) {
        // Continues the line with the people when there is one; with hidden names that line is
        // missing and the due date starts its own bullet.
        out += fmt::format("{}{}: {}", hide_names ? "\n- " : " · ", l.due, *issue.due_date);
    }
    std::string description =
        markdown_text(issue.description_source, issue.description, attachments);
    out += fmt::format("\n\n## {}\n{}\n", l.description,
                       description.empty() ? l.no_description : std::string_view(description));

    // Journals with neither changes nor text are dropped before the entries are counted, so they
    // don't use up places among the ten.
    std::vector<const Journal*> kept;
    for (const auto& j : issue.journals) {
        if (!j.details.empty() || qo_core::journal_text::journal_has_text(j)) kept.push_back(&j);
    }
    // Ids stand for age here: sorting puts the oldest first, and the cut below depends on that.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Journal* a, const Journal* b) { return a->id < b->id; });
    // Cuts from the front, so the newest remain: of 13 entries the first 3 go and the last 10
    // stay.
    if (kept.size() > 10) kept.erase(kept.begin(), kept.end() - 10);
    // Returns before the heading is written, so a ticket without history gets no empty section.
    if (kept.empty()) return out;

    const qo_core::journal_text::TextLookups text_lookups{lookups.statuses, lookups.priorities,
                                                          lookups.users, lookups.sprints,
                                                          lookups.priority_order};
    const auto lang =
        polish ? qo_core::journal_text::Language::Polish : qo_core::journal_text::Language::English;
    out += fmt::format("\n## {}\n", l.history);
    for (const Journal* j : kept) {
        std::vector<std::string> lines;
        // Only the text of each pair is needed. The lines must match the journal's details in
        // order, since history_line_text joins them by index.
        for (auto& [line, _] :
             qo_core::journal_text::chat_history_lines(*j, text_lookups, std::nullopt, lang)) {
            lines.push_back(line);
        }
        // An entry without details was kept for its text, so it gets the label for a comment.
        // Otherwise the changes are joined with "; ".
        std::string summary =
            j->details.empty()
                ? std::string(l.commented)
                : fmt::format(
                      "{}",
                      fmt::join(history_line_text(j->details, lines, hide_names, polish), "; "));
        out +=
            fmt::format("- {}{}: {}\n", entry_time(j->created_on.str(), offset_seconds),
                        hide_names ? std::string() : fmt::format(" · {}", j->user.name), summary);
        // An entry can have both changes and a comment; the comment then follows the summary as a
        // quote.
        if (qo_core::journal_text::journal_has_text(*j)) {
            append_quoted(out, markdown_text(j->source, j->notes, attachments));
        }
    }
    return out;
}

}  // namespace qo_tray_lib::copy_chat
