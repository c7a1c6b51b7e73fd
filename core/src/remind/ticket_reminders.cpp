// SPDX-License-Identifier: MIT
#include "qo_core/remind/ticket_reminders.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "detail/unicode_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/json/json.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/remind/reminder_store.h"

namespace qo_core::ticket_reminders {

using records::HabitKind;
using records::ReminderFile;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using store::FsResult;

namespace {

using LocalNanos = date::local_time<std::chrono::nanoseconds>;

// Sets, clears and announces reminders for tickets, and proposes times for new ones. The store
// functions wrap the reminders store and record a habit when a due reminder is moved or finished;
// those habits later feed the snooze counts in notices and the learned preset. due_reminder_notice
// takes the newly due reminders, which stamps them in the store, and turns them into an English or
// Polish text. Moments are kept in UTC with an offset, and are converted to the given zone
// wherever a local day or hour matters.
std::vector<Reminder> list_of(FsResult<ReminderFile>&& file) {
    return std::move(file->reminders);
}

// Counts a due reminder whether or not it was already announced or seen.
bool any_due_of(const std::vector<Reminder>& list, std::uint64_t id, SysNanos now) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Reminder& r) { return r.issue_id == id && is_due(r, now); });
}

// A failure to record the habit never undoes the reminder change.
void note_habit(const std::filesystem::path& folder, HabitKind kind, std::uint64_t id,
                const OffsetTime& now) {
    (void)habits::record_habit(store_catalogue::StoreAccess{folder}, kind, id, std::nullopt, now);
}

// A failed load gives an empty list, so notices and presets still work, only without snooze counts
// and learned times.
std::vector<HabitEntry> habits_or_none(const std::filesystem::path& folder) {
    auto h = habits::load_habits(store_catalogue::StoreAccess{folder});
    return h.ok() ? std::move(h).value() : std::vector<HabitEntry>{};
}

// Without a zone the result is plain UTC with offset zero.
OffsetTime in_zone(SysNanos t, const date::time_zone* zone) {
    return zone ? time_text::in_zone(t, zone) : OffsetTime{t, minutes{0}};
}

// Takes the day from local time: 23:30 UTC at +02:00 is 01:30 and belongs to the next day.
date::local_days local_day(const OffsetTime& t) {
    return date::floor<date::days>(t.local());
}

// The moment of a local wall time: none when the clock jumps over it, the earlier of two when
// it occurs twice.
std::optional<OffsetTime> local_moment(const date::time_zone* zone, date::local_seconds lt) {
    // With no zone the wall time is read as UTC, matching in_zone.
    if (!zone) return OffsetTime{SysNanos{lt.time_since_epoch()}, minutes{0}};
    auto info = zone->get_info(lt);
    if (info.result == date::local_info::nonexistent) return std::nullopt;
    // For a time that occurs twice, first holds the offset from before the change. When clocks go
    // back from +02:00 to +01:00, 02:30 becomes 00:30 UTC and not 01:30 UTC.
    const auto offset = info.first.offset;
    OffsetTime t;
    t.utc = SysNanos{lt.time_since_epoch() - offset};
    t.offset = std::chrono::duration_cast<minutes>(offset);
    return t;
}

// Starts on Monday, because date_phrase indexes it with the ISO weekday minus one.
constexpr std::array<std::string_view, 7> k_weekdays_en{
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// The names are in the accusative, which Polish needs after "na": "na środę", not "na środa".
constexpr std::array<std::string_view, 7> k_weekdays_pl{
    "poniedziałek", "wtorek", "środę", "czwartek", "piątek", "sobotę", "niedzielę"};
constexpr std::array<std::string_view, 12> k_months_en{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> k_months_pl{"sty", "lut", "mar", "kwi", "maj", "cze",
                                                       "lip", "sie", "wrz", "paź", "lis", "gru"};

// "Reminder for 9:05 on Friday." and its forms by how many days back the reminder lies.
std::string date_phrase(bool polish, const OffsetTime& at_local, date::local_days today) {
    const LocalNanos lt = at_local.local();
    const auto day = date::floor<date::days>(lt);
    const std::string time = time_phrase(lt);
    // Counts calendar days, not spans of 24 hours: a reminder for 23:50 read at 0:10 is already
    // one day back.
    const auto back = (today - day).count();
    if (back < 1)
        return polish ? fmt::format("Przypomnienie na {}.", time)
                      : fmt::format("Reminder for {}.", time);
    // One to six days back, a weekday name is unambiguous. Seven days back would carry today's own
    // name, so from there on the day and month are given.
    if (back <= 6) {
        const unsigned wd = date::weekday{day}.iso_encoding() - 1;
        return polish ? fmt::format("Przypomnienie na {}, {}.", k_weekdays_pl[wd], time)
                      : fmt::format("Reminder for {} on {}.", time, k_weekdays_en[wd]);
    }
    const date::year_month_day ymd{day};
    const unsigned d = static_cast<unsigned>(ymd.day());
    const unsigned m = static_cast<unsigned>(ymd.month()) - 1;
    return polish ? fmt::format("Przypomnienie na {} {}, {}.", d, k_months_pl[m], time)
                  : fmt::format("Reminder for {} on {} {}.", time, d, k_months_en[m]);
}

// Moves the full stop behind the added part: "Reminder for 9:05." with "pushed 2 times" gives
// "Reminder for 9:05, pushed 2 times."
std::string with_snooze(std::string phrase, const std::optional<std::string>& snooze) {
    if (!snooze) return phrase;
    while (!phrase.empty() && phrase.back() == '.') phrase.pop_back();
    return fmt::format("{}, {}.", phrase, *snooze);
}

std::string_view preset_kind_text(PresetKind k) {
    switch (k) {
        case PresetKind::InHour:
            return "inHour";
        case PresetKind::Afternoon:
            return "afternoon";
        case PresetKind::Morning:
            return "morning";
        case PresetKind::NextWeek:
            return "nextWeek";
        case PresetKind::Learned:
            return "learned";
    }
    // Reached only by a value outside the enumeration; the switch covers all named kinds.
    return "inHour";
}

// Adds the time on the local clock before converting, so 9:00 stays 9:00 on a day when the offset
// changes. Gives nothing if the clock skips that time.
std::optional<OffsetTime> at_time_of_day(const date::time_zone* zone, date::local_days day,
                                         minutes time_of_day) {
    return local_moment(zone, date::local_seconds{day} + time_of_day);
}

date::year_month_day ymd_of(date::local_days d) {
    return date::year_month_day{d};
}

bool working(date::local_days d) {
    return calendar::is_working_day(ymd_of(d));
}

date::local_days first_working_day_after(date::local_days today) {
    // The round trip through sys_days only changes the type: the day count is the same, but the
    // result is labelled as a local day.
    return date::local_days{
        date::sys_days{calendar::next_working_day(ymd_of(today))}.time_since_epoch()};
}

// "9:05" or "09:05": one or two digits each, nothing else.
std::optional<minutes> read_hh_mm(std::string_view s) {
    auto colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view part, int max) -> std::optional<int> {
        if (part.empty() || part.size() > 2) return std::nullopt;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v <= max ? std::optional<int>(v) : std::nullopt;
    };
    // The split is at the first colon, so in "9:05:00" the minute part is "05:00" and fails on
    // length.
    auto h = number(s.substr(0, colon), 23);
    auto m = number(s.substr(colon + 1), 59);
    if (!h || !m) return std::nullopt;
    return hours{*h} + minutes{*m};
}

}  // namespace

// ---- The reminders store ----

FsResult<std::vector<Reminder>> load_reminders(const std::filesystem::path& folder) {
    auto file = reminders::reminders_read(folder);
    if (!file.ok()) return Err{std::move(file).error()};
    return list_of(std::move(file));
}

// Builds a new record, so notified_at and seen_at start empty and a moved reminder will be
// announced again at its new time.
FsResult<std::vector<Reminder>> put_reminder(const std::filesystem::path& folder,
                                             std::uint64_t issue_id, const OffsetTime& at,
                                             std::string subject, std::string project,
                                             std::string set_in, const OffsetTime& now) {
    Reminder r;
    r.issue_id = issue_id;
    r.at = at;
    r.set_at = records::whole_seconds(now);
    r.set_in = std::move(set_in);
    r.subject = std::move(subject);
    r.project = std::move(project);
    auto file = reminders::reminders_update_set(folder, std::move(r));
    if (!file.ok()) return Err{std::move(file).error()};
    return list_of(std::move(file));
}

FsResult<std::vector<Reminder>> set_ticket_reminder(const std::filesystem::path& folder,
                                                    std::uint64_t issue_id, const OffsetTime& at,
                                                    std::string subject, std::string project,
                                                    std::string set_in, const OffsetTime& now) {
    // The old state must be read before the write, since put_reminder replaces the entry that
    // tells whether the reminder was due.
    QO_TRY_ASSIGN(auto before, load_reminders(folder));
    const bool was_due = any_due_of(before, issue_id, now.utc);
    QO_TRY_ASSIGN(auto after, put_reminder(folder, issue_id, at, std::move(subject),
                                           std::move(project), std::move(set_in), now));
    // Moving a due reminder counts as a snooze; moving one that was still ahead is just a change
    // of plan and records nothing. The habit is noted only after the write succeeded.
    if (was_due) note_habit(folder, HabitKind::Snoozed, issue_id, now);
    return after;
}

// Clearing a due reminder counts as done, while clearing it early leaves no habit. As in
// set_ticket_reminder, the state is read before the change.
FsResult<std::vector<Reminder>> clear_ticket_reminder(const std::filesystem::path& folder,
                                                      std::uint64_t issue_id,
                                                      const OffsetTime& now) {
    QO_TRY_ASSIGN(auto before, load_reminders(folder));
    const bool was_due = any_due_of(before, issue_id, now.utc);
    auto file = reminders::reminders_update_clear(folder, issue_id);
    if (!file.ok()) return Err{std::move(file).error()};
    if (was_due) note_habit(folder, HabitKind::ReminderDone, issue_id, now);
    return list_of(std::move(file));
}

FsResult<std::vector<Reminder>> mark_ticket_reminder_seen(const std::filesystem::path& folder,
                                                          std::uint64_t issue_id,
                                                          const OffsetTime& now) {
    auto file = reminders::reminders_update_seen(folder, issue_id, now);
    if (!file.ok()) return Err{std::move(file).error()};
    return list_of(std::move(file));
}

// Returns the reminders that became due since the last take and marks them as announced in the
// same update, so each is handed out once.
FsResult<std::vector<Reminder>> take_due_reminders(const std::filesystem::path& folder,
                                                   const OffsetTime& now) {
    QO_TRY_ASSIGN(auto before, load_reminders(folder));
    // Looks first with a plain read, so the update is not run when there is nothing to announce.
    if (std::none_of(before.begin(), before.end(),
                     [&](const Reminder& r) { return is_due(r, now.utc) && !r.notified_at; }))
        return std::vector<Reminder>{};
    auto taken = reminders::reminders_update_take_due(folder, now);
    if (!taken.ok()) return Err{std::move(taken).error()};
    auto out = std::move(taken->stamped);
    // Earliest first; the stable sort keeps the file's order for reminders at the same moment.
    std::stable_sort(out.begin(), out.end(),
                     [](const Reminder& a, const Reminder& b) { return a.at.utc < b.at.utc; });
    return out;
}

// The limit is inclusive: a reminder is due at its exact moment. The store's own tests use the
// same comparison.
bool is_due(const Reminder& r, SysNanos now) {
    return r.at.utc <= now;
}

std::size_t count_due_unseen(std::span<const Reminder> reminders, SysNanos now) {
    return static_cast<std::size_t>(
        std::count_if(reminders.begin(), reminders.end(),
                      [&](const Reminder& r) { return is_due(r, now) && !r.seen_at; }));
}

std::string serialize_reminder_list(std::span<const Reminder> reminders) {
    json::Writer w(json::Layout::Compact);
    w.begin_array();
    for (const auto& r : reminders) records::write_reminder(w, r);
    w.end_array();
    return w.take();
}

// ---- Texts ----

std::string_view polish_plural(std::uint64_t n, std::string_view one, std::string_view few,
                               std::string_view many) {
    // Picks the noun form for a count. 1 takes one; 2, 3, 4, 22 and 104 take few; 0, 5, 12, 21 and
    // 112 take many.
    if (n == 1) return one;
    const auto last = n % 10;
    const auto last_two = n % 100;
    // The last two digits exclude the teens: 12 ends in 2 but takes many, while 22 has last_two 22
    // and takes few.
    if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return few;
    return many;
}

// Moves a leading tag behind the text, so "[UI] Fix login" becomes "Fix login [UI]" and the useful
// words come first. Only the first tag moves. A subject without a closing bracket, or with nothing
// after it, is returned unchanged.
std::string tag_to_end(std::string_view subject) {
    if (subject.empty() || subject.front() != '[') return std::string(subject);
    const auto close = subject.find(']', 1);
    if (close == std::string_view::npos) return std::string(subject);
    const auto tag = subject.substr(1, close - 1);
    const auto rest = detail::trim_white_space_start(subject.substr(close + 1));
    if (rest.empty()) return std::string(subject);
    return fmt::format("{} [{}]", rest, tag);
}

std::vector<std::string> ticket_lines(std::span<const TicketLine> entries, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i)
        out.push_back(fmt::format("#{} {}", entries[i].issue_id, tag_to_end(entries[i].subject)));
    return out;
}

// Counts the snoozes since the ticket's reminder was last done. With snoozes at 9:00 and 11:00 and
// a done entry at 10:00, the answer is 1. The first pass finds the latest done entry, so the
// habits need not be sorted.
std::uint64_t times_snoozed(std::span<const HabitEntry> habits, std::uint64_t issue_id) {
    std::optional<SysNanos> last_done;
    for (const auto& h : habits)
        if (h.kind == HabitKind::ReminderDone && h.issue_id == issue_id &&
            (!last_done || h.at.utc > *last_done))
            last_done = h.at.utc;
    return static_cast<std::uint64_t>(std::count_if(habits.begin(), habits.end(), [&](auto& h) {
        return h.kind == HabitKind::Snoozed && h.issue_id == issue_id &&
               (!last_done || h.at.utc > *last_done);
    }));
}

// A single snooze is not worth mentioning. Starting at two also lets the Polish text use "razy"
// for any count.
std::optional<std::string> snooze_count_text(bool polish, std::uint64_t count) {
    if (count < 2) return std::nullopt;
    return polish ? fmt::format("przesunięte {} razy", count)
                  : fmt::format("pushed {} times", count);
}

// Gives the hour without a leading zero and drops seconds, so 09:05:40 becomes "9:05".
// reminder_preset_list compares usual times with this exact form.
std::string time_phrase(LocalNanos t) {
    const auto day = date::floor<date::days>(t);
    const date::hh_mm_ss tod{date::floor<seconds>(t - day)};
    return fmt::format("{}:{:02}", tod.hours().count(), tod.minutes().count());
}

Notice reminder_notice_text(bool polish, std::span<const Reminder> due, const OffsetTime& now,
                            const date::time_zone* zone, const MirrorLookup& mirror,
                            std::span<const HabitEntry> habits) {
    Notice notice;
    if (due.empty()) return notice;
    const auto today = local_day(in_zone(now.utc, zone));
    auto snooze_of = [&](const Reminder& r) {
        return snooze_count_text(polish, times_snoozed(habits, r.issue_id));
    };
    auto mirrored = [&](const Reminder& r) {
        // The lookup itself may be empty, and then the reminder's stored subject is used.
        return mirror ? mirror(r.issue_id) : std::optional<MirroredTicket>{};
    };

    if (due.size() == 1) {
        const Reminder& r = due.front();
        // Only a notice about a single reminder names its ticket; the group notice below leaves
        // the field unset.
        notice.ticket = r.issue_id;
        const std::string phrase =
            with_snooze(date_phrase(polish, in_zone(r.at.utc, zone), today), snooze_of(r));
        // The mirrored ticket has the current subject, status and assignee, so it is preferred
        // over the subject saved when the reminder was set.
        if (auto t = mirrored(r)) {
            notice.title = tag_to_end(t->subject);
            notice.body = t->assignee ? fmt::format("{} {}, {}", phrase, t->status, *t->assignee)
                                      : fmt::format("{} {}", phrase, t->status);
        } else {
            notice.title = tag_to_end(r.subject);
            notice.body = phrase;
        }
        return notice;
    }

    const std::uint64_t n = due.size();
    notice.title = polish ? fmt::format("Przypomnienia: {} {}", n,
                                        polish_plural(n, "zgłoszenie", "zgłoszenia", "zgłoszeń"))
                          : fmt::format("{} reminders", n);
    std::vector<std::string> lines;
    // Lists at most three tickets; five reminders give three lines and "and 2 more".
    // take_due_reminders sorts by time, so these are the earliest.
    for (std::size_t i = 0; i < due.size() && i < 3; ++i) {
        const Reminder& r = due[i];
        auto t = mirrored(r);
        const std::string subject = tag_to_end(t ? t->subject : r.subject);
        if (auto snooze = snooze_of(r))
            lines.push_back(fmt::format("#{} {}, {}", r.issue_id, subject, *snooze));
        else
            lines.push_back(fmt::format("#{} {}", r.issue_id, subject));
    }
    if (n > 3)
        lines.push_back(polish ? fmt::format("i jeszcze {}", n - 3)
                               : fmt::format("and {} more", n - 3));
    notice.body = fmt::format("{}", fmt::join(lines, "\n"));
    return notice;
}

FsResult<std::optional<Notice>> due_reminder_notice(const std::filesystem::path& folder,
                                                    const NoticeContext& ctx) {
    // Must come before the take: reminders due while the user is away stay unstamped and can still
    // be announced later.
    if (ctx.away || !ctx.notifications) return std::optional<Notice>{};
    QO_TRY_ASSIGN(auto due, take_due_reminders(folder, ctx.now));
    if (due.empty()) return std::optional<Notice>{};
    const auto habits = habits_or_none(folder);
    return std::optional<Notice>{
        reminder_notice_text(ctx.polish, due, ctx.now, ctx.zone, ctx.mirror, habits)};
}

// ---- Presets ----

std::vector<ReminderPreset> reminder_preset_times(SysNanos now, const date::time_zone* zone) {
    std::vector<ReminderPreset> out;
    const OffsetTime local_now = in_zone(now, zone);
    const auto today = local_day(local_now);

    // Adds a real hour to the moment and cuts it to the minute: 10:20:45 gives 11:20:00. No local
    // time is involved, so a clock change cannot make this preset fail.
    const auto in_hour = date::floor<minutes>(now + hours{1});
    out.push_back({PresetKind::InHour, in_zone(in_hour, zone), false});

    const auto time_of_day = date::floor<seconds>(local_now.local() - today);
    // 15:00 is offered through 13:59:59, so it is more than an hour away on a normal day.
    if (time_of_day <= hours{13} + minutes{59} + seconds{59})
        if (auto t = at_time_of_day(zone, today, hours{15}))
            out.push_back({PresetKind::Afternoon, *t, false});

    const auto morning = first_working_day_after(today);
    // The flag tells whether that morning is a Monday, which serialize_reminder_presets passes on
    // so the label can say so.
    if (auto t = at_time_of_day(zone, morning, hours{9}))
        out.push_back({PresetKind::Morning, *t, date::weekday{morning} == date::Monday});

    const auto wd = date::weekday{today};
    // On a Friday the morning preset commonly lands on Monday already, so a separate next-week
    // entry would repeat it.
    if (working(today) && wd != date::Friday) {
        // Days to the coming Monday: Monday itself gives 7 - 0 = 7, and Wednesday gives 7 - 2 = 5.
        const auto monday = today + date::days{7 - (wd.iso_encoding() - 1)};
        if (auto t = at_time_of_day(zone, monday, hours{9}))
            out.push_back({PresetKind::NextWeek, *t, false});
    }
    return out;
}

std::optional<ReminderPreset> reminder_preset_list(SysNanos now, const date::time_zone* zone,
                                                   std::span<const std::string> usual_times) {
    std::vector<std::string> phrases;
    // The in-hour preset is left out because its time moves with the clock and would hide a usual
    // time only by chance.
    for (const auto& p : reminder_preset_times(now, zone))
        if (p.kind != PresetKind::InHour) phrases.push_back(time_phrase(p.at.local()));
    // Takes the first usual time that no fixed preset offers. Only the time of day is compared, so
    // "9:00" is skipped when the morning preset exists. Later candidates are not tried if the
    // chosen one proves unreadable.
    auto chosen = std::find_if(usual_times.begin(), usual_times.end(), [&](const std::string& u) {
        return std::find(phrases.begin(), phrases.end(), u) == phrases.end();
    });
    if (chosen == usual_times.end()) return std::nullopt;
    const auto time_of_day = read_hh_mm(*chosen);
    if (!time_of_day) return std::nullopt;

    const auto today = local_day(in_zone(now, zone));
    // Today is used only on a working day and with at least 30 minutes left: at 10:00, a usual
    // 10:30 is offered for today, while 10:20 moves to the next working day.
    if (working(today))
        if (auto t = at_time_of_day(zone, today, *time_of_day); t && t->utc >= now + seconds{1800})
            return ReminderPreset{PresetKind::Learned, *t, false};
    auto t = at_time_of_day(zone, first_working_day_after(today), *time_of_day);
    if (!t) return std::nullopt;
    return ReminderPreset{PresetKind::Learned, *t, false};
}

std::vector<ReminderPreset> reminder_presets(const std::filesystem::path& folder, SysNanos now,
                                             const date::time_zone* zone) {
    const auto habits = habits_or_none(folder);
    const auto usual = habits::usual_reminder_times(habits, 3);
    std::vector<ReminderPreset> out;
    // The learned time goes first, ahead of the fixed presets, and is simply absent when no usual
    // time qualifies.
    if (auto learned = reminder_preset_list(now, zone, usual)) out.push_back(*learned);
    auto fixed = reminder_preset_times(now, zone);
    out.insert(out.end(), fixed.begin(), fixed.end());
    return out;
}

std::string serialize_reminder_presets(std::span<const ReminderPreset> presets) {
    json::Writer w(json::Layout::Compact);
    w.begin_array();
    for (const auto& p : presets) {
        w.begin_object();
        w.key("kind");
        w.string(preset_kind_text(p.kind));
        // Only the morning preset carries the monday key; readers must not expect it on the other
        // kinds.
        if (p.kind == PresetKind::Morning) {
            w.key("monday");
            w.boolean(p.monday);
        }
        w.key("at");
        w.string(time_text::format_rfc3339(p.at));
        w.end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace qo_core::ticket_reminders
