// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/plan_day.h"

#include <fmt/format.h>

#include <algorithm>

#include "qo_core/calendar/calendar.h"
#include "qo_core/companion/promises.h"
#include "qo_core/companion/team.h"
#include "qo_core/plan/briefing.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/remind/reminder_store.h"
#include "qo_core/text/ticket_lists.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::plan {

namespace cal = qo_core::calendar;
using qo_core::records::HabitKind;
using qo_core::records::Issue;
using qo_core::records::PlanReason;
using qo_core::time_text::parse_rfc3339;

namespace {

// Goes through a day count so that month and year borders work out: 1 January becomes 31 December
// of the year before.
Date yesterday_of(Date d) {
    return Date{date::sys_days{d} - date::days{1}};
}

// Gives the zero-based index of the first match, or nothing when the id isn't listed. Callers
// compare these indexes, and a higher one ranks as a higher priority.
std::optional<std::uint64_t> position_of(const std::vector<std::uint64_t>& order,
                                         std::uint64_t id) {
    auto it = std::find(order.begin(), order.end(), id);
    if (it == order.end()) return std::nullopt;
    return static_cast<std::uint64_t>(it - order.begin());
}

// Absent text and text that doesn't parse both give nothing, so callers can't tell the two apart.
std::optional<SysNanos> read_instant(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = parse_rfc3339(*text);
    if (!t) return std::nullopt;
    return t->utc;
}

// False also when the closed statuses aren't known yet, so a false result doesn't prove that the
// ticket is open. learn_tickets checks for that case separately.
bool in_closed(const state::Lookups& lookups, std::uint64_t status) {
    return lookups.closed_status_ids && lookups.closed_status_ids->contains(status);
}

/// The first working day before the date.
Date previous_working_day(Date d) {
    return cal::working_day_on_or_before(yesterday_of(d));
}

qo_core::store_catalogue::StoreAccess shared(const app::AppState& state) {
    return {state.shared_dir};
}

}  // namespace

Date Clock::today() const {
    return day_of(now.utc);
}

// The zone decides the day: 23:30 UTC already belongs to the next day in a zone two hours ahead.
// Day comparisons in this code go through here rather than cutting the UTC time.
Date Clock::day_of(SysNanos t) const {
    return qo_core::learn::local_day(t, zone);
}

// Turns local midnight into a UTC instant by subtracting the offset: at two hours ahead, midnight
// is 22:00 UTC on the previous day. The zone pointer is dereferenced here, so it must not be null.
SysNanos Clock::midnight(Date d) const {
    const date::local_days local{d};
    const auto info = zone->get_info(local);
    // A midnight that a clock change skips starts at the change itself.
    if (info.result == date::local_info::nonexistent) return SysNanos{info.first.end};
    // For a midnight that occurs twice, the first offset picks the earlier of the two instants.
    return SysNanos{std::chrono::sys_seconds{local.time_since_epoch() - info.first.offset}};
}

// The clock keeps the zone as a plain pointer, so the zone has to outlive it. Passing one clock
// through a whole plan keeps "now" and "today" the same in each step.
Clock clock_at(std::chrono::system_clock::time_point now, const date::time_zone* zone) {
    return Clock{qo_core::time_text::in_zone(
                     std::chrono::time_point_cast<std::chrono::nanoseconds>(now), zone),
                 zone};
}

// Without a known user the row stays at its defaults, since both the assignee check and the
// needs-you check depend on who is asking.
RowView plan_row_view(const state::IssueRecord& record, const state::StoreData& data) {
    RowView row;
    if (!data.me) return row;
    const auto& issue = record.issue;
    row.assignee_is_me = issue.assigned_to && issue.assigned_to->id == data.me->id;
    row.due_date = issue.due_date;
    // An acceptance covers the journals up to the stored id. With 40 accepted and 40 the last
    // journal, the ticket no longer asks for attention; once journal 41 arrives it can do so
    // again. Zero means nothing was accepted.
    const bool accepted =
        record.accepted_journal_id != 0 &&
        record.accepted_journal_id >= qo_core::ticket_lists::last_journal_id(issue);
    if (!accepted) {
        const needs_you::Context ctx{*data.me, data.settings.roles, data,
                                     data.lookups.unsaved_names};
        if (auto reason = needs_you::needs_you_reasons(record, ctx)) row.needs_you_at = reason->at;
    }
    return row;
}

// Counts the resolved status as done as well as the closed ones. When neither the closed set nor a
// resolved status is known, no status counts as done.
bool is_done_status(const state::Lookups& lookups, std::uint64_t status_id) {
    if (lookups.closed_status_ids && lookups.closed_status_ids->contains(status_id)) return true;
    auto resolved = needs_you::resolved_status(lookups);
    return resolved && *resolved == status_id;
}

// Scans all journals instead of trusting their order. Entries whose time doesn't parse are passed
// over, and a user without a readable entry gives nothing.
std::optional<SysNanos> last_own_journal_time(const Issue& issue, std::uint64_t user_id) {
    std::optional<SysNanos> latest;
    for (const auto& j : issue.journals) {
        if (j.user.id != user_id) continue;
        auto t = parse_rfc3339(j.created_on.str());
        if (t && (!latest || t->utc > *latest)) latest = t->utc;
    }
    return latest;
}

// Returns a pointer into the given vector, valid only while that vector is unchanged, or null
// without a match. On equal times the entry later in the list wins.
const HabitEntry* latest_habit_of_kind(const std::vector<HabitEntry>& habits, HabitKind kind,
                                       std::uint64_t issue_id) {
    const HabitEntry* latest = nullptr;
    for (const auto& h : habits) {
        if (h.kind != kind || h.issue_id != issue_id) continue;
        if (!latest || h.at.utc >= latest->at.utc) latest = &h;
    }
    return latest;
}

std::vector<Date> backward_days(Date date, std::size_t count) {
    return cal::list_working_days_before(yesterday_of(date), count);
}

// Gathers the facts per ticket that plan_row later ranks. Each ticket in the store yields a
// candidate, even a closed one; deciding which become rows is left to plan_row. Reminders aren't
// known here and are added by plan_draft.
std::vector<PlanCandidate> plan_candidates(const state::StoreData& data,
                                           const std::vector<HabitEntry>& habits,
                                           const Clock& clock) {
    std::vector<PlanCandidate> out;
    if (!data.me) return out;
    const auto& me = *data.me;
    const auto& lookups = data.lookups;
    const Date today = clock.today();
    const auto last_ten = backward_days(today);
    const Date previous = previous_working_day(today);
    const auto default_position =
        lookups.default_priority_id
            ? position_of(lookups.priority_order, *lookups.default_priority_id)
            : std::nullopt;
    out.reserve(data.issues.size());
    for (const auto& [id, record] : data.issues) {
        const Issue& issue = record.issue;
        const RowView row = plan_row_view(record, data);
        PlanCandidate c;
        c.issue_id = id;
        c.needs_you = read_instant(row.needs_you_at);
        const bool mine = issue.assigned_to && issue.assigned_to->id == me.id;
        const bool done = is_done_status(lookups, issue.status.id);
        // A ticket that is the user's own and already done carries no due date, so its deadline
        // can't bring it back into the plan.
        if (row.assignee_is_me && row.due_date && !(mine && done))
            c.due = qo_core::time_text::parse_date(*row.due_date);
        // A priority missing from the order gets position 0, the lowest, so it never ranks above a
        // listed one.
        c.priority_position = position_of(lookups.priority_order, issue.priority.id).value_or(0);
        c.default_position = default_position;
        // A closed ticket still goes out with its needs-you time, but without carry-over, earlier
        // picks or a promise.
        if (in_closed(lookups, issue.status.id)) {
            out.push_back(std::move(c));
            continue;
        }
        if (!(mine && done)) {
            const auto last_own = last_own_journal_time(issue, me.id);
            // The user's own latest journal entry resets the carry-over: habits from before or at
            // that moment no longer count, because the ticket has been worked on since. Without
            // such an entry, all of them count.
            const auto after_last_own = [&](const HabitEntry& h) {
                return !last_own || h.at.utc > *last_own;
            };
            std::vector<Date> noted;
            for (const auto& h : habits) {
                if (h.issue_id != id ||
                    (h.kind != HabitKind::Skipped && h.kind != HabitKind::Picked))
                    continue;
                if (!after_last_own(h)) continue;
                const Date d = clock.day_of(h.at.utc);
                if (std::find(last_ten.begin(), last_ten.end(), d) != last_ten.end())
                    noted.push_back(d);
            }
            // Sorting first is needed both for unique, which only drops neighbours, and for
            // reading the earliest day from the front. Picked on Monday, then skipped on Monday
            // and Tuesday gives two carried days, counted from Monday.
            std::sort(noted.begin(), noted.end());
            noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
            c.carried = static_cast<std::uint32_t>(noted.size());
            if (!noted.empty()) c.carried_from = noted.front();

            // A skip at or after the pick cancels it, so only a pick from the previous working day
            // that is newer than the last skip makes the ticket carried over.
            const HabitEntry* skipped = latest_habit_of_kind(habits, HabitKind::Skipped, id);
            c.picked_previous_working_day =
                std::any_of(habits.begin(), habits.end(), [&](const HabitEntry& h) {
                    return h.kind == HabitKind::Picked && h.issue_id == id &&
                           clock.day_of(h.at.utc) == previous && after_last_own(h) &&
                           (!skipped || h.at.utc > skipped->at.utc);
                });
        }
        c.promise = qo_core::promises::find_promise(
            issue, me.id, clock.zone, [](Date d) { return cal::next_working_day(d); });
        out.push_back(std::move(c));
    }
    return out;
}

// Collects what the learning step needs to know about one ticket. Facts that can't be determined
// stay unset instead of getting a guessed value.
qo_core::learn::TicketFacts ticket_facts(const Issue& issue, const state::Lookups& lookups,
                                         const std::vector<HabitEntry>& habits,
                                         const qo_core::learn::HoursTable& hours,
                                         const Clock& clock) {
    using qo_core::learn::PriorityRelation;
    qo_core::learn::TicketFacts f;
    const Date today = clock.today();
    f.priority_position = position_of(lookups.priority_order, issue.priority.id);
    const auto default_position =
        lookups.default_priority_id
            ? position_of(lookups.priority_order, *lookups.default_priority_id)
            : std::nullopt;
    // Both positions must be known, otherwise the relation keeps its default. Equal positions
    // count as default or below.
    if (default_position && f.priority_position) {
        f.priority_relation = *f.priority_position > *default_position
                                  ? PriorityRelation::AboveDefault
                                  : PriorityRelation::DefaultOrBelow;
    }

    // Journal details hold the new value as text, so the id is compared as text. Among the entries
    // that set the current status, the one with the highest id wins, which covers a ticket that
    // left the status and came back.
    const std::string status_text = std::to_string(issue.status.id);
    const qo_core::records::Journal* entered = nullptr;
    for (const auto& j : issue.journals) {
        const bool sets = std::any_of(j.details.begin(), j.details.end(), [&](const auto& d) {
            return d.property == "attr" && d.name == "status_id" && d.new_value == status_text;
        });
        if (sets && (!entered || j.id >= entered->id)) entered = &j;
    }
    // A ticket with no recorded change into its current status is taken to have had it since
    // creation.
    if (auto t = parse_rfc3339((entered ? entered->created_on : issue.created_on).str()))
        f.status_since = t->utc;
    if (f.status_since) {
        // The floor at zero matters because the result is unsigned: a negative count would turn
        // into a huge number of days.
        f.days_in_status = static_cast<std::uint32_t>(std::max<std::int64_t>(
            0, cal::count_working_days(clock.day_of(*f.status_since), today)));
    }

    // Sums the hours from the start of the window up to and including today. A day with zero hours
    // can't become the last logged day: 2 hours on Monday and 0 on Tuesday leaves Monday as that
    // day, with 2 as its hours.
    if (auto logged = hours.find(issue.id); logged != hours.end()) {
        const auto back = backward_days(today, 3);
        const Date start = back.empty() ? today : back.back();
        for (const auto& [day, h] : logged->second) {
            const Date d{day};
            if (d < start || d > today) continue;
            f.recent_hours += h;
            if (h > 0 && (!f.last_hours_day || d > *f.last_hours_day)) {
                f.last_hours_day = d;
                f.last_hours = h;
            }
        }
    }

    const Date previous = previous_working_day(today);
    // Opening counts as touching here, while plan_candidates accepts only a pick for its
    // carried-over flag.
    const bool touched = std::any_of(habits.begin(), habits.end(), [&](const HabitEntry& h) {
        return h.issue_id == issue.id &&
               (h.kind == HabitKind::Opened || h.kind == HabitKind::Picked) &&
               clock.day_of(h.at.utc) == previous;
    });
    if (touched) f.touched_previous_working_day = previous;
    return f;
}

// Unlike plan_candidates, takes only open tickets assigned to the user. The facts it fills in
// compare days through the same clock, so both sides of a draft share one "today".
std::vector<qo_core::learn::LearnTicket> learn_tickets(const state::StoreData& data,
                                                       const std::vector<HabitEntry>& habits,
                                                       const qo_core::learn::HoursTable& hours,
                                                       const Clock& clock) {
    std::vector<qo_core::learn::LearnTicket> out;
    if (!data.me) return out;
    const auto& lookups = data.lookups;
    for (const auto& [id, record] : data.issues) {
        const Issue& issue = record.issue;
        if (!issue.assigned_to || issue.assigned_to->id != data.me->id) continue;
        // When the closed statuses are unknown, no ticket qualifies, since an open one couldn't be
        // told from a closed one.
        if (!lookups.closed_status_ids || in_closed(lookups, issue.status.id) ||
            is_done_status(lookups, issue.status.id)) {
            continue;
        }
        // Leaves out a ticket whose newest journal has been accepted, until a later journal
        // arrives. This is the same rule as in plan_row_view.
        if (record.accepted_journal_id != 0 &&
            qo_core::ticket_lists::last_journal_id(issue) <= record.accepted_journal_id) {
            continue;
        }
        qo_core::learn::LearnTicket t;
        t.issue_id = id;
        t.project_id = issue.project.id;
        t.project_name = issue.project.name;
        t.tracker_id = issue.tracker.id;
        t.tracker_name = issue.tracker.name;
        t.status_id = issue.status.id;
        t.status_name = issue.status.name;
        auto named = lookups.statuses.find(issue.status.id);
        t.status_display_name = named != lookups.statuses.end() ? named->second : issue.status.name;
        t.priority_name = issue.priority.name;
        t.facts = ticket_facts(issue, lookups, habits, hours, clock);
        out.push_back(std::move(t));
    }
    return out;
}

// Picks one reason for a candidate, the first that applies in the chain below, and derives its
// tier. It also updates the waiting list and the reminder count behind the context, even when it
// returns a row for another reason, so call it once per candidate and plan.
std::optional<RankedRow> plan_row(const PlanCandidate& c, RowContext& ctx) {
    const auto& now = ctx.clock.now.utc;
    const bool reminder_due = c.reminder && *c.reminder <= now;
    // A promise becomes active on its day and drops out once six working days are counted since
    // then, so an old one doesn't stay in the plan for good.
    const bool promise_active = c.promise && c.promise->on <= ctx.today &&
                                cal::count_working_days(c.promise->on, ctx.today) < 6;
    const bool due_soon = c.due && *c.due <= ctx.soon;
    // The number of steps above the default priority. Without a default, or below it, this stays 0
    // and the tier is not raised.
    std::uint64_t levels = 0;
    if (c.default_position && c.priority_position >= *c.default_position)
        levels = c.priority_position - *c.default_position;

    std::optional<std::uint32_t> waited;
    if (c.needs_you) {
        waited = static_cast<std::uint32_t>(std::max<std::int64_t>(
            0, cal::count_working_days(ctx.clock.day_of(*c.needs_you), ctx.today)));
        ctx.waiting.push_back({*c.needs_you, c.issue_id, *waited});
    }
    if (reminder_due) ++ctx.due_reminders;

    RankedRow row;
    auto& e = row.entry;
    e.issue_id = c.issue_id;
    unsigned base = 0;
    // The order of the branches sets which reason is shown. A wait that has reached the threshold
    // comes before a reminder or promise, while a shorter wait comes after both.
    if (waited && *waited >= ctx.threshold) {
        e.kind = PlanReason::Wait;
        base = 1;
        e.days = *waited;
        e.stalled = true;
        row.reference = c.needs_you;
    } else if (reminder_due) {
        e.kind = PlanReason::Reminder;
        base = 2;
        row.reference = c.reminder;
    } else if (promise_active) {
        e.kind = PlanReason::Promised;
        base = 2;
        row.reference = ctx.clock.midnight(c.promise->on);
        e.promise = c.promise;
    } else if (waited) {
        e.kind = PlanReason::Wait;
        base = 3;
        e.days = *waited;
        row.reference = c.needs_you;
    } else if (c.picked_previous_working_day) {
        // This reason has no reference time, so within the same tier and priority it sorts ahead
        // of rows that have one.
        e.kind = PlanReason::Carried;
        base = 3;
    } else if (due_soon) {
        e.kind = PlanReason::Due;
        base = 4;
        row.reference = ctx.clock.midnight(*c.due);
    } else {
        return std::nullopt;
    }
    // A deadline today or earlier lifts the row to the top base whatever reason was chosen above;
    // the shown reason stays as it is.
    if (due_soon && *c.due <= ctx.today) base = 1;
    // Each priority step above the default raises the row by one tier, but not past 1: base 4 with
    // one step gives tier 3, base 2 with three steps gives 1. The comparison comes first because
    // the subtraction is unsigned and would wrap.
    e.tier =
        levels >= base ? 1 : static_cast<std::uint8_t>(std::max<std::uint64_t>(1, base - levels));
    e.above = levels > 0;
    if (due_soon) e.due = c.due;
    e.carried = c.carried;
    e.carried_from = c.carried_from;
    row.priority_position = c.priority_position;
    return row;
}

// Works in a fixed order: settle the skips, rank the remaining candidates, put the picks in front,
// then fill up with ranked rows. The limit applies to the ranked rows only, so picks can make the
// plan longer than that.
Plan build_plan_entries(const std::vector<PlanCandidate>& candidates,
                        const std::vector<Skip>& skips, const std::vector<std::uint64_t>& picked,
                        const Clock& clock, std::size_t limit, std::uint32_t threshold) {
    Plan plan;
    const Date today = clock.today();
    auto candidate_of = [&](std::uint64_t id) -> const PlanCandidate* {
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const PlanCandidate& c) { return c.issue_id == id; });
        return it == candidates.end() ? nullptr : &*it;
    };

    std::vector<std::uint64_t> skipped;
    for (const auto& s : skips) {
        const PlanCandidate* c = candidate_of(s.issue_id);
        // A skip lapses when the ticket needed the user again after it was made: skipped at 09:00
        // with a new request at 11:00, the ticket returns. A skip without a time holds.
        if (c && s.at && c->needs_you && *c->needs_you > s.at->utc) continue;
        plan.skipped.push_back(s);
        skipped.push_back(s.issue_id);
    }
    auto is_skipped = [&](std::uint64_t id) {
        return std::find(skipped.begin(), skipped.end(), id) != skipped.end();
    };

    std::vector<Waiting> waiting;
    std::uint64_t due_reminders = 0;
    // The context refers to the two locals above, which plan_row fills during the loop. They are
    // read only after all candidates have gone through.
    RowContext ctx{clock, today, cal::second_working_day(today), threshold, waiting, due_reminders};
    std::vector<RankedRow> rows;
    for (const auto& c : candidates) {
        if (is_skipped(c.issue_id)) continue;
        if (auto row = plan_row(c, ctx)) rows.push_back(std::move(*row));
    }
    // Lower tier first, then higher priority, then rows without a reference time, then the oldest
    // reference. The ticket id settles what is left, so the same input gives the same order.
    std::stable_sort(rows.begin(), rows.end(), [](const RankedRow& a, const RankedRow& b) {
        if (a.entry.tier != b.entry.tier) return a.entry.tier < b.entry.tier;
        if (a.priority_position != b.priority_position)
            return a.priority_position > b.priority_position;
        if (a.reference.has_value() != b.reference.has_value()) return !a.reference.has_value();
        if (a.reference && *a.reference != *b.reference) return *a.reference < *b.reference;
        return a.entry.issue_id < b.entry.issue_id;
    });

    // Picks keep the order in which they were given and get tier 0, ahead of the ranked rows,
    // which start at 1. A pick needs no row or candidate of its own; it then just lacks the
    // details. A skipped ticket stays out even when picked.
    for (auto id : picked) {
        if (is_skipped(id)) continue;
        PlanEntry e;
        e.issue_id = id;
        e.kind = PlanReason::Picked;
        e.tier = 0;
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const RankedRow& r) { return r.entry.issue_id == id; });
        if (row != rows.end()) {
            e.days = row->entry.days;
            e.due = row->entry.due;
        }
        if (const PlanCandidate* c = candidate_of(id)) {
            e.carried = c->carried;
            e.carried_from = c->carried_from;
            e.above = c->default_position && c->priority_position > *c->default_position;
        }
        plan.entries.push_back(std::move(e));
    }
    // Must come after the loop above, which reads days and due date from these rows. Removing the
    // picks here keeps them from showing twice and from using up the limit.
    std::erase_if(rows, [&](const RankedRow& r) {
        return std::find(picked.begin(), picked.end(), r.entry.issue_id) != picked.end();
    });
    for (std::size_t i = 0; i < rows.size() && i < limit; ++i)
        plan.entries.push_back(rows[i].entry);
    // The check keeps the unsigned subtraction from wrapping. With 9 rows left and a limit of 5,
    // the rest is 4.
    plan.rest = rows.size() > limit ? rows.size() - limit : 0;

    // Counts waiting tickets among all candidates that weren't skipped, including picked ones and
    // those cut off by the limit.
    plan.waiting = waiting.size();
    // The longest wait is the one with the earliest start, and equal starts go to the lower id. An
    // empty list gives the end iterator, hence the check before it is used.
    auto longest =
        std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
            return a.since != b.since ? a.since < b.since : a.issue_id < b.issue_id;
        });
    if (longest != waiting.end())
        plan.longest = qo_core::records::IssueDays{longest->issue_id, longest->days};
    plan.reminders = due_reminders;
    return plan;
}

// Has three outcomes: an empty optional when the plan is switched off, an error text when the
// reminders or briefing can't be read, and otherwise the plan with the context that learned_plan
// needs.
qo_core::Result<std::optional<PlanDraft>, std::string> plan_draft(const app::AppState& state,
                                                                  const state::StoreData& data,
                                                                  const Clock& clock) {
    using Out = qo_core::Result<std::optional<PlanDraft>, std::string>;
    if (!data.settings.plan) return Out(std::optional<PlanDraft>{});
    const Date today = clock.today();
    const auto store = shared(state);

    // Without these files there is no plan; the refusal names the file, the log its path.
    auto refusal = [&](std::string_view store_name, const qo_core::store::FsError& e) {
        const auto path = qo_core::store::record_path(state.shared_dir, store_name);
        // The path goes in front only when the error text doesn't contain it, so the log doesn't
        // name it twice.
        log::warn(log_target, "the plan can't be made: {}",
                  e.text.find(path.string()) == std::string::npos
                      ? fmt::format("reading {}: {}", path.string(), e.text)
                      : e.text);
        return qo_core::Err{error_texts::file_failure_text(path.filename().string(), e,
                                                           error_texts::FileUse::Read)};
    };
    namespace names = qo_core::store_catalogue::names;
    auto reminders = qo_core::reminders::reminders_read(state.shared_dir);
    if (!reminders.ok()) return refusal(names::reminders, reminders.error());
    auto skips = qo_core::briefing::active_skips(store, today);
    if (!skips.ok()) return refusal(names::briefing, skips.error());
    auto picked = qo_core::briefing::picks_on_day(store, today);
    if (!picked.ok()) return refusal(names::briefing, picked.error());
    // Habits only refine the plan, so unlike the files above a failed read doesn't stop it. The
    // plan is then made without carried-over days or earlier picks.
    auto habits_read = qo_core::habits::load_habits(store);
    std::vector<HabitEntry> habits =
        habits_read.ok() ? std::move(habits_read).value() : std::vector<HabitEntry>{};

    std::vector<PlanCandidate> candidates;
    if (data.me) {
        candidates = plan_candidates(data, habits, clock);
        // Joins the reminders to the candidates by ticket id. If one ticket has several, the last
        // in the list wins.
        for (const auto& r : reminders.value().reminders) {
            auto it =
                std::find_if(candidates.begin(), candidates.end(),
                             [&](const PlanCandidate& c) { return c.issue_id == r.issue_id; });
            if (it != candidates.end()) {
                it->reminder = r.at.utc;
            } else {
                // A reminder for a ticket outside the local store still gets a candidate, with
                // nothing but the reminder to rank it, so it can show up once it is due.
                PlanCandidate c;
                c.issue_id = r.issue_id;
                c.reminder = r.at.utc;
                candidates.push_back(std::move(c));
            }
        }
    }
    Plan plan = build_plan_entries(candidates, skips.value(), picked.value(), clock);

    qo_core::learn::LearnContext ctx;
    // Has to run before the habits are moved into the context on the next line, as it still reads
    // them.
    ctx.candidates = learn_tickets(data, habits, ctx.hours, clock);
    ctx.habits = std::move(habits);
    ctx.standing = qo_core::team::standing_ids(store);
    ctx.now = clock.now;
    ctx.zone = clock.zone;
    return Out(std::optional<PlanDraft>{PlanDraft{std::move(plan), std::move(ctx)}});
}

// Takes the draft by value so that its plan can be moved out at the end. A failed save is only
// logged, and the caller gets a plan either way.
Plan learned_plan(const app::AppState& state, PlanDraft draft) {
    const qo_core::store_catalogue::PlanStoreAccess model_store{state.shared_dir, "tray"};
    if (auto st = qo_core::learn::learn_from_plan(model_store, draft.plan, draft.learn); !st.ok())
        log::warn(log_target, "saving what the plan learned failed: {}", st.error().text);
    return std::move(draft.plan);
}

// Returns true as soon as one ticket that needs the user isn't covered by a skip. With no skips at
// all, a non-empty list is enough and the reasons needn't be worked out.
bool attention_iter_next(const state::StoreData& data, const std::vector<Skip>& active_skips) {
    if (data.needs_you.empty()) return false;
    if (active_skips.empty()) return true;
    for (auto id : data.needs_you) {
        // Stays empty when the ticket isn't stored, the user is unknown or the time can't be read.
        // Any active skip for that ticket then settles it.
        std::optional<SysNanos> since;
        if (auto it = data.issues.find(id); it != data.issues.end() && data.me) {
            const needs_you::Context ctx{*data.me, data.settings.roles, data,
                                         data.lookups.unsaved_names};
            if (auto reason = needs_you::needs_you_reasons(it->second, ctx))
                since = read_instant(reason->at);
        }
        // A skip made at the very moment of the request still covers it, which matches
        // build_plan_entries, where only a strictly later request ends a skip.
        const bool settled =
            std::any_of(active_skips.begin(), active_skips.end(), [&](const Skip& s) {
                return s.issue_id == id && (!since || !s.at || s.at->utc >= *since);
            });
        if (!settled) return true;
    }
    return false;
}

// Skips count only while the plan is switched on. If they can't be read the list stays empty, so
// the result leans towards asking for attention rather than hiding it.
bool briefing_attention(const app::AppState& state, const state::StoreData& data,
                        const Clock& clock) {
    std::vector<Skip> skips;
    if (data.settings.plan) {
        auto read = qo_core::briefing::active_skips(shared(state), clock.today());
        if (read.ok()) skips = std::move(read).value();
    }
    return attention_iter_next(data, skips);
}

}  // namespace qo_tray_lib::plan
