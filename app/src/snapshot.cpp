// SPDX-License-Identifier: MIT
#include "qo_tray_lib/snapshot.h"

#include <algorithm>
#include <map>

#include "qo_core/calendar.h"
#include "qo_core/records/calendar_file.h"
#include "qo_core/records/time_values.h"
#include "qo_core/time_text.h"

namespace qo_tray_lib::snapshot {

namespace records = qo_core::records;
namespace calendar = qo_core::calendar;
using records::Date;

namespace {

// Gives the calendar day in the user's zone, which can differ from the UTC day: 23:30 UTC on 4 May
// is already 5 May at UTC+2. The day counts for a card are measured against this one value.
Date today_of(const LocalNow& now) { return calendar::local_date(now.now, now.zone); }

// Gives nothing when the text isn't a valid RFC 3339 time. Callers then leave their field at its
// default, so one bad timestamp doesn't stop the card from being built.
std::optional<Date> local_date_of(std::string_view text, const date::time_zone* zone) {
    auto t = qo_core::time_text::parse_rfc3339(text);
    if (!t) return std::nullopt;
    return calendar::local_date(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(t->utc), zone);
}

// A count below zero becomes 0. Cast directly, -1 would turn into 4294967295 and look like an
// enormous stay.
std::uint32_t working_days(Date from, Date to) {
    const auto n = calendar::count_working_days(from, to);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0u;
}

// While the list of closed statuses isn't known, no status counts as closed. is_in_progress treats
// the same gap the other way and refuses to call anything in progress.
bool in_closed(const store::Lookups& l, std::uint64_t status) {
    return l.closed_status_ids && l.closed_status_ids->contains(status);
}

// When the ticket entered its current status: the latest journal that set it, else creation.
const std::string& status_entered_at(const records::Issue& t) {
    // Journal details hold ids as text, so the current id is turned into text once for the
    // comparison below.
    const std::string current = std::to_string(t.status.id);
    const records::Journal* best = nullptr;
    for (const auto& j : t.journals) {
        const auto* d = needs_you::find_attr_detail(j, "status_id");
        // The highest journal id wins, whatever order the journals come in. If journals 10 and 20
        // both set status 3 and journal 14 set status 5, a ticket now in status 3 entered it at
        // journal 20.
        if (d && d->new_value && *d->new_value == current && (!best || j.id > best->id)) best = &j;
    }
    // The result refers to a string inside the ticket, so it's valid only as long as the ticket
    // is.
    return best ? best->created_on : t.created_on;
}

// The ages of the ongoing stays, counted back from today stretch by stretch, ascending.
std::vector<std::uint32_t> ongoing_ages(const std::vector<records::LocalDateTime>& starts,
                                        Date today) {
    std::vector<Date> dates;
    dates.reserve(starts.size());
    for (const auto& s : starts) dates.emplace_back(date::floor<date::days>(s));
    // Newest start first, so that each stretch in the loop begins where the one before ended and
    // the ages come out in ascending order.
    std::sort(dates.begin(), dates.end(), [](Date a, Date b) {
        return date::sys_days{a} > date::sys_days{b};
    });
    std::vector<std::uint32_t> ages;
    ages.reserve(dates.size());
    std::uint32_t age = 0;
    Date edge = today;
    for (Date d : dates) {
        // Only the days between this start and the previous one are counted and added to the
        // running age. If the first stretch has 2 working days and the next has 3, the ages are 2
        // and 5. Starts on the same day share an age without another count, and a start today or
        // later gets 0.
        if (date::sys_days{d} < date::sys_days{edge}) {
            age += working_days(d, edge);
            edge = d;
        }
        ages.push_back(age);
    }
    return ages;
}

std::optional<StayNote> stay_note_of(const records::Issue& t, const store::StoreData& data,
                                     Date today, const date::time_zone* zone) {
    auto it = data.index.stays.find({t.project.id, t.status.id});
    // A norm is given only when the stays for this project and status come from at least three
    // assignees; with two there is no note.
    if (it == data.index.stays.end() || it->second.assignees < 3) return std::nullopt;
    const store::StayStats& stats = it->second;
    const auto ages = ongoing_ages(stats.ongoing, today);
    const auto median = store::stay_quantile(stats.durations, ages, 0.5);
    if (!median) return std::nullopt;
    auto slow = store::stay_quantile(stats.durations, ages, 0.2);
    // With no value for the slow mark, the longest stay seen stands in for it, whether finished or
    // still going on. Durations of 2 and 5 with an ongoing age of 9 give 9.
    if (!slow) {
        std::uint32_t most = 0;
        for (auto d : stats.durations) most = std::max(most, d);
        for (auto a : ages) most = std::max(most, a);
        slow = most;
    }
    // Stays 0 when the entry time can't be read. stay_note then finds now no greater than slow and
    // gives no note.
    std::uint32_t now = 0;
    if (auto entered = local_date_of(status_entered_at(t), zone)) now = working_days(*entered, today);
    return stay_note(t.status.name, stats.samples, *median, *slow, now, false);
}

std::optional<EndingSprint> ending_sprint(const store::StoreData& data, Date today) {
    // data.me must be set. build_snapshot returns before calling this when it isn't.
    const records::Me& me = *data.me;
    std::vector<EndingSprint> groups;
    // Maps a sprint id to its place in groups. Places are stored because pointers into the vector
    // would break when it grows.
    std::map<std::uint64_t, std::size_t> by_sprint;
    for (const auto& [id, record] : data.issues) {
        const records::Issue& t = record.issue;
        if (!t.assigned_to || t.assigned_to->id != me.id) continue;
        if (is_done_status(data.lookups, t.status.id)) continue;
        if (!t.easy_sprint || !t.easy_sprint->due_date) continue;
        // A sprint whose due date can't be parsed is skipped, just like one without a date or one
        // that isn't near.
        auto due = records::parse_date(*t.easy_sprint->due_date);
        if (!due || !calendar::is_due_near(*due, today)) continue;
        // The current size is the place the new group will take, so the push_back below must
        // follow at once for a fresh id. If the id is already there, slot points to the older
        // entry and the size is ignored.
        auto [slot, fresh] = by_sprint.try_emplace(t.easy_sprint->id, groups.size());
        if (fresh) {
            groups.push_back(EndingSprint{t.easy_sprint->id, t.easy_sprint->name,
                                          calendar::working_day_on_or_before(*due), {id}});
        } else {
            groups[slot->second].issue_ids.push_back(id);
        }
    }
    auto nearest = ticket_helpers::min_by_two_keys(std::move(groups));
    // Sorted so that the list doesn't depend on the order in which the store yields its tickets.
    if (nearest) std::sort(nearest->issue_ids.begin(), nearest->issue_ids.end());
    return nearest;
}

// These names go into the JSON as they stand, so renaming one changes what the reader of the
// snapshot has to match. The return after the switch covers a value outside the enum.
std::string_view sync_kind_name(SyncState::Kind k) {
    using K = SyncState::Kind;
    switch (k) {
    case K::needsKey: return "needsKey";
    case K::syncing: return "syncing";
    case K::ok: return "ok";
    case K::offline: return "offline";
    case K::keyRejected: return "keyRejected";
    case K::roleUnavailable: return "roleUnavailable";
    }
    return "needsKey";
}

std::string_view bucket_name(Bucket b) {
    switch (b) {
    case Bucket::Move: return "move";
    case Bucket::Updated: return "updated";
    case Bucket::Progress: return "progress";
    case Bucket::Rest: return "rest";
    }
    return "rest";
}

void write_named(qo_core::json::Writer& w, std::string_view key, const records::Named& n) {
    w.key(key);
    w.begin_object();
    w.key("id");
    w.u64(n.id);
    w.key("name");
    w.string(n.name);
    w.end_object();
}

}  // namespace

// Wider than closed: the resolved status counts too, when the lookups yield one. ending_sprint
// leaves such tickets out, and issue_card uses this for done_for_me.
bool is_done_status(const store::Lookups& lookups, std::uint64_t status_id) {
    if (in_closed(lookups, status_id)) return true;
    const auto resolved = needs_you::resolved_status(lookups);
    return resolved && *resolved == status_id;
}

bool is_in_progress(const store::Lookups& l, const records::Issue& t) {
    // Without the closed list there's no telling whether the ticket is finished, so the answer is
    // no.
    if (!l.closed_status_ids || l.closed_status_ids->contains(t.status.id)) return false;
    std::optional<std::uint64_t> initial = l.initial_status_id;
    // The tracker's own initial status replaces the general one. With 1 as the general status and
    // 7 for the ticket's tracker, status 7 is not in progress, while status 1 is, unless it's
    // closed or resolved.
    if (l.tracker_initial) {
        if (auto it = l.tracker_initial->find(t.tracker.id); it != l.tracker_initial->end())
            initial = it->second;
    }
    if (initial && t.status.id == *initial) return false;
    const auto resolved = needs_you::resolved_status(l);
    return !(resolved && t.status.id == *resolved);
}

std::optional<StayNote> stay_note(std::string_view status, std::uint64_t samples,
                                  std::uint32_t median, std::uint32_t slow, std::uint32_t now,
                                  bool allow_up_to) {
    StayNote note{StayNote::Kind::Longer, std::string(status), median, slow, samples, now};
    // Strictly greater: with slow at 8, a stay of 8 days isn't Longer and one of 9 is. At or below
    // slow, a note comes back only if the caller allows UpTo.
    if (slow < now) return note;
    if (!allow_up_to) return std::nullopt;
    note.kind = StayNote::Kind::UpTo;
    return note;
}

TicketItem issue_card(const store::IssueRecord& record, const store::StoreData& data, bool polish,
                      const LocalNow& now) {
    const records::Issue& t = record.issue;
    const store::Lookups& l = data.lookups;
    const Date today = today_of(now);
    // Null before the user is known. The card is still built, but reasons, unread changes and the
    // flags that depend on the user keep their defaults.
    const records::Me* me = data.me ? &*data.me : nullptr;

    TicketItem item;
    item.id = t.id;
    item.subject = t.subject;
    item.project = t.project.name;
    item.tracker = t.tracker.name;
    item.status = t.status.name;
    item.priority = t.priority.name;
    if (t.assigned_to) item.assignee = t.assigned_to->name;
    item.author = t.author.name;
    item.due_date = t.due_date;
    item.updated_on = t.updated_on;
    // Acceptance holds only until something newer is written: accepted at journal 40, the ticket
    // loses it once journal 41 arrives. Zero means nothing was accepted, so it's ruled out before
    // the comparison.
    item.accepted = record.accepted_journal_id != 0 &&
                    record.accepted_journal_id >= needs_you::last_journal_id(t);

    if (me) {
        // Prepared once and used twice, for the reasons and for the change summary, whose callback
        // reads it by reference. It has to stay alive until both are done.
        const auto texts = needs_you::ticket_texts(data, t);
        if (!item.accepted) {
            const needs_you::Context ctx{*me, data.settings.roles, data, l.unsaved_names};
            item.needs_you = needs_you::needs_you_reasons(record, ctx, texts.get());
            if (item.needs_you) {
                item.needs_you->text = needs_you::needs_you_text(
                    item.needs_you->kind, item.needs_you->actor, t.status.name, polish);
            }
        }
        const qo_core::change_summary::TextLookups names{l.statuses, l.priorities, l.users,
                                                         l.sprints, l.priority_order};
        item.unread = qo_core::change_summary::change_summary(
            t, *me, record.last_seen_journal_id, names,
            polish ? qo_core::change_summary::Language::Polish
                   : qo_core::change_summary::Language::English,
            [&t, &texts](const records::Journal& j) { return texts->visible(t, j); });
        item.assignee_is_me = t.assigned_to && t.assigned_to->id == me->id;
    }
    if (item.needs_you) {
        if (auto at = local_date_of(item.needs_you->at, now.zone))
            item.stalled = working_days(*at, today) >= 2;
    }
    if (me && !in_closed(l, t.status.id) && (item.assignee_is_me || t.author.id == me->id) &&
        t.due_date) {
        // There's no lower limit, so an overdue ticket is near as well. Only closed tickets are
        // left out above; one in the resolved status can still be marked.
        if (auto due = records::parse_date(*t.due_date))
            item.due_near =
                date::sys_days{*due} <= date::sys_days{calendar::second_working_day(today)};
    }
    // The first match wins, so a ticket that both needs the user and has unread changes goes to
    // Move. This has to run after needs_you, unread and assignee_is_me are filled in.
    if (item.needs_you) {
        item.bucket = Bucket::Move;
    } else if (item.unread) {
        item.bucket = Bucket::Updated;
    } else if (item.assignee_is_me && is_in_progress(l, t)) {
        item.bucket = Bucket::Progress;
    } else {
        item.bucket = Bucket::Rest;
    }
    item.done_for_me = item.assignee_is_me && is_done_status(l, t.status.id);
    item.norm = stay_note_of(t, data, today, now.zone);
    if (t.parent) {
        auto p = data.issues.find(t.parent->id);
        // A parent that isn't in the store keeps its id and gets an empty name, so the link to it
        // isn't lost.
        item.parent = records::Named{t.parent->id,
                                     p == data.issues.end() ? std::string() : p->second.issue.subject};
    }
    if (t.easy_sprint) item.sprint = records::Named{t.easy_sprint->id, t.easy_sprint->name};
    item.story_points = t.easy_story_points;
    item.estimated_hours = t.estimated_hours;
    return item;
}

bool item_order(const TicketItem& a, const TicketItem& b) {
    // Compares the enumerators' own values, so their order in the enum is the order of the
    // sections in the list.
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    switch (a.bucket) {
    case Bucket::Move:
        if (a.needs_you.has_value() != b.needs_you.has_value()) return !a.needs_you.has_value();
        // The longest-waiting ticket comes first here, while Updated and Progress put the newest
        // first. The times are compared as text, which follows real time only when they share one
        // format and zone.
        return a.needs_you && a.needs_you->at < b.needs_you->at;
    case Bucket::Updated:
        if (a.unread.has_value() != b.unread.has_value()) return a.unread.has_value();
        // Two empty values are equal, and a sort comparator must answer false for equals.
        if (!a.unread) return false;
        if (a.unread->high != b.unread->high) return a.unread->high;
        return a.unread->at > b.unread->at;
    case Bucket::Progress: return a.updated_on > b.updated_on;
    case Bucket::Rest:
        if (a.status != b.status) return a.status < b.status;
        return a.id > b.id;
    }
    return false;
}

bool waiting_order(const ReplyWait& a, const ReplyWait& b) {
    if (a.days != b.days) return a.days > b.days;
    return a.issue_id < b.issue_id;
}

Snapshot build_snapshot(const store::StoreData& data, const SyncState& state, bool polish,
                        const LocalNow& now, std::uint32_t waiting_threshold) {
    Snapshot s;
    s.state = state;
    const Date today = today_of(now);
    s.off_days = calendar::off_days_near(today);
    // Without a user the snapshot holds just the state and the off days, which is why both are
    // filled in before this line.
    if (!data.me) return s;
    s.me = data.me;

    // Rows are large: sort their places, then move each row once.
    std::vector<TicketItem> rows;
    rows.reserve(data.issues.size());
    for (const auto& [id, record] : data.issues) rows.push_back(issue_card(record, data, polish, now));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The comparator looks rows up by place, so no row may be moved until the sort is over.
    std::stable_sort(order.begin(), order.end(),
                     [&rows](std::size_t a, std::size_t b) { return item_order(rows[a], rows[b]); });
    s.items.reserve(rows.size());
    for (std::size_t i : order) s.items.push_back(std::move(rows[i]));

    s.sprint = ending_sprint(data, today);

    for (const auto& item : s.items) {
        // Keeps the two lists apart: a ticket waiting for the user isn't also shown as waiting for
        // someone else's reply.
        if (item.needs_you) continue;
        if (auto row = ticket_helpers::waiting_row(item.id, data, now.now, now.zone,
                                                   waiting_threshold))
            s.waiting.push_back(std::move(*row));
    }
    std::stable_sort(s.waiting.begin(), s.waiting.end(), waiting_order);

    // With reminders off the time list stays empty. Otherwise the earlier days come first and
    // today's follow.
    if (data.settings.reminders.on) {
        s.time = data.time.earlier;
        s.time.insert(s.time.end(), data.time.today.begin(), data.time.today.end());
    }
    // base_url and server aren't set here, so the caller has to fill them in before the snapshot
    // is written out if their defaults won't do.
    return s;
}

void write_sync_state(qo_core::json::Writer& w, const SyncState& state) {
    w.begin_object();
    w.key("kind");
    w.string(sync_kind_name(state.kind));
    // The time goes under a different key for each kind: "at" for ok and "updated", which may be
    // null, for offline. Other kinds carry no time.
    if (state.kind == SyncState::Kind::ok) {
        w.key("at");
        w.string(state.at);
    } else if (state.kind == SyncState::Kind::offline) {
        w.key("updated");
        w.or_null(state.updated);
    }
    w.end_object();
}

void write_ticket_item(qo_core::json::Writer& w, const TicketItem& i) {
    w.begin_object();
    w.key("id");
    w.u64(i.id);
    w.key("subject");
    w.string(i.subject);
    w.key("project");
    w.string(i.project);
    w.key("tracker");
    w.string(i.tracker);
    w.key("status");
    w.string(i.status);
    w.key("priority");
    w.string(i.priority);
    w.key("assignee");
    w.or_null(i.assignee);
    w.key("assigneeIsMe");
    w.boolean(i.assignee_is_me);
    w.key("author");
    w.string(i.author);
    w.key("dueDate");
    w.or_null(i.due_date);
    w.key("dueNear");
    w.boolean(i.due_near);
    w.key("doneForMe");
    w.boolean(i.done_for_me);
    w.key("updatedOn");
    w.string(i.updated_on);
    w.key("needsYou");
    // The callback runs only when there's a value, and must write exactly one, because the key is
    // already out.
    w.or_null(i.needs_you, [&](const auto& needs_you) {
        w.begin_object();
        w.key("kind");
        w.string(needs_you::kind_name(needs_you.kind));
        w.key("actor");
        w.string(needs_you.actor);
        w.key("actorId");
        w.u64(needs_you.actor_id);
        w.key("at");
        w.string(needs_you.at);
        w.key("text");
        w.string(needs_you.text);
        w.end_object();
    });
    w.key("stalled");
    w.boolean(i.stalled);
    w.key("unread");
    w.or_null(i.unread,
              [&](const auto& unread) { qo_core::change_summary::write_unread(w, unread); });
    w.key("bucket");
    w.string(bucket_name(i.bucket));
    w.key("accepted");
    w.boolean(i.accepted);
    w.key("norm");
    w.or_null(i.norm, [&](const auto& norm) {
        w.begin_object();
        w.key("kind");
        w.string(norm.kind == StayNote::Kind::UpTo ? "upTo" : "longer");
        w.key("status");
        w.string(norm.status);
        w.key("median");
        w.u64(norm.median);
        w.key("slow");
        w.u64(norm.slow);
        w.key("samples");
        w.u64(norm.samples);
        w.key("now");
        w.u64(norm.now);
        w.end_object();
    });
    // From here on an absent value leaves its key out, while the optional fields above are written
    // as null. A reader has to accept both forms.
    if (i.parent) write_named(w, "parent", *i.parent);
    if (i.sprint) write_named(w, "sprint", *i.sprint);
    if (i.story_points) {
        w.key("storyPoints");
        w.f64(*i.story_points);
    }
    if (i.estimated_hours) {
        w.key("estimatedHours");
        w.f64(*i.estimated_hours);
    }
    w.end_object();
}

std::string snapshot_reply_json(const Snapshot& s) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("state");
    write_sync_state(w, s.state);
    w.key("me");
    // A null here goes with empty lists of items, time and waiting when the snapshot comes from
    // build_snapshot, as it stops early without a user.
    w.or_null(s.me, [&](const auto& me) {
        w.begin_object();
        w.key("id");
        w.u64(me.id);
        w.key("login");
        w.string(me.login);
        w.key("name");
        w.string(me.name);
        w.end_object();
    });
    w.key("items");
    w.begin_array();
    for (const auto& i : s.items) write_ticket_item(w, i);
    w.end_array();
    w.key("time");
    w.begin_array();
    for (const auto& d : s.time) records::write_short_day(w, d);
    w.end_array();
    w.key("sprint");
    w.or_null(s.sprint, [&](const auto& sprint) {
        w.begin_object();
        w.key("id");
        w.u64(sprint.id);
        w.key("name");
        w.string(sprint.name);
        w.key("ends");
        w.string(records::date_text(sprint.ends));
        w.key("issueIds");
        w.begin_array();
        for (auto id : sprint.issue_ids) w.u64(id);
        w.end_array();
        w.end_object();
    });
    w.key("offDays");
    w.begin_array();
    for (const auto& d : s.off_days) w.string(d);
    w.end_array();
    w.key("waiting");
    w.begin_array();
    for (const auto& r : s.waiting) {
        w.begin_object();
        w.key("issueId");
        w.u64(r.issue_id);
        w.key("since");
        w.string(r.since);
        w.key("days");
        w.u64(r.days);
        w.end_object();
    }
    w.end_array();
    w.key("baseUrl");
    w.or_null(s.base_url);
    w.key("server");
    // Any kind other than Redmine is written as "easy8", so a new server kind needs its own branch
    // here.
    w.string(s.server == qo_core::server_kind::ServerKind::Redmine ? "redmine" : "easy8");
    w.end_object();
    return w.take();
}

}  // namespace qo_tray_lib::snapshot
