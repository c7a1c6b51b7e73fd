// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/calendar/calendar.h"
#include "qo_core/remind/ticket_reminders.h"

namespace qo_core::ticket_reminders {

namespace {

using records::HabitKind;

const date::time_zone* warsaw() {
    return date::locate_zone("Europe/Warsaw");
}
// The text must be a valid time with an offset, as the parse result is dereferenced unchecked.
OffsetTime at(const char* text) {
    return *records::parse_offset_time(text);
}

// Fills in just what the notices need. The default subject "Stored" makes it visible when a text
// falls back to the reminder's own subject instead of the mirrored one.
Reminder reminder(std::uint64_t id, const char* when, const char* subject = "Stored") {
    Reminder r;
    r.issue_id = id;
    r.at = at(when);
    r.subject = subject;
    return r;
}

HabitEntry habit(HabitKind kind, std::uint64_t id, const char* when) {
    return HabitEntry{kind, id, at(when), std::nullopt};
}

// Days and hours are worked out in the Warsaw zone. By default there is no mirror and no habit, so
// the stored subject is used and no count of put-offs appears.
Notice text(bool polish, const std::vector<Reminder>& due, const char* now,
            const MirrorLookup& mirror = {}, const std::vector<HabitEntry>& habits = {}) {
    return reminder_notice_text(polish, due, at(now), warsaw(), mirror, habits);
}

// The installed calendar outlives the call, so each preset test installs its own before asking for
// presets. The set holds days off besides the weekend: with an empty set, Saturday and Sunday are
// still skipped.
void use_calendar(std::set<calendar::Date> days_off = {}) {
    calendar::Calendar c;
    c.days_off.kind = calendar::DaysOff::Kind::days;
    c.days_off.days = std::move(days_off);
    calendar::install_calendar(c);
}

// Puts the learned preset, if there is one, ahead of the fixed ones and serializes them as one
// list.
std::string presets_at(const char* now, const std::vector<std::string>& usual = {}) {
    const auto t = at(now).utc;
    std::vector<ReminderPreset> all;
    if (auto l = reminder_preset_list(t, warsaw(), usual)) all.push_back(*l);
    for (auto& p : reminder_preset_times(t, warsaw())) all.push_back(p);
    return serialize_reminder_presets(all);
}

}  // namespace

TEST(ReminderTexts, PolishPluralAndTagToEnd) {
    // In Polish, 1 takes the first form, numbers ending in 2 to 4 take the second and the rest
    // take the third. Those ending in 12 to 14 are the exception, so 22 and 102 are "few" but 12
    // and 112 are "many". 21 is "many" too, as the first form belongs to 1 alone.
    const std::pair<std::uint64_t, std::string_view> plurals[] = {
        {1, "one"},   {2, "few"},  {4, "few"},    {5, "many"},  {0, "many"}, {12, "many"},
        {14, "many"}, {22, "few"}, {112, "many"}, {102, "few"}, {21, "many"}};
    for (auto [n, form] : plurals) EXPECT_EQ(polish_plural(n, "one", "few", "many"), form) << n;

    // A tag moves when it opens the subject, is closed and has text after it; otherwise the
    // subject is returned unchanged. Just the first of several tags moves. The no-break space
    // after "[]" is dropped, but the trailing space stays, which gives two spaces before the moved
    // tag.
    const std::pair<std::string_view, std::string_view> subjects[] = {
        {"[Ops] Disk full", "Disk full [Ops]"},
        {"[Ops]", "[Ops]"},
        {"[Ops] ", "[Ops] "},
        {"[Ops Disk full", "[Ops Disk full"},
        {" [Ops] Disk full", " [Ops] Disk full"},
        {"[A] [B] rest", "[B] rest [A]"},
        {"[]\u00a0rest ", "rest  []"},
        {"plain", "plain"},
    };
    for (auto [in, out] : subjects) EXPECT_EQ(tag_to_end(in), out) << in;

    // The limit of 2 drops the third ticket, and each remaining line has its tag moved to the end.
    const TicketLine lines[] = {{7, "[X] a"}, {8, "b"}, {9, "c"}};
    EXPECT_EQ(ticket_lines(lines, 2), (std::vector<std::string>{"#7 a [X]", "#8 b"}));
}

TEST(ReminderTexts, OneReminderByHowFarBackItsDayLies) {
    struct Row {
        const char* when;
        const char* now;
        const char* en;
        const char* pl;
    };
    // The reminder's day decides the form: today gives the time alone, three days back adds the
    // weekday, and seven days back gives the date, since the weekday would then be the same as
    // today's.
    const Row rows[] = {
        {"2026-03-09T16:30:00+01:00", "2026-03-09T16:30:20+01:00", "Reminder for 16:30.",
         "Przypomnienie na 16:30."},
        // Given in UTC, read in the local zone.
        {"2026-03-06T08:05:00Z", "2026-03-09T10:00:00+01:00", "Reminder for 9:05 on Friday.",
         "Przypomnienie na piątek, 9:05."},
        {"2026-03-03T09:05:00+01:00", "2026-03-10T08:00:00+01:00", "Reminder for 9:05 on 3 Mar.",
         "Przypomnienie na 3 mar, 9:05."},
    };
    for (const auto& row : rows) {
        const std::vector<Reminder> due{reminder(4, row.when, "[Ops] Disk full")};
        auto en = text(false, due, row.now);
        // A notice about a single reminder carries its ticket number; one about several does not.
        EXPECT_EQ(en.ticket, 4u);
        EXPECT_EQ(en.title, "Disk full [Ops]");
        EXPECT_EQ(en.body, row.en);
        EXPECT_EQ(text(true, due, row.now).body, row.pl);
    }
}

TEST(ReminderTexts, MirroredTicketAndPutOffCount) {
    // Knows tickets 4 and 5 and has no assignee for 5. Its subjects differ from "Stored", so the
    // titles show which source was used.
    MirrorLookup mirror = [](std::uint64_t id) -> std::optional<MirroredTicket> {
        if (id == 4) return MirroredTicket{"[Web] Login broken", "In progress", "Anna Nowak"};
        if (id == 5) return MirroredTicket{"Export", "New", std::nullopt};
        return std::nullopt;
    };
    const char* now = "2026-03-09T10:00:00+01:00";
    const std::vector<HabitEntry> habits{
        habit(HabitKind::Snoozed, 4, "2026-03-01T10:00:00+01:00"),
        habit(HabitKind::ReminderDone, 4, "2026-03-02T10:00:00+01:00"),
        habit(HabitKind::Snoozed, 4, "2026-03-03T10:00:00+01:00"),
        habit(HabitKind::Snoozed, 4, "2026-03-04T10:00:00+01:00"),
        habit(HabitKind::Snoozed, 5, "2026-03-04T10:00:00+01:00"),
    };
    // Counting restarts after a finished reminder: ticket 4 has three put-offs, but the one before
    // ReminderDone is left out, which gives 2. Entries of another ticket don't count.
    EXPECT_EQ(times_snoozed(habits, 4), 2u);
    EXPECT_EQ(times_snoozed(habits, 5), 1u);

    auto one = text(false, {reminder(4, "2026-03-06T09:05:00+01:00")}, now, mirror, habits);
    EXPECT_EQ(one.title, "Login broken [Web]");
    // The body joins the day, the number of put-offs, the status and the assignee. The put-offs
    // are mentioned from the second one on.
    EXPECT_EQ(one.body, "Reminder for 9:05 on Friday, pushed 2 times. In progress, Anna Nowak");
    EXPECT_EQ(text(true, {reminder(4, "2026-03-09T09:05:00+01:00")}, now, mirror, habits).body,
              "Przypomnienie na 9:05, przesunięte 2 razy. In progress, Anna Nowak");
    // Put off once: no count; no assignee: no comma.
    EXPECT_EQ(text(false, {reminder(5, "2026-03-09T09:05:00+01:00")}, now, mirror, habits).body,
              "Reminder for 9:05. New");
}

TEST(ReminderTexts, SeveralRemindersAreListed) {
    MirrorLookup mirror = [](std::uint64_t id) -> std::optional<MirroredTicket> {
        if (id == 2) return MirroredTicket{"[A] Mirrored", "New", std::nullopt};
        return std::nullopt;
    };
    const std::vector<HabitEntry> habits{habit(HabitKind::Snoozed, 1, "2026-03-01T10:00:00Z"),
                                         habit(HabitKind::Snoozed, 1, "2026-03-02T10:00:00Z")};
    const char* now = "2026-03-09T10:00:00+01:00";
    std::vector<Reminder> due{reminder(1, "2026-03-09T08:00:00+01:00", "First"),
                              reminder(2, "2026-03-09T08:30:00+01:00", "Old subject")};
    // Ticket 1 isn't in the mirror and keeps its stored subject, while ticket 2 shows the mirrored
    // one instead of "Old subject". The status and times are left out of a list.
    auto two = text(false, due, now, mirror, habits);
    EXPECT_FALSE(two.ticket);
    EXPECT_EQ(two.title, "2 reminders");
    EXPECT_EQ(two.body, "#1 First, pushed 2 times\n#2 Mirrored [A]");
    EXPECT_EQ(text(true, due, now, mirror, habits).title, "Przypomnienia: 2 zgłoszenia");

    // With five due reminders, three are listed and the other 5 - 3 = 2 are summed up in the last
    // line.
    for (std::uint64_t id = 3; id <= 5; ++id) due.push_back(reminder(id, "2026-03-09T09:00:00Z"));
    auto five = text(false, due, now, mirror, habits);
    EXPECT_EQ(five.body, "#1 First, pushed 2 times\n#2 Mirrored [A]\n#3 Stored\nand 2 more");
    auto five_pl = text(true, due, now, mirror, habits);
    // Five takes the third Polish plural form, while two took the second one above.
    EXPECT_EQ(five_pl.title, "Przypomnienia: 5 zgłoszeń");
    EXPECT_TRUE(five_pl.body.ends_with("\ni jeszcze 2"));
}

TEST(ReminderPresets, FixedChoicesByTimeOfDayAndWorkingDays) {
    use_calendar();
    // Thursday 10:17:45: in an hour cut to the minute, this afternoon, Friday morning, Monday.
    EXPECT_EQ(presets_at("2026-03-05T10:17:45.5+01:00"),
              R"([{"kind":"inHour","at":"2026-03-05T11:17:00+01:00"},)"
              R"({"kind":"afternoon","at":"2026-03-05T15:00:00+01:00"},)"
              R"({"kind":"morning","monday":false,"at":"2026-03-06T09:00:00+01:00"},)"
              R"({"kind":"nextWeek","at":"2026-03-09T09:00:00+01:00"}])");

    // Writes the kinds as digits, 0 inHour, 1 afternoon, 2 morning and 3 nextWeek, so the expected
    // strings depend on the order of the enumerators.
    auto kinds = [](const char* now) {
        std::string out;
        for (const auto& p : reminder_preset_times(at(now).utc, warsaw()))
            out += std::to_string(static_cast<int>(p.kind));
        return out;
    };
    // The afternoon preset at 15:00 is offered until an hour before it. A tenth of a second before
    // 14:00 it is still there, and at 14:00 sharp it is gone.
    EXPECT_EQ(kinds("2026-03-05T13:59:59.9+01:00"), "0123");
    EXPECT_EQ(kinds("2026-03-05T14:00:00+01:00"), "023");
    EXPECT_EQ(kinds("2026-03-06T10:00:00+01:00"), "012");  // Friday: no next week

    // Saturday: Monday's morning and no next week.
    EXPECT_EQ(presets_at("2026-03-07T10:00:00+01:00"),
              R"([{"kind":"inHour","at":"2026-03-07T11:00:00+01:00"},)"
              R"({"kind":"afternoon","at":"2026-03-07T15:00:00+01:00"},)"
              R"({"kind":"morning","monday":true,"at":"2026-03-09T09:00:00+01:00"}])");

    // Thursday before a Friday off: the morning falls on Monday, as next week does.
    use_calendar({*records::parse_date("2026-03-06")});
    auto thursday = reminder_preset_times(at("2026-03-05T15:00:00+01:00").utc, warsaw());
    // At 15:00 the afternoon is gone, which leaves the hour, the morning and next week. The last
    // two share one time here and both are kept, whereas an ordinary Friday drops next week.
    ASSERT_EQ(thursday.size(), 3u);
    EXPECT_EQ(thursday[1].kind, PresetKind::Morning);
    EXPECT_TRUE(thursday[1].monday);
    EXPECT_EQ(thursday[1].at, thursday[2].at);
    EXPECT_EQ(time_text::format_rfc3339(thursday[2].at), "2026-03-09T09:00:00+01:00");
}

TEST(ReminderPresets, LearnedTime) {
    use_calendar();
    // Gives the learned time, or "none" when there is no such preset.
    auto learned = [](const char* now, std::vector<std::string> usual) -> std::string {
        auto p = reminder_preset_list(at(now).utc, warsaw(), usual);
        return p ? time_text::format_rfc3339(p->at) : "none";
    };
    // 15:00 is the afternoon preset until 14:00.
    EXPECT_EQ(learned("2026-03-05T10:00:00+01:00", {"15:00"}), "none");
    // A usual time that a fixed preset already covers is skipped and the next is tried, so 11:00
    // is taken, an hour ahead.
    EXPECT_EQ(learned("2026-03-05T10:00:00+01:00", {"15:00", "11:00"}),
              "2026-03-05T11:00:00+01:00");
    // From 14:00 the afternoon preset no longer covers 15:00, so it can be learned, and 50 minutes
    // ahead is far enough.
    EXPECT_EQ(learned("2026-03-05T14:10:00+01:00", {"15:00"}), "2026-03-05T15:00:00+01:00");
    // Less than 30 minutes ahead: the next working day.
    EXPECT_EQ(learned("2026-03-05T14:40:00+01:00", {"15:00"}), "2026-03-06T15:00:00+01:00");
    // The morning preset's phrase is 9:00; "09:00" is another text.
    EXPECT_EQ(learned("2026-03-05T10:00:00+01:00", {"9:00"}), "none");
    // On Friday at 10:00 the time 9:00 has passed, so it moves over the weekend to Monday.
    EXPECT_EQ(learned("2026-03-06T10:00:00+01:00", {"09:00"}), "2026-03-09T09:00:00+01:00");
    // An unreadable time drops the preset; the next one is not tried.
    EXPECT_EQ(learned("2026-03-05T10:00:00+01:00", {"noon", "11:00"}), "none");
    // Saturday is no working day, so even the first possible day is Monday.
    EXPECT_EQ(learned("2026-03-07T10:00:00+01:00", {"8:30"}), "2026-03-09T08:30:00+01:00");

    // The first 52 characters are exactly the opening bracket and the learned entry, which must
    // come before the fixed presets.
    EXPECT_EQ(presets_at("2026-03-05T14:10:00+01:00", {"16:00"}).substr(0, 52),
              R"([{"kind":"learned","at":"2026-03-05T16:00:00+01:00"})");
}

}  // namespace qo_core::ticket_reminders
