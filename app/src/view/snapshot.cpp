// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/snapshot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/calendar/calendar_file.h"
#include "qo_core/json/time_values.h"

namespace qo_tray_lib::snapshot {

namespace records = qo_core::records;
namespace calendar = qo_core::calendar;
using records::Date;

namespace {

// Turns the issue store into the rows, side lists and JSON text of one view, for one moment and
// time zone. build_snapshot makes a row per issue with card_of, writes its JSON at once and notes
// where it lies, then sorts small keys in place of the rows. Rows thus stay in store order, while
// the order and row_spans lists hold the sorted order. snapshot_reply_json pastes the finished row
// texts in that order, or writes the rows afresh when there are none. Stay figures are shared by
// the rows of one pass through a cache.
Date today_of(const LocalNow& now) {
    return calendar::local_date(now.now, now.zone);
}

// Empty when the text does not parse. The date is that of the given zone: 23:30 UTC already falls
// on the next day in a zone two hours ahead.
std::optional<Date> local_date_of(std::string_view text, const date::time_zone* zone) {
    auto t = qo_core::time_text::parse_rfc3339(text);
    if (!t) return std::nullopt;
    return calendar::local_date(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(t->utc), zone);
}

// False also when the closed statuses are not known yet.
bool in_closed(const state::Lookups& l, std::uint64_t status) {
    return l.closed_status_ids && l.closed_status_ids->contains(status);
}

// When the ticket entered its current status: the latest journal that set it, else creation.
const qo_core::StampText& status_entered_at(const records::Issue& t) {
    // Journal details hold the status id as text, so the current one is compared as text too.
    const std::string current = std::to_string(t.status.id);
    const records::Journal* best = nullptr;
    for (const auto& j : t.journals) {
        const auto* d = needs_you::find_attr_detail(j, "status_id");
        // The highest journal id wins whatever the order of the list, so a ticket that left a
        // status and came back counts from its last return.
        if (d && d->new_value && *d->new_value == current && (!best || j.id > best->id)) best = &j;
    }
    return best ? best->created_on : t.created_on;
}

// The ages of the ongoing stays, counted back from today stretch by stretch, ascending.
std::vector<std::uint32_t> ongoing_ages(const std::vector<records::LocalDateTime>& starts,
                                        Date today) {
    std::vector<Date> dates;
    dates.reserve(starts.size());
    for (const auto& s : starts) dates.emplace_back(date::floor<date::days>(s));
    // Newest first, so that each step below goes further back and the ages come out ascending.
    std::sort(dates.begin(), dates.end(),
              [](Date a, Date b) { return date::sys_days{a} > date::sys_days{b}; });
    std::vector<std::uint32_t> ages;
    ages.reserve(dates.size());
    std::uint32_t age = 0;
    Date edge = today;
    for (Date d : dates) {
        // Adds only the stretch between this start and the previous one. With 2 working days from
        // today back to the newest start and 3 more to the next, the ages are 2 and 5. A start on
        // the same date repeats the age, and one after today gets 0.
        if (date::sys_days{d} < date::sys_days{edge}) {
            age += state::working_days_between(d, edge);
            edge = d;
        }
        ages.push_back(age);
    }
    return ages;
}

// What the stays of one status in one project tell each of its tickets: the typical stay and a
// slow one, both counted with the ongoing stays' ages.
struct StayFigures {
    // Empty when no median can be given; `slow` then stays 0 and means nothing.
    std::optional<std::uint32_t> median;
    std::uint32_t slow = 0;
};

StayFigures stay_figures(const state::StayStats& stats, Date today) {
    const auto ages = ongoing_ages(stats.ongoing, today);
    StayFigures f;
    f.median = state::stay_quantile(stats.durations, ages, 0.5);
    if (!f.median) return f;
    auto slow = state::stay_quantile(stats.durations, ages, 0.2);
    // Without a slow quantile the longest stay seen stands in, ongoing ones included: durations 1
    // and 4 with ages 2 and 9 give 9.
    if (!slow) {
        std::uint32_t most = 0;
        for (auto d : stats.durations) most = std::max(most, d);
        for (auto a : ages) most = std::max(most, a);
        slow = most;
    }
    f.slow = *slow;
    return f;
}

// The figures of each status, made when its first ticket asks: they cost as much as the status
// has stays, ongoing ones included, and all its tickets ask for the same.
using StayFigureCache = std::unordered_map<const state::StayStats*, StayFigures>;

std::optional<StayNote> stay_note_of(const records::Issue& t, const state::StoreData& data,
                                     Date today, const date::time_zone* zone,
                                     StayFigureCache& figures) {
    auto it = data.index.stays.find({t.project.id, t.status.id});
    // Stays of fewer than three assignees say too little, so the ticket gets no note.
    if (it == data.index.stays.end() || it->second.assignees < 3) return std::nullopt;
    // Keyed by the address of the stats, so the store must not change while the cache is in use. A
    // result without a median is kept too and is not worked out again.
    auto [slot, fresh] = figures.try_emplace(&it->second);
    if (fresh) slot->second = stay_figures(it->second, today);
    const StayFigures& f = slot->second;
    if (!f.median) return std::nullopt;
    // Stays 0 when the entry time does not parse, and then no note comes out, since no slow figure
    // is below 0.
    std::uint32_t now = 0;
    if (auto entered = local_date_of(status_entered_at(t).str(), zone))
        now = state::working_days_between(*entered, today);
    // With false as the last argument, a ticket within the slow figure gets no note.
    return stay_note(t.status.name, it->second.samples, *f.median, f.slow, now, false);
}

// The user's not-done tickets in sprints that end soon, by sprint, fed one ticket at a time.
class SprintGroups {
public:
    // Keeps a reference to the store, which must outlive this object and have a signed-in user:
    // `add` reads `me` without a check.
    SprintGroups(const state::StoreData& data, Date today) : m_data(data), m_today(today) {}

    void add(std::uint64_t id, const records::Issue& t) {
        if (!t.assigned_to || t.assigned_to->id != m_data.me->id) return;
        if (!t.easy_sprint || !t.easy_sprint->due_date) return;
        if (is_done_status(m_data.lookups, t.status.id)) return;
        // A due date that does not parse leaves the ticket out, like one that is not near.
        auto due = records::parse_date(*t.easy_sprint->due_date);
        if (!due || !calendar::is_due_near(*due, m_today)) return;
        // The size is read before the push below, so it is the index the new group will get: with
        // two groups present, a new sprint maps to 2.
        auto [slot, fresh] = m_by_sprint.try_emplace(t.easy_sprint->id, m_groups.size());
        if (fresh) {
            // The name and the end come from the first ticket of the sprint; later ones add just
            // their id. A due date on a day off moves back to the working day before it.
            m_groups.push_back(EndingSprint{t.easy_sprint->id,
                                            t.easy_sprint->name,
                                            calendar::working_day_on_or_before(*due),
                                            {id}});
        } else {
            m_groups[slot->second].issue_ids.push_back(id);
        }
    }

    // Moves the groups out, so it is called once, after the last `add`. Empty when no ticket
    // qualified.
    std::optional<EndingSprint> nearest() && {
        auto nearest = ticket_helpers::min_by_two_keys(std::move(m_groups));
        if (nearest) std::sort(nearest->issue_ids.begin(), nearest->issue_ids.end());
        return nearest;
    }

private:
    const state::StoreData& m_data;
    Date m_today;
    std::vector<EndingSprint> m_groups;
    // Sprint id to index in `m_groups`. Indexes stay valid when the vector grows, as pointers to
    // its elements would not.
    std::map<std::uint64_t, std::size_t> m_by_sprint;
};

std::string_view sync_kind_name(SyncState::Kind k) {
    using K = SyncState::Kind;
    // No default case, so that a compiler can warn about a new kind without a name. The return
    // after the switch serves values outside the enum.
    switch (k) {
        case K::needsKey:
            return "needsKey";
        case K::syncing:
            return "syncing";
        case K::ok:
            return "ok";
        case K::offline:
            return "offline";
        case K::keyRejected:
            return "keyRejected";
        case K::roleUnavailable:
            return "roleUnavailable";
    }
    return "needsKey";
}

std::string_view bucket_name(Bucket b) {
    switch (b) {
        case Bucket::Move:
            return "move";
        case Bucket::Updated:
            return "updated";
        case Bucket::Progress:
            return "progress";
        case Bucket::Rest:
            return "rest";
    }
    return "rest";
}

void write_named(qo_core::json::Writer& w, std::string_view key, const records::Named& n) {
    w.key(key);
    records::write_named(w, n);
}

}  // namespace

// The resolved status counts as done even when it is not among the closed ones.
bool is_done_status(const state::Lookups& lookups, std::uint64_t status_id) {
    if (in_closed(lookups, status_id)) return true;
    const auto resolved = needs_you::resolved_status(lookups);
    return resolved && *resolved == status_id;
}

bool is_in_progress(const state::Lookups& l, const records::Issue& t) {
    // With the closed statuses unknown nothing counts as in progress, since a closed ticket could
    // not be told apart.
    if (!l.closed_status_ids || l.closed_status_ids->contains(t.status.id)) return false;
    std::optional<std::uint64_t> initial = l.initial_status_id;
    // The initial status of the ticket's own tracker replaces the general one: with general 1 and
    // tracker 7, a ticket of that tracker in status 1 can be in progress, and one in status 7 is
    // not.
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
    // The limit itself is not yet longer: with slow 5, a stay of 6 days gives Longer, while 5
    // gives UpTo if allowed and otherwise nothing.
    if (slow < now) return note;
    if (!allow_up_to) return std::nullopt;
    note.kind = StayNote::Kind::UpTo;
    return note;
}

namespace {

// The row, given the local date and, for a signed-in user, the ticket's journal readings.
TicketItem card_of(const state::IssueRecord& record, const state::StoreData& data, bool polish,
                   const LocalNow& now, Date today, const state::TicketTexts* texts,
                   StayFigureCache& figures) {
    const records::Issue& t = record.issue;
    const state::Lookups& l = data.lookups;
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
    // An accept holds until a newer journal arrives. Zero stands for no accept and is ruled out
    // first, as it could otherwise pass against a ticket whose last id is 0 as well.
    item.accepted = record.accepted_journal_id != 0 &&
                    record.accepted_journal_id >= needs_you::last_journal_id(t);

    if (me) {
        // An accepted ticket is not asked for its reasons, so it cannot land in the Move bucket;
        // unread changes can still put it in Updated.
        if (!item.accepted) {
            const needs_you::Context ctx{*me, data.settings.roles, data, l.unsaved_names};
            item.needs_you = needs_you::needs_you_reasons(record, ctx, texts);
            if (item.needs_you) {
                item.needs_you->text = needs_you::needs_you_text(
                    item.needs_you->kind, item.needs_you->actor, t.status.name, polish);
            }
        }
        const qo_core::change_summary::TextLookups names{l.statuses, l.priorities, l.users,
                                                         l.sprints, l.priority_order};
        // The callback uses `texts` without a check, so callers must pass it whenever the store
        // has a signed-in user.
        item.unread = qo_core::change_summary::change_summary(
            t, *me, record.last_seen_journal_id, names,
            polish ? qo_core::change_summary::Language::Polish
                   : qo_core::change_summary::Language::English,
            [&t, texts](const records::Journal& j) { return texts->visible(t, j); });
        item.assignee_is_me = t.assigned_to && t.assigned_to->id == me->id;
    }
    // Stalled means that at least two working days have passed since the reason arose. A time that
    // does not parse leaves the flag off.
    if (item.needs_you) {
        if (auto at = local_date_of(item.needs_you->at, now.zone))
            item.stalled = state::working_days_between(*at, today) >= 2;
    }
    // Concerns the user's own tickets, assigned or authored, that are not closed. There is no
    // lower bound, so an overdue ticket counts as near too.
    if (me && !in_closed(l, t.status.id) && (item.assignee_is_me || t.author.id == me->id) &&
        t.due_date) {
        if (auto due = records::parse_date(*t.due_date))
            item.due_near =
                date::sys_days{*due} <= date::sys_days{calendar::second_working_day(today)};
    }
    // The first match decides: a ticket with both a reason and unread changes goes to Move alone.
    // Progress takes only tickets assigned to the user.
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
    item.norm = stay_note_of(t, data, today, now.zone, figures);
    // The parent's name is empty when the parent itself is not in the store; its id is still
    // given.
    if (t.parent) {
        auto p = data.issues.find(t.parent->id);
        item.parent = records::Named{
            t.parent->id, p == data.issues.end() ? std::string() : p->second.issue.subject};
    }
    if (t.easy_sprint) item.sprint = records::Named{t.easy_sprint->id, t.easy_sprint->name};
    item.story_points = t.easy_story_points;
    item.estimated_hours = t.estimated_hours;
    return item;
}

}  // namespace

// Makes one row outside a snapshot, with a stay cache of its own. The shared pointer keeps the
// texts alive while `card_of` works with the bare one.
TicketItem issue_card(const state::IssueRecord& record, const state::StoreData& data, bool polish,
                      const LocalNow& now) {
    std::shared_ptr<const state::TicketTexts> texts;
    if (data.me) texts = needs_you::ticket_texts(data, record.issue);
    StayFigureCache figures;
    return card_of(record, data, polish, now, today_of(now), texts.get(), figures);
}

// Buckets come in the order of their enum values, and each has its own rule within. `key_order`
// repeats these rules on short keys, so a change here must be made there as well.
bool item_order(const TicketItem& a, const TicketItem& b) {
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    switch (a.bucket) {
        case Bucket::Move:
            // A Move row without a reason goes first; the others go oldest reason first.
            if (a.needs_you.has_value() != b.needs_you.has_value()) return !a.needs_you.has_value();
            return a.needs_you && a.needs_you->at < b.needs_you->at;
        case Bucket::Updated:
            // Updated rows put high changes first, then the newest change.
            if (a.unread.has_value() != b.unread.has_value()) return a.unread.has_value();
            if (!a.unread) return false;
            if (a.unread->high != b.unread->high) return a.unread->high;
            return a.unread->at > b.unread->at;
        case Bucket::Progress:
            return a.updated_on > b.updated_on;
        case Bucket::Rest:
            // Rest rows group by status name, with the higher ticket id first within a status.
            if (a.status != b.status) return a.status < b.status;
            return a.id > b.id;
    }
    return false;
}

// Longest wait first; the lower ticket id settles equal waits.
bool waiting_order(const ReplyWait& a, const ReplyWait& b) {
    if (a.days != b.days) return a.days > b.days;
    return a.issue_id < b.issue_id;
}

namespace {

// What `item_order` reads of a row, kept together so that sorting stays in one small array.
// The text (reason time, change time, update time or status) is held by its first bytes; rows
// whose first bytes tie are compared by `item_order` itself.
struct OrderKey {
    // A time text such as 20 bytes of RFC 3339 fits whole, so as a rule only long status names
    // need the full comparison.
    static constexpr std::size_t prefix_size = 24;
    Bucket bucket = Bucket::Rest;
    bool high = false;
    bool whole = false;  ///< the text fits the prefix
    // Bytes used in the prefix. Together with `whole` it tells a short text from one that ends in
    // zero bytes.
    std::uint8_t size = 0;
    std::array<char, prefix_size> prefix{};
    std::uint64_t id = 0;
    // Index into the unsorted rows: the way back to the full row, and the last tie-break.
    std::uint32_t row = 0;
};

OrderKey order_key(const TicketItem& item, std::uint32_t row) {
    OrderKey k;
    k.bucket = item.bucket;
    k.id = item.id;
    k.row = row;
    // Declared ahead of the switch because a view made in a case may point into it until the bytes
    // are copied below.
    qo_core::StampText::Room room;
    std::optional<std::string_view> text;
    switch (item.bucket) {
        case Bucket::Move:
            if (item.needs_you) text = item.needs_you->at;
            break;
        case Bucket::Updated:
            if (item.unread) {
                text = item.unread->at.view(room);
                k.high = item.unread->high;
            }
            break;
        case Bucket::Progress:
            text = item.updated_on.view(room);
            break;
        case Bucket::Rest:
            text = item.status;
            break;
    }
    // Without a text `whole` stays false, which sends the comparison to `item_order` and its rules
    // for missing values.
    if (text) {
        const std::size_t n = std::min(text->size(), OrderKey::prefix_size);
        // A text of 30 bytes gets size 24 and `whole` false: its prefix alone must not decide.
        k.whole = text->size() <= OrderKey::prefix_size;
        k.size = static_cast<std::uint8_t>(n);
        std::copy_n(text->data(), n, k.prefix.data());
    }
    return k;
}

// `item_order` on the keys, then the earlier row: the order of a stable sort by `item_order`.
bool key_order(const OrderKey& a, const OrderKey& b, const std::vector<TicketItem>& rows) {
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    // Bytes compare as unsigned, as in std::string; the zero padding puts a text before its
    // longer continuations, except for ones that go on with zero bytes: equal padded prefixes
    // tell only texts of one size apart.
    const int c = std::memcmp(a.prefix.data(), b.prefix.data(), OrderKey::prefix_size);
    // The short way needs both texts complete, and prefixes that differ or sizes that match. Equal
    // prefixes of unequal size mean trailing zero bytes, which the full rows settle.
    if (a.whole && b.whole && (c != 0 || a.size == b.size)) {
        switch (a.bucket) {
            case Bucket::Move:
                if (c != 0) return c < 0;
                break;
            // The high flag goes before the time, and the sign is turned around here and for
            // Progress to put the newest first.
            case Bucket::Updated:
                if (a.high != b.high) return a.high;
                if (c != 0) return c > 0;
                break;
            case Bucket::Progress:
                if (c != 0) return c > 0;
                break;
            case Bucket::Rest:
                if (c != 0) return c < 0;
                if (a.id != b.id) return a.id > b.id;
                break;
        }
    } else {
        // Asked both ways round, since one false answer does not tell a tie from the reverse
        // order. Only a tie goes on to the row number.
        if (item_order(rows[a.row], rows[b.row])) return true;
        if (item_order(rows[b.row], rows[a.row])) return false;
    }
    // Row numbers are distinct, so no two keys are equal and the unstable `std::sort` has just one
    // possible result.
    return a.row < b.row;
}

// Asks memory for the bytes from `p` on, a cache line at a time, without waiting for them.
void fetch_ahead(const void* p, std::size_t size) {
    // The step affects speed alone. A prefetch is a hint that does not fault, and a size of 0 asks
    // for nothing.
    constexpr std::size_t line = 64;
    const auto* bytes = static_cast<const char*>(p);
    for (std::size_t at = 0; at < size; at += line) __builtin_prefetch(bytes + at);
}

// A mirror not read for a while comes from main memory, and a row reads much of its ticket one
// piece after another. The pieces of the tickets ahead are asked for while this row is made, in
// the order their places become known: the record, then its journals, then what they point to.
class FetchAhead {
public:
    // Holds a reference, so the list must outlive this object.
    explicit FetchAhead(const std::vector<const state::IssueRecord*>& records)
        : m_records(records) {}

    // For row 10 this asks for the record of row 14, the journal array of row 12 and the texts of
    // row 11. Each stage reads what an earlier call asked for, so bringing the distances together
    // would make this function itself wait for memory.
    void before(std::size_t row) const {
        if (const auto* r = at(row + 4)) fetch_ahead(r, sizeof *r);
        if (const auto* r = at(row + 2))
            fetch_ahead(r->issue.journals.data(),
                        r->issue.journals.size() * sizeof(records::Journal));
        if (const auto* r = at(row + 1)) {
            __builtin_prefetch(r->issue.subject.data());
            for (const auto& j : r->issue.journals) {
                if (j.notes) fetch_ahead(j.notes->data(), j.notes->size());
                if (!j.details.empty())
                    fetch_ahead(j.details.data(), j.details.size() * sizeof(records::Detail));
            }
        }
    }

private:
    // Null past the end, so the last rows simply ask for less.
    const state::IssueRecord* at(std::size_t row) const {
        return row < m_records.size() ? m_records[row] : nullptr;
    }
    const std::vector<const state::IssueRecord*>& m_records;
};

}  // namespace

Snapshot build_snapshot(const state::StoreData& data, const SyncState& state, bool polish,
                        const LocalNow& now, std::uint32_t waiting_threshold) {
    Snapshot s;
    s.state = state;
    const Date today = today_of(now);
    s.off_days = calendar::off_days_near(today);
    // Without a signed-in user only the state and the days off are filled. The code below relies
    // on this return, as `SprintGroups` needs the user.
    if (!data.me) return s;
    s.me = data.me;

    // One walk over the tickets: each row with its order key, made while the row is still at
    // hand, its waiting row and its sprint.
    std::vector<TicketItem>& rows = s.items;
    rows.reserve(data.issues.size());
    std::vector<OrderKey> keys;
    keys.reserve(data.issues.size());
    SprintGroups sprints(data, today);
    StayFigureCache figures;
    // Each row is written out as soon as it is made, while it and its texts are at hand: a
    // list in sorted order would fetch them again from all over memory.
    // Room for rows of a good size; pages of it that are never written cost nothing.
    std::string room;
    room.reserve(data.issues.size() * 1536);
    qo_core::json::Writer text(qo_core::json::Layout::Compact, std::move(room));
    std::vector<Snapshot::RowSpan> spans;
    spans.reserve(data.issues.size());
    std::vector<const state::IssueRecord*> records;
    records.reserve(data.issues.size());
    // Walks the same unchanged container as the loop below, so that index `rows.size()` there is
    // the ticket at hand.
    for (const auto& [id, record] : data.issues) records.push_back(&record);
    const FetchAhead ahead(records);
    for (const auto& [id, record] : data.issues) {
        ahead.before(rows.size());
        // Read once and shared by the row and the waiting check; it has to live to the end of the
        // pass.
        const auto texts = needs_you::ticket_texts(data, record.issue);
        rows.push_back(card_of(record, data, polish, now, today, texts.get(), figures));
        keys.push_back(order_key(rows.back(), static_cast<std::uint32_t>(rows.size() - 1)));
        // Taken before the row is written, so the growth of the text is the row's length: a first
        // row of 900 bytes gives {0, 900}, and the next starts at 900. Both numbers are held in 32
        // bits, which limits the text of all rows to 4 GiB.
        const std::size_t at = text.str().size();
        write_ticket_item(text, rows.back());
        spans.push_back(
            {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.str().size() - at)});
        // A ticket that needs the user is not listed as waiting for a reply as well.
        if (!rows.back().needs_you) {
            if (auto row = ticket_helpers::waiting_row(record, data, now.now, now.zone,
                                                       waiting_threshold, texts.get()))
                s.waiting.push_back(std::move(*row));
        }
        sprints.add(id, record.issue);
    }
    s.sprint = std::move(sprints).nearest();
    // The wait order is total: no earlier order survives it.
    std::sort(s.waiting.begin(), s.waiting.end(), waiting_order);

    // Rows are large and stay where they were made: only their keys are sorted.
    std::sort(keys.begin(), keys.end(),
              [&rows](const OrderKey& a, const OrderKey& b) { return key_order(a, b, rows); });
    s.rows_text = text.take();
    s.order.reserve(keys.size());
    s.row_spans.reserve(keys.size());
    // Spans were noted in row order and are put in sorted order here. Keys with rows 2, 0, 1 give
    // that `order`, and the first entry of `row_spans` is then `spans[2]`: entry i of both lists
    // speaks of the same row.
    for (const OrderKey& k : keys) {
        s.order.push_back(k.row);
        s.row_spans.push_back(spans[k.row]);
    }

    // With reminders off the time list stays empty. Otherwise the earlier days come first and
    // today's entries last.
    if (data.settings.reminders.on) {
        s.time = data.time.earlier;
        s.time.insert(s.time.end(), data.time.today.begin(), data.time.today.end());
    }
    return s;
}

void write_sync_state(qo_core::json::Writer& w, const SyncState& state) {
    w.begin_object();
    w.key("kind");
    w.string(sync_kind_name(state.kind));
    // The time fields depend on the kind: `at` is written for ok alone, `updated` for offline
    // alone, and there it is null when unset.
    if (state.kind == SyncState::Kind::ok) {
        w.key("at");
        w.string(state.at);
    } else if (state.kind == SyncState::Kind::offline) {
        w.key("updated");
        w.or_null(state.updated);
    }
    w.end_object();
}

// Empty values are written in two ways. Assignee, due date, reason, unread, norm keep their key
// with null, while parent, sprint, story points and hours are left out altogether; a reader has to
// expect both.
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
    qo_core::StampText::Room room;
    w.string(i.updated_on.view(room));
    w.key("needsYou");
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
    // From here on an empty value drops its key.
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

// The pointers lead into the snapshot's items, so they last only while it lives and its items are
// not changed.
std::vector<const TicketItem*> list_rows(const Snapshot& s) {
    std::vector<const TicketItem*> rows;
    rows.reserve(s.items.size());
    // An order of another length, as in a snapshot filled without one, is ignored and the rows
    // come as stored.
    if (s.order.size() == s.items.size()) {
        for (const auto at : s.order) rows.push_back(&s.items.at(at));
    } else {
        for (const auto& i : s.items) rows.push_back(&i);
    }
    return rows;
}

namespace {

// Whether the snapshot holds the text of each of its rows.
bool rows_written(const Snapshot& s) {
    // False for no rows at all; the reply then takes the other path, which writes an empty array
    // just the same.
    return !s.items.empty() && s.row_spans.size() == s.items.size();
}

// A little more than the written size of the snapshot, so that the text is laid out once:
// growing it by doubling touches fresh memory two or three times over, and reserved pages that
// are never written cost nothing. Texts count as written plainly; an escape past the margin
// only grows the text once more.
std::size_t text_size_hint(const Snapshot& s) {
    // The length of an empty row, keys and punctuation included, measured on the first call and
    // kept for later ones.
    static const std::size_t bare_row = [] {
        qo_core::json::Writer w;
        write_ticket_item(w, TicketItem{});
        return w.str().size();
    }();
    // Rough allowances in bytes for a number, for the fixed part of a nested object and for that
    // of a change line. Being wrong costs memory or one more growth, not a wrong reply.
    constexpr std::size_t number = 24, object = 128, line = 64;
    const auto text = [](const std::optional<std::string>& t) { return t ? t->size() : 0; };
    std::size_t n = 512;
    if (rows_written(s)) {
        // The finished texts, and a byte per row for the comma between them.
        n += s.rows_text.size() + s.items.size();
    } else {
        for (const auto& i : s.items) {
            n += bare_row + number + i.subject.size() + i.project.size() + i.tracker.size() +
                 i.status.size() + i.priority.size() + text(i.assignee) + i.author.size() +
                 text(i.due_date) + std::tuple_size_v<qo_core::StampText::Room>;
            if (i.needs_you)
                n += object + i.needs_you->actor.size() + i.needs_you->at.size() +
                     i.needs_you->text.size();
            if (const auto& u = i.unread) {
                constexpr std::size_t at = std::tuple_size_v<qo_core::StampText::Room>;
                n += object + u->summary.size() + u->actor.size() + at + text(u->tip);
                for (const auto& l : u->lines)
                    n += line + l.text.size() + l.actor.size() + at + text(l.field) + text(l.from) +
                         text(l.to);
            }
            if (i.norm) n += object + i.norm->status.size();
            if (i.parent) n += object + i.parent->name.size();
            if (i.sprint) n += object + i.sprint->name.size();
            // Room for the story points and the estimated hours, counted whether they are set or
            // not.
            n += 2 * number;
        }
    }
    n += s.time.size() * object + s.off_days.size() * number + s.waiting.size() * object;
    if (s.sprint) n += object + s.sprint->name.size() + s.sprint->issue_ids.size() * number;
    // A margin of one sixteenth: an estimate of 16000 becomes 17000.
    return n + n / 16;
}

}  // namespace

std::string snapshot_reply_json(const Snapshot& s) {
    std::string buffer;
    buffer.reserve(text_size_hint(s));
    qo_core::json::Writer w(qo_core::json::Layout::Compact, std::move(buffer));
    w.begin_object();
    w.key("state");
    write_sync_state(w, s.state);
    w.key("me");
    w.or_null(s.me, [&](const auto& me) { records::write_me(w, me); });
    w.key("items");
    w.begin_array();
    // The finished texts are used as they are, so a change to `items` after the snapshot was built
    // does not show here unless the spans are cleared.
    if (rows_written(s)) {
        const std::string_view rows = s.rows_text;
        // The spans are already in sorted order, and `substr` on a view copies nothing before the
        // writer takes the bytes.
        for (const auto& span : s.row_spans) w.raw(rows.substr(span.at, span.size));
    } else {
        for (const TicketItem* i : list_rows(s)) write_ticket_item(w, *i);
    }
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
    // Any kind other than Redmine is written as easy8.
    w.string(s.server == qo_core::server_kind::ServerKind::Redmine ? "redmine" : "easy8");
    w.end_object();
    return w.take();
}

}  // namespace qo_tray_lib::snapshot
