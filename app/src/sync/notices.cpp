// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/notices.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "qo_core/base/time_text.h"
#include "qo_core/notice/notice_limit.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/remind/ticket_reminders.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_window.h"

namespace qo_tray_lib::notices {

namespace tr = qo_core::ticket_reminders;
using qo_core::records::HabitKind;

// Turns the tickets that newly need the user into desktop notifications, and holds the less urgent
// ones back for a better moment. digest_notices gathers the clock, presence, daily limit and habit
// log into a DigestContext; notice_digest then decides what to announce now and what stays in the
// digest record, and notice_count_text words the result as single notices or one summary. The
// record lives in the app state under notices_mutex and carries over from call to call. A click on
// a notice emits its target as a small JSON payload.
std::string notice_clicked_payload(const NoticeTarget& target) {
    switch (target.kind) {
        case NoticeTarget::Kind::ticket:
            return fmt::format("{{\"kind\":\"ticket\",\"id\":{}}}", target.id);
        case NoticeTarget::Kind::key:
            return R"({"kind":"key"})";
        case NoticeTarget::Kind::list:
            break;
    }
    return R"({"kind":"list"})";
}

// The click handler holds a reference to app and its own copy of target, so app has to outlive a
// notification that can still be clicked.
qo_platform::Status show_notification(app::App& app, const std::string& title,
                                      const std::string& body, NoticeTarget target) {
    // The label of the click where the desktop draws it as a button: the page's "Open".
    const std::string open = app::polish() ? "Otwórz" : "Open";
    return app.services.notifier.show(
        title, body,
        [&app, target] {
            app.emit("notice-clicked", notice_clicked_payload(target));
            shell::show_popover(app);
        },
        open);
}

Notice key_rejected_notice(bool polish) {
    const std::string_view server = qo_core::server_kind::server_name();
    return {
        "Korvatix Ridi",
        polish
            ? fmt::format("{} odrzuca Twój klucz API. Otwórz Korvatix Ridi i wklej nowy.", server)
            : fmt::format("Your {} API key was rejected. Open Korvatix Ridi to enter a new one.",
                          server),
        NoticeTarget::key()};
}

bool acted_since(const std::vector<qo_core::records::HabitEntry>& habits,
                 const std::optional<qo_core::records::LocalDateTime>& since,
                 const date::time_zone* zone) {
    // Without a start time or a zone nothing can be compared, and the answer is no activity.
    if (!since || !zone) return false;
    for (const auto& h : habits) {
        if (h.kind != HabitKind::Skipped && h.kind != HabitKind::Picked &&
            h.kind != HabitKind::Acted)
            continue;
        // Entries carry UTC instants while since is local wall time, so each is converted first.
        // An entry at exactly since counts.
        if (qo_core::time_text::in_zone(h.at.utc, zone).local() >= *since) return true;
    }
    return false;
}

namespace {

using needs_you::DigestItem;

bool urgent(const DigestItem& item) {
    // This relies on the numeric order of the kinds: values up to 1 are urgent, so reordering that
    // enum changes which tickets skip the hold.
    return static_cast<int>(item.kind) <= 1;
}

/// The ticket still needs the user and has something the user has not accepted.
bool still_counts(const state::StoreData& tray, std::uint64_t id) {
    if (!tray.needs_you.count(id)) return false;
    auto it = tray.issues.find(id);
    if (it == tray.issues.end()) return true;
    const std::uint64_t accepted = it->second.accepted_journal_id;
    // An accepted id of 0 means that nothing was accepted. With 40 accepted and 43 as the last
    // journal the ticket still counts; with 43 accepted it does not.
    return accepted == 0 || accepted < needs_you::last_journal_id(it->second.issue);
}

}  // namespace

std::vector<Notice> notice_count_text(const std::vector<DigestItem>& items, bool summary,
                                      bool polish) {
    const std::size_t n = items.size();
    if (n == 0) return {};
    // Four or more tickets are summed up in any case, two or three when summary is set, and a
    // single one keeps its own notice.
    if (n >= 4 || (n >= 2 && summary)) {
        std::vector<tr::TicketLine> entries;
        for (const auto& i : items) entries.push_back({i.issue_id, i.subject});
        auto lines = tr::ticket_lines(entries, 3);
        if (n > 3)
            lines.push_back(polish ? fmt::format("i jeszcze {}", n - 3)
                                   : fmt::format("and {} more", n - 3));
        std::string title =
            polish ? fmt::format("Twój ruch: {} {}", n,
                                 tr::polish_plural(n, "zgłoszenie", "zgłoszenia", "zgłoszeń"))
                   : fmt::format("Your move: {} tickets", n);
        return {Notice{std::move(title), fmt::format("{}", fmt::join(lines, "\n"))}};
    }
    std::vector<Notice> out;
    for (const auto& i : items)
        out.push_back({tr::tag_to_end(i.subject),
                       needs_you::needs_you_text(i.kind, i.actor, i.status, polish),
                       NoticeTarget::ticket(i.issue_id)});
    return out;
}

// Has three outcomes. A release within the day's limit announces held and new tickets together; a
// release past the limit drops the held ones and announces the urgent new ones; without a release
// the other new ones are held and the urgent ones still go out.
std::vector<Notice> notice_digest(app::DigestRecord& record, const std::vector<DigestItem>& items,
                                  const DigestContext& ctx, const state::StoreData& tray) {
    using std::chrono::seconds;
    // Held tickets go out once the user is present and has either acted or let 1800 seconds, half
    // an hour, pass since the hold began.
    bool release =
        !ctx.away && (ctx.acted || (record.since && ctx.now - *record.since >= seconds(1800)));
    // With nothing held there is no wait to run out, so activity alone can release.
    if (record.held.empty()) release = !ctx.away && ctx.acted;
    // A count from another day reads as 0, which restarts the limit when the date changes.
    const std::uint64_t today_count = record.day == ctx.today ? record.count : 0;
    std::size_t live = 0;
    for (const auto& h : record.held)
        if (still_counts(tray, h.issue_id)) ++live;
    const std::size_t batched =
        std::count_if(items.begin(), items.end(), [](const DigestItem& i) { return !urgent(i); });

    std::vector<DigestItem> urgent_items;
    for (const auto& i : items)
        if (urgent(i)) urgent_items.push_back(i);

    std::vector<Notice> notices;
    if (release && today_count < ctx.limit) {
        // Urgent tickets alone leave the day's count as it was; a held ticket that still counts,
        // or a new one that is not urgent, uses up one delivery.
        if (live + batched > 0) {
            record.day = ctx.today;
            record.count = today_count + 1;
        }
        std::vector<DigestItem> announce;
        // The exchange empties the record before the loop, so a release leaves nothing held and
        // the start time is reset below.
        for (auto& h : std::exchange(record.held, {})) {
            const bool renewed = std::any_of(items.begin(), items.end(), [&](const DigestItem& i) {
                return i.issue_id == h.issue_id;
            });
            // A held ticket that is also among the new items is left out, because the new item is
            // appended below and the ticket would be listed twice.
            if (!renewed && still_counts(tray, h.issue_id)) announce.push_back(std::move(h));
        }
        const bool kept = !announce.empty();
        announce.insert(announce.end(), items.begin(), items.end());
        notices = notice_count_text(announce, ctx.stale || kept, ctx.polish);
    } else if (release) {
        record.held.clear();
        notices = notice_count_text(urgent_items, ctx.stale, ctx.polish);
    } else {
        for (const auto& i : items) {
            if (urgent(i)) continue;
            // A newer item for the same ticket replaces the held one, so a ticket is held once,
            // with its latest reason.
            std::erase_if(record.held,
                          [&](const DigestItem& h) { return h.issue_id == i.issue_id; });
            record.held.push_back(i);
        }
        // A held ticket that is no longer the user's move would be dropped at the delivery:
        // dropped now, so that a week away holds no more than the tickets that wait.
        std::erase_if(record.held, [&](const DigestItem& h) {
            // A ticket announced now as urgent leaves the hold as well, or the release would
            // announce it again.
            return !still_counts(tray, h.issue_id) ||
                   std::any_of(urgent_items.begin(), urgent_items.end(),
                               [&](const DigestItem& u) { return u.issue_id == h.issue_id; });
        });
        notices = notice_count_text(urgent_items, ctx.stale, ctx.polish);
    }
    // The start time is set with the first held ticket and not moved by later ones, so a steady
    // flow of news cannot put the release off.
    if (record.held.empty())
        record.since.reset();
    else if (!record.since)
        record.since = ctx.now;
    return notices;
}

void digest_notices(app::App& app, const std::vector<DigestItem>& items, bool stale,
                    const state::StoreData& live) {
    auto* s = app.state();
    if (!s) return;
    DigestContext ctx;
    {
        std::lock_guard lock(s->presence_mutex);
        ctx.away = s->presence.away();
    }
    const date::time_zone* zone = qo_core::time_text::local_zone();
    ctx.now = qo_core::time_text::in_zone(
                  qo_core::records::Instant{std::chrono::duration_cast<std::chrono::nanoseconds>(
                      app.now().time_since_epoch())},
                  zone)
                  .local();
    ctx.today = qo_core::records::Date{date::floor<date::days>(ctx.now)};
    ctx.stale = stale;
    ctx.polish = app::polish();
    const qo_core::store_catalogue::StoreAccess shared{s->shared_dir};
    auto signals = qo_core::signals::load_signals(shared);
    auto limit = qo_core::notice_limit::your_move_notice_limit(
        signals.ok() ? signals.value() : std::vector<qo_core::records::Signal>{}, ctx.today);
    ctx.limit = limit ? limit->per_day : default_daily_limit;
    std::vector<Notice> notices;
    {
        // The lock spans reading and clearing the activity flag and updating the digest, so other
        // holders of the mutex see these as one step.
        std::lock_guard lock(s->notices_mutex);
        auto habits = qo_core::habits::load_habits(shared);
        ctx.acted =
            s->digest.activity ||
            acted_since(habits.ok() ? habits.value() : std::vector<qo_core::records::HabitEntry>{},
                        s->digest.since, zone);
        s->digest.activity = false;
        notices = notice_digest(s->digest, items, ctx, live);
    }
    // Shown after the mutex is released, so the desktop call does not keep others waiting for it.
    for (const auto& n : notices) (void)show_notification(app, n.title, n.body, n.target);
}

}  // namespace qo_tray_lib::notices
