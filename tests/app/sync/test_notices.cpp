// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/base/time_text.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/sync/notices.h"

namespace qo_tray_lib::notices {
namespace {

using needs_you::DigestItem;
using needs_you::Kind;
using qo_core::records::LocalDateTime;

// The tests follow ticket events from the sync into the notices a user sees. Digest keeps a
// record, a tray state and a context across calls to run, so successive calls act as successive
// cycles: urgent items come out at once, others are held in the record until a delivery. The
// remaining tests cover the texts in English and Polish, and the check for whether the user has
// acted since a given moment. Times are handed over as local clock times, which local takes from a
// timestamp that must parse.
LocalDateTime local(const char* text) {
    return qo_core::time_text::parse_rfc3339(text)->local();
}

// Without a subject the title is derived from the id, so item 3 reads "Ticket 3". The person and
// status are fixed, which is why the expected texts name Alice.
DigestItem item(std::uint64_t id, Kind kind, std::string subject = "") {
    return {subject.empty() ? "Ticket " + std::to_string(id) : subject, "Alice", "Resolved", id,
            kind};
}

/// The digest of one cycle at a local time, with the tray state saying which tickets need
/// the user.
struct Digest {
    app::DigestRecord record;
    state::StoreData tray = state::store_data_default();
    DigestContext ctx;

    std::vector<Notice> run(const char* at, std::vector<DigestItem> items) {
        ctx.now = local(at);
        ctx.today = qo_core::records::Date{date::floor<date::days>(ctx.now)};
        // Items are entered as needing the user before the digest is built, because held items of
        // tickets outside this set are dropped. A test that erases an id must therefore do it
        // between runs.
        for (const auto& i : items) tray.needs_you.insert(i.issue_id);
        return notice_digest(record, items, ctx, tray);
    }
};

TEST(Digest, UrgentItemsGoOutAtOnceAndBatchedOnesWaitHalfAnHour) {
    Digest d;
    auto shown = d.run("2026-03-04T10:00:00Z", {item(1, Kind::Mentioned, "[Ops] Disk full")});
    ASSERT_EQ(shown.size(), 1u);
    // The leading "[Ops]" of the subject moves to the end of the title.
    EXPECT_EQ(shown[0],
              (Notice{"Disk full [Ops]", "Alice mentioned you", NoticeTarget::ticket(1)}));
    EXPECT_TRUE(d.record.held.empty());

    EXPECT_TRUE(d.run("2026-03-04T10:00:00Z",
                      {item(2, Kind::Commented), item(3, Kind::Commented), item(4, Kind::Resolved)})
                    .empty());
    EXPECT_EQ(d.record.held.size(), 3u);
    // The wait began at 10:00:00, so one second short of half an hour shows nothing, and 10:30:00
    // exactly delivers.
    EXPECT_TRUE(d.run("2026-03-04T10:29:59Z", {}).empty());
    shown = d.run("2026-03-04T10:30:00Z", {});
    ASSERT_EQ(shown.size(), 1u);
    // A summary names several tickets: a click on it leads to the list.
    EXPECT_EQ(shown[0], (Notice{"Your move: 3 tickets", "#2 Ticket 2\n#3 Ticket 3\n#4 Ticket 4",
                                NoticeTarget{}}));
    EXPECT_TRUE(d.record.held.empty());
    EXPECT_FALSE(d.record.since);
    // The summary of three tickets counts once, and the urgent notice before it did not count at
    // all.
    EXPECT_EQ(d.record.count, 1u);
}

TEST(Digest, DeliveryDropsWhatNoLongerCountsAndWhatANewItemRenews) {
    Digest d;
    d.run("2026-03-04T10:00:00Z", {item(2, Kind::Commented), item(3, Kind::Commented)});
    d.tray.needs_you.erase(2);  // no longer the user's move
    // Activity by the user ends the wait early: the held items go out after five minutes instead
    // of thirty.
    d.ctx.acted = true;
    auto shown = d.run("2026-03-04T10:05:00Z", {item(3, Kind::Resolved)});
    ASSERT_EQ(shown.size(), 1u);  // #3 once, as the new item
    EXPECT_EQ(shown[0], (Notice{"Ticket 3", "Alice resolved it, confirm or reopen",
                                NoticeTarget::ticket(3)}));
}

TEST(Digest, AwayHoldsEvenAfterActivityAndUrgentItemsStillGoOut) {
    Digest d;
    d.ctx.away = true;
    d.ctx.acted = true;
    auto shown = d.run("2026-03-04T10:00:00Z", {item(2, Kind::Commented), item(5, Kind::Assigned)});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, "Alice assigned it to you");
    // Two hours is far past the half hour, yet being away outranks both the elapsed time and the
    // activity.
    EXPECT_TRUE(d.run("2026-03-04T12:00:00Z", {}).empty());
    EXPECT_EQ(d.record.held.size(), 1u);
    // A new urgent item of a held ticket takes its place.
    d.run("2026-03-04T12:01:00Z", {item(2, Kind::Mentioned)});
    // The held comment is dropped in favour of the mention, so ticket 2 is not announced a second
    // time later.
    EXPECT_TRUE(d.record.held.empty());
}

TEST(Digest, AWeekAwayHoldsOnlyTheTicketsThatStillWait) {
    Digest d;
    d.ctx.away = true;
    d.run("2026-03-04T10:00:00Z", {item(2, Kind::Commented), item(3, Kind::Commented)});
    ASSERT_EQ(d.record.held.size(), 2u);
    // #2 left the list (or was read elsewhere): the next cycle no longer holds it.
    d.tray.needs_you.erase(2);
    d.run("2026-03-04T10:03:00Z", {item(4, Kind::Commented)});
    std::vector<std::uint64_t> held;
    for (const auto& h : d.record.held) held.push_back(h.issue_id);
    EXPECT_EQ(held, (std::vector<std::uint64_t>{3, 4}));
    // Nothing left waiting: the wait starts again with the next held item.
    d.tray.needs_you.clear();
    d.run("2026-03-04T10:06:00Z", {});
    EXPECT_TRUE(d.record.held.empty());
    EXPECT_FALSE(d.record.since);
}

TEST(Digest, TheDailyLimitDropsBatchedItemsButNeverUrgentOnes) {
    Digest d;
    d.ctx.acted = true;
    // With activity set, each run delivers its single item at once, so six runs use up the six
    // counted notices of the day.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.run("2026-03-04T10:00:00Z", {item(10 + i, Kind::Commented)}).size(), 1u) << i;
    EXPECT_EQ(d.record.count, 6u);
    auto shown =
        d.run("2026-03-04T11:00:00Z", {item(20, Kind::Commented), item(21, Kind::Assigned)});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ticket 21");
    // The comment on ticket 20 was dropped, not held, so it cannot turn up the next day.
    EXPECT_TRUE(d.record.held.empty());
    // A new day starts the count again.
    EXPECT_EQ(d.run("2026-03-05T08:00:00Z", {item(22, Kind::Commented)}).size(), 1u);
    EXPECT_EQ(d.record.count, 1u);
}

// The second argument asks for one summary and the third for Polish. Two items stay separate
// unless a summary is asked for, five are summed up regardless, and a single item keeps its own
// notice even when a summary is asked for.
TEST(NoticeCountText, SingleNoticesOrOneSummaryInBothLanguages) {
    std::vector<DigestItem> two{item(1, Kind::Commented), item(2, Kind::Commented)};
    EXPECT_EQ(notice_count_text(two, false, false).size(), 2u);
    EXPECT_EQ(notice_count_text(two, true, false),
              (std::vector<Notice>{{"Your move: 2 tickets", "#1 Ticket 1\n#2 Ticket 2"}}));
    struct Case {
        std::size_t n;
        const char* title;
        const char* last_line;
    };
    // A summary names three tickets and counts the rest: 5 gives 2 more, 22 gives 19. Polish needs
    // "zgłoszenia" for numbers ending in 2 to 4, except 12 to 14, hence the different forms for 12
    // and 22.
    for (const Case& c : {Case{5, "Twój ruch: 5 zgłoszeń", "i jeszcze 2"},
                          Case{12, "Twój ruch: 12 zgłoszeń", "i jeszcze 9"},
                          Case{22, "Twój ruch: 22 zgłoszenia", "i jeszcze 19"}}) {
        std::vector<DigestItem> items;
        for (std::size_t i = 1; i <= c.n; ++i) items.push_back(item(i, Kind::Commented));
        auto shown = notice_count_text(items, false, true);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, c.title);
        EXPECT_EQ(shown[0].body.substr(shown[0].body.rfind('\n') + 1), c.last_line);
    }
    EXPECT_EQ(notice_count_text({item(1, Kind::Commented)}, true, true)[0].body,
              "Komentarz: Alice");
}

TEST(ActedSince, OnlySkipsPicksAndActionsAtOrAfterTheMomentCount) {
    auto zone = date::locate_zone("Europe/Warsaw");
    auto habit = [](qo_core::records::HabitKind kind, const char* at) {
        return qo_core::records::HabitEntry{kind, 1, *qo_core::time_text::parse_rfc3339(at), {}};
    };
    using K = qo_core::records::HabitKind;
    const auto since = local("2026-03-04T11:00:00Z");  // 11:00 in Warsaw
    // Without a moment to compare with, no action counts.
    EXPECT_FALSE(acted_since({habit(K::Acted, "2026-03-04T11:00:00Z")}, std::nullopt, zone));
    // Warsaw is one hour ahead of UTC in early March, so 10:00Z is exactly 11:00 there, and an
    // action at the very moment counts.
    EXPECT_TRUE(acted_since({habit(K::Acted, "2026-03-04T10:00:00Z")}, since, zone));
    EXPECT_TRUE(acted_since({habit(K::Picked, "2026-03-04T11:00:00+01:00")}, since, zone));
    // One second before the moment is too early.
    EXPECT_FALSE(acted_since({habit(K::Skipped, "2026-03-04T09:59:59Z")}, since, zone));
    // Both entries are late enough, so it is their kind alone that rules them out.
    EXPECT_FALSE(acted_since(
        {habit(K::Opened, "2026-03-04T12:00:00Z"), habit(K::Snoozed, "2026-03-04T12:00:00Z")},
        since, zone));
}

TEST(KeyRejectedNotice, NamesTheServerInBothLanguages) {
    // The server kind is shared by the whole process and decides which server name the text uses,
    // so it is set before each expectation.
    qo_core::server_kind::set_server_kind(true);
    EXPECT_EQ(key_rejected_notice(false),
              (Notice{"Korvatix Ridi",
                      "Your Redmine API key was rejected. Open Korvatix Ridi to enter a new one.",
                      NoticeTarget::key()}));
    qo_core::server_kind::set_server_kind(false);
    EXPECT_EQ(key_rejected_notice(true).body,
              "Easy8 odrzuca Twój klucz API. Otwórz Korvatix Ridi i wklej nowy.");
}

}  // namespace
}  // namespace qo_tray_lib::notices
