// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/issue_index.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"

namespace qo_tray_lib::state {

using qo_core::records::Date;
using qo_core::records::Detail;
using qo_core::records::Journal;
using qo_core::records::LocalDateTime;
using qo_core::time_text::OffsetTime;

namespace {

// Turns ticket journals into statistics: how long tickets stay in a status, by project and status,
// and who gets them first, by project and tracker. build_issue_index replays each ticket's
// journals in id order, closes a stay at each change of status and keeps the start of the last
// stay as ongoing. A second pass condenses the stays of each key into sorted durations and ranked
// counts. stay_quantile estimates from such durations, and from the ages of ongoing stays, when a
// given share of tickets has moved on.
struct Stay {
    std::optional<std::uint64_t> assignee;
    bool handed_off = false;
    std::optional<std::uint64_t> new_assignee;
    std::uint64_t next_status = 0;
    std::uint64_t mover = 0;
    std::uint32_t days = 0;
};

// Accepts digits with at most one leading plus, which from_chars itself would refuse: "+12" gives
// 12. Empty text, "+", "-1" and numbers beyond 64 bits give no id.
std::optional<std::uint64_t> as_id(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::string_view s = *value;
    if (s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The pointer leads into the journal's own details and is valid only as long as they are.
const Detail* first_detail(const Journal& j, std::string_view name) {
    for (const auto& d : j.details) {
        if (d.property == "attr" && d.name == name) return &d;
    }
    return nullptr;
}

// Largest count first. The map supplies ascending ids and the sort is stable, so ties stay in id
// order: 3→2, 5→4, 9→2 becomes 5, 3, 9.
Counts ordered(const std::map<std::uint64_t, std::uint64_t>& counts) {
    Counts out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

LocalDateTime local_of(const OffsetTime& t, const date::time_zone* zone) {
    return zone->to_local(t.utc);
}

Date local_date(const OffsetTime& t, const date::time_zone* zone) {
    return Date(date::floor<date::days>(local_of(t, zone)));
}

}  // namespace

std::uint32_t working_days_between(Date from, Date to) {
    const auto n = qo_core::calendar::count_working_days(from, to);
    // A count below zero becomes 0, as the cast would make it a huge number of days.
    return n > 0 ? static_cast<std::uint32_t>(n) : 0u;
}

IssueIndex build_issue_index(const std::map<std::uint64_t, IssueRecord>& issues,
                             const date::time_zone* zone, const WorkingDayCount& working_days) {
    if (zone == nullptr) zone = date::locate_zone("UTC");
    IssueIndex index;
    std::unordered_map<IdPair, std::vector<Stay>, IdPairHash> stays;
    std::unordered_map<IdPair, std::vector<LocalDateTime>, IdPairHash> ongoing;
    std::unordered_map<IdPair, std::map<std::uint64_t, std::uint64_t>, IdPairHash> firsts;

    for (const auto& [id, record] : issues) {
        const auto& issue = record.issue;
        const std::uint64_t project = issue.project.id;
        // Issues come in id order, so the name given by the project's lowest ticket id is kept.
        index.project_names.try_emplace(project, issue.project.name);

        std::vector<const Journal*> journals;
        journals.reserve(issue.journals.size());
        for (const auto& j : issue.journals) journals.push_back(&j);
        // Sorts pointers, which leaves the issue untouched and copies no journal. The replay below
        // relies on this order.
        std::stable_sort(journals.begin(), journals.end(),
                         [](const Journal* a, const Journal* b) { return a->id < b->id; });

        // The first assignee: who had the ticket before the first change of assignee.
        std::optional<std::uint64_t> first;
        const Journal* first_assign = nullptr;
        for (const Journal* j : journals) {
            if (first_detail(*j, "assigned_to_id")) {
                first_assign = j;
                break;
            }
        }
        if (first_assign) {
            // The old value of the first change tells who had the ticket before it; an empty one
            // means nobody did. Without any change, the present assignee has had it from the
            // start.
            first = as_id(first_detail(*first_assign, "assigned_to_id")->old_value);
        } else if (issue.assigned_to) {
            first = issue.assigned_to->id;
        }
        std::optional<std::uint64_t> counted = first;
        // A ticket that started without an assignee is counted for the first person it was given
        // to later.
        if (!counted) {
            for (const Journal* j : journals) {
                if (const Detail* d = first_detail(*j, "assigned_to_id")) {
                    if (auto v = as_id(d->new_value)) {
                        counted = v;
                        break;
                    }
                }
            }
        }
        if (counted) ++firsts[{project, issue.tracker.id}][*counted];

        // The present status is the starting one unless a journal changes it; then the old value
        // of the first such change is taken.
        std::uint64_t status = issue.status.id;
        for (const Journal* j : journals) {
            if (const Detail* d = first_detail(*j, "status_id")) {
                if (auto v = as_id(d->old_value)) status = *v;
                break;
            }
        }

        std::optional<std::uint64_t> assignee = first;
        auto start = qo_core::time_text::parse_rfc3339(issue.created_on.str());
        for (const Journal* j : journals) {
            const Detail* a = first_detail(*j, "assigned_to_id");
            const std::optional<std::uint64_t> new_assignee =
                a ? as_id(a->new_value) : std::nullopt;
            if (const Detail* s = first_detail(*j, "status_id")) {
                auto next = as_id(s->new_value);
                // A change to the status the ticket already has does not split the stay.
                if (next && *next != status) {
                    auto end = qo_core::time_text::parse_rfc3339(j->created_on.str());
                    // A time that does not parse records no stay, but the replay still moves on to
                    // the next status.
                    if (start && end) {
                        Stay stay;
                        stay.assignee = assignee;
                        stay.new_assignee = new_assignee;
                        // Needs a new assignee in the same journal as the status change: from 4 to
                        // 7 or from nobody to 7 is a handoff, from 4 to nobody or to 4 again is
                        // not.
                        stay.handed_off = new_assignee && (!assignee || *assignee != *new_assignee);
                        stay.next_status = *next;
                        stay.mover = j->user.id;
                        stay.days = working_days(local_date(*start, zone), local_date(*end, zone));
                        stays[{project, status}].push_back(stay);
                    }
                    start = end;
                    status = *next;
                }
            }
            // Comes after the stay is recorded, so the stay names who held the ticket during it
            // and not who received it.
            if (a) assignee = new_assignee;
        }
        // The last stay has no end, so its start is kept and the age can be worked out later.
        if (start) ongoing[{project, status}].push_back(local_of(*start, zone));
    }

    for (auto& [key, list] : stays) {
        StayStats s;
        std::map<std::uint64_t, std::uint64_t> next;
        std::map<std::uint64_t, std::uint64_t> movers;
        std::map<std::uint64_t, std::map<std::uint64_t, std::uint64_t>> handoffs;
        std::set<std::uint64_t> assignees;
        for (const auto& stay : list) {
            s.durations.push_back(stay.days);
            ++next[stay.next_status];
            ++movers[stay.mover];
            if (stay.handed_off) ++handoffs[stay.next_status][*stay.new_assignee];
            if (stay.assignee) assignees.insert(*stay.assignee);
        }
        // stay_quantile groups equal neighbours and needs ascending durations.
        std::sort(s.durations.begin(), s.durations.end());
        s.next_statuses = ordered(next);
        s.movers = ordered(movers);
        for (const auto& [status, counts] : handoffs) s.handoffs[status] = ordered(counts);
        s.samples = list.size();
        s.assignees = assignees.size();
        // Ongoing stays are attached only to keys with at least one finished stay.
        if (auto it = ongoing.find(key); it != ongoing.end()) s.ongoing = std::move(it->second);
        index.stays.emplace(key, std::move(s));
    }
    for (auto& [key, counts] : firsts) index.first_assignees.emplace(key, ordered(counts));
    return index;
}

// A Kaplan-Meier estimate: the first duration at which the share still staying falls to q. Both
// lists must be ascending. With durations 1, 2, 2, 5, one ongoing age of 3 and q 0.5, day 1 leaves
// 1 - 1/5 = 0.8 and day 2 leaves 0.8 × (1 - 2/4) = 0.4, so the answer is 2.
std::optional<std::uint32_t> stay_quantile(const std::vector<std::uint32_t>& durations,
                                           const std::vector<std::uint32_t>& ongoing_ages,
                                           double q) {
    if (durations.empty()) return std::nullopt;
    double survival = 1.0;
    for (std::size_t i = 0; i < durations.size();) {
        const std::uint32_t e = durations[i];
        std::size_t j = i;
        while (j < durations.size() && durations[j] == e) ++j;
        const double d = static_cast<double>(j - i);
        // Ongoing stays at least as old as e were still there on that day and count as staying;
        // younger ones say nothing about it.
        const auto later_ongoing = static_cast<double>(
            ongoing_ages.end() - std::lower_bound(ongoing_ages.begin(), ongoing_ages.end(), e));
        const double n = static_cast<double>(durations.size() - i) + later_ongoing;
        survival *= 1.0 - d / n;
        // The small margin lets a share that equals q apart from rounding count as reached.
        if (survival <= q + 1e-9) return e;
        i = j;
    }
    // Too many stays are still open: duration 1 with three ongoing ages of 9 leaves 0.75, which
    // never reaches 0.5.
    return std::nullopt;
}

}  // namespace qo_tray_lib::state
