// SPDX-License-Identifier: MIT
// Small helpers over the server's records for the ticket lists and detail views.
#include "qo_core/text/ticket_lists.h"

#include <algorithm>

#include "detail/unicode_text.h"

namespace qo_core::ticket_lists {
namespace {

// Picks, sorts and filters records, writes results as JSON, and takes timestamps and paths apart;
// the functions share no state. subtask_row makes the rows that sorted_subtasks returns and
// write_subtasks writes, and latest_own_entry makes what write_last_own_entry writes.
// base_path_segments splits through collect_split_pieces and collect_split_by_text. digits serves
// parse_timestamp: it reads exactly n ASCII digits, so signs and spaces are refused, and fails
// instead of reading past the end; after a failure out may hold part of a number.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::uint64_t last_journal_id(const records::Issue& issue) {
    // The result is 0 for an issue without journals, and the order of the journals does not
    // matter.
    std::uint64_t best = 0;
    for (const auto& j : issue.journals) best = std::max(best, j.id);
    return best;
}

std::optional<time_text::OffsetTime> parse_timestamp(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // digits checks its own bounds, but the plain indexing does not, so the length test must come
    // before s[4]. It covers the fixed part up to the seconds.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d))
        return std::nullopt;
    date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                             date::day{static_cast<unsigned>(d)}};
    // Month and day are checked together, so 30 February is refused here.
    if (!ymd.ok()) return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, sec) || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        int kept = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits after the ninth are read but not kept, so the fraction is cut and not
            // rounded.
            if (kept < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
                ++kept;
            }
            ++pos;
        }
        if (pos == start) return std::nullopt;
        // Scales the fraction to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight
        // times and gives 500,000,000.
        for (; kept < 9; ++kept) nanos *= 10;
    }
    std::chrono::minutes offset{0};
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else {
        // Stays 0 when no offset follows, and the text is then refused: a time without a zone is
        // not accepted.
        int sign = 0;
        if (pos < s.size() && s[pos] == '+')
            sign = 1, ++pos;
        else if (pos < s.size() && s[pos] == '-')
            sign = -1, ++pos;
        else if (s.substr(pos, 3) == "\xE2\x88\x92")
            sign = -1, pos += 3;
        int oh = 0, om = 0;
        if (sign == 0 || !digits(s, pos, 2, oh) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
            !digits(s, pos + 3, 2, om) || om > 59 || oh > 23)
            return std::nullopt;
        pos += 5;
        // The sign covers hours and minutes alike: "-03:30" gives -210 minutes.
        offset = std::chrono::minutes{sign * (oh * 60 + om)};
    }
    if (pos != s.size()) return std::nullopt;
    // A leap second stays second 59 with one more second of fraction.
    if (sec == 60) {
        sec = 59;
        nanos += 1'000'000'000;
    }
    // With a second of 60 the extra second carries over in this sum: 23:59:60.5 lands on
    // 00:00:00.5 of the next day.
    auto local = date::sys_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} +
                 std::chrono::seconds{sec} + std::chrono::nanoseconds{nanos};
    // Subtracting the offset gives UTC: 10:20 at "+02:00" is stored as 08:20, with 120 minutes
    // kept beside it.
    return time_text::OffsetTime{local - offset, offset};
}

std::optional<LastOwnEntry> latest_own_entry(const std::vector<records::TimeEntry>& entries,
                                             std::uint64_t issue_id) {
    // Points into entries and is copied from before returning. The latest spent_on wins, then the
    // higher id: of two entries on the newest day with ids 7 and 9, 9 is taken, even if an older
    // day has id 12.
    const records::TimeEntry* best = nullptr;
    for (const auto& e : entries) {
        if (!e.issue || e.issue->id != issue_id) continue;
        if (!best || e.spent_on > best->spent_on ||
            (e.spent_on == best->spent_on && e.id >= best->id))
            best = &e;
    }
    if (!best) return std::nullopt;
    LastOwnEntry out{best->hours, best->spent_on, std::nullopt};
    // Comments of nothing but white space are treated as absent.
    if (best->comments && !detail::trim_white_space(*best->comments).empty())
        out.comments = best->comments;
    return out;
}

void write_last_own_entry(json::Writer& w, const LastOwnEntry& e) {
    w.begin_object();
    w.key("hours");
    w.f64(e.hours);
    w.key("spentOn");
    w.string(e.spent_on);
    w.key("comments");
    w.or_null(e.comments);
    w.end_object();
}

Subtask subtask_row(const records::Issue& issue, const StatusLookups& lookups) {
    std::uint64_t status = issue.status.id;
    // Without a set of closed statuses, this test leaves done false.
    bool done = lookups.closed_status_ids && lookups.closed_status_ids->count(status);
    // The first value present wins and the others are not tried. With an override of 5 and a
    // resolved_status_id of 3, status 3 does not count as resolved.
    std::optional<std::uint64_t> resolved = lookups.resolved_override ? lookups.resolved_override
                                            : lookups.resolved_status_id
                                                ? lookups.resolved_status_id
                                                : lookups.learned_resolved_status_id;
    // This can only turn done on; a closed status stays done whatever the resolved one is.
    if (resolved && *resolved == status) done = true;
    return Subtask{issue.id, issue.subject, issue.status.name, done, issue.assigned_to};
}

std::vector<Subtask> sorted_subtasks(std::vector<records::Issue> subtasks,
                                     const StatusLookups& lookups) {
    // The vector came by value, so the caller's order is untouched unless it was moved in. Equal
    // ids keep their order.
    std::stable_sort(subtasks.begin(), subtasks.end(),
                     [](const records::Issue& a, const records::Issue& b) { return a.id < b.id; });
    std::vector<Subtask> rows;
    rows.reserve(subtasks.size());
    for (const auto& s : subtasks) rows.push_back(subtask_row(s, lookups));
    return rows;
}

void write_subtasks(json::Writer& w, const std::vector<Subtask>& rows) {
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object();
        w.key("id");
        w.u64(r.id);
        w.key("subject");
        w.string(r.subject);
        w.key("status");
        w.string(r.status);
        w.key("done");
        w.boolean(r.done);
        w.key("assignee");
        w.or_null(r.assignee, [&](const auto& assignee) {
            w.begin_object();
            w.key("id");
            w.u64(assignee.id);
            w.key("name");
            w.string(assignee.name);
            w.end_object();
        });
        w.end_object();
    }
    w.end_array();
}

std::vector<records::Issue> collect_up_for_grabs(std::vector<records::Issue> issues,
                                                 const CurrentSprints& current_sprints) {
    auto keep = [&](const records::Issue& i) {
        // The sprint must be known to be present before the lookup below reads its id.
        if (i.assigned_to || !i.easy_sprint) return false;
        auto it = current_sprints.find(i.project.id);
        // The sprint has to be current in the issue's own project; being current in another one is
        // not enough.
        return it != current_sprints.end() && it->second.count(i.easy_sprint->id) > 0;
    };
    issues.erase(std::remove_if(issues.begin(), issues.end(),
                                [&](const records::Issue& i) { return !keep(i); }),
                 issues.end());
    return issues;
}

std::vector<std::string> collect_split_by_text(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator would match at pos every time without moving on, and the loop would never
    // end.
    if (separator.empty()) {
        out.emplace_back(text);
        return out;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = text.find(separator, pos);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(pos, at - pos));
        pos = at + separator.size();
    }
    // The rest is added even when empty, so n separators give n + 1 pieces: "a,,b" gives "a", ""
    // and "b", and an empty text gives one empty piece.
    out.emplace_back(text.substr(pos));
    return out;
}

std::vector<std::string> collect_split_pieces(std::string_view text, char separator) {
    // The view covers the local parameter, which lives until the call returns; the pieces are
    // strings of their own.
    return collect_split_by_text(text, std::string_view(&separator, 1));
}

std::vector<std::string> base_path_segments(std::string_view path) {
    static constexpr std::string_view stops[] = {
        "my", "login", "issues", "search", "projects", "time_entries", "easy_timesheets"};
    std::vector<std::string> out;
    for (auto& piece : collect_split_pieces(path, '/')) {
        // Stops at the first segment that equals a page name in full, so "/redmine/issues/12"
        // gives "" and "redmine". The empty piece from the leading slash is kept.
        if (std::find(std::begin(stops), std::end(stops), piece) != std::end(stops)) break;
        out.push_back(std::move(piece));
    }
    return out;
}

}  // namespace qo_core::ticket_lists
