// SPDX-License-Identifier: MIT
// The calendar and My-time steps of a refresh cycle.
#include <fmt/format.h>

#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_tray_lib/sync/poll_cycle.h"

namespace qo_tray_lib::poll {

namespace client = qo_core::qo_client;
namespace calendar = qo_core::calendar;
namespace my_time = qo_core::my_time;
using date::sys_days;
using qo_core::Err;

// Turns the server's calendar feed into stored days, at most one feed a day once it is recorded as
// fetched, and checks the user's logged hours for short days. easy8_calendar_feed requests the
// span built by feed_path, expands each event with feed_event_days, which reads both ends through
// feed_event_date, and saves the result under shared_dir. run_my_time_checks is separate: it works
// on its own copy of the TimeCheck and returns that copy with the notices to show.
std::optional<Date> feed_event_date(const qo_core::json::Value& event, std::string_view key,
                                    const date::time_zone* zone) {
    if (!event.is_object()) return std::nullopt;
    auto it = event.find(std::string(key));
    if (it == event.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.size() < 10) return std::nullopt;
    if (text.size() == 10) return qo_core::records::parse_date(text);
    // A full time is turned into the date in the given zone, so 2024-05-01T23:30:00Z is 2 May in
    // Warsaw. Longer text that does not parse falls back on its first ten bytes.
    if (auto t = qo_core::time_text::parse_rfc3339(text)) {
        return calendar::local_date(
            std::chrono::system_clock::time_point{
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    t->utc.time_since_epoch())},
            zone);
    }
    // A character must start at byte 10, not a continuation byte of one.
    if ((static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
    return qo_core::records::parse_date(std::string_view(text).substr(0, 10));
}

std::vector<Date> feed_event_days(const qo_core::json::Value& event, const date::time_zone* zone) {
    auto first = feed_event_date(event, "start", zone);
    if (!first) return {};
    auto end = feed_event_date(event, "end", zone);
    // The end is exclusive: 1 May to 4 May gives the 1st, 2nd and 3rd. An end on or before the
    // start is dropped, which leaves the start day.
    if (end && sys_days{*end} <= sys_days{*first}) end.reset();
    bool all_day = true;
    if (event.is_object()) {
        auto it = event.find("allDay");
        if (it != event.end() && it->is_boolean()) all_day = it->get<bool>();
    }
    // An event with a time of day counts on its first day alone, even if it runs past midnight.
    if (!all_day || !end) return {*first};
    std::vector<Date> out;
    // The cap of 366 days bounds the list when an event has a far-off end.
    for (sys_days d{*first}; d < sys_days{*end} && out.size() < 366; d += date::days{1})
        out.push_back(Date{d});
    return out;
}

std::string feed_path(Date today) {
    auto seconds = [](sys_days d) {
        return std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count();
    };
    const sys_days t{today};
    // The bounds are Unix seconds at midnight UTC, 400 days before and after today.
    return fmt::format(qo_core::endpoints::easy8_calendar_feed, seconds(t - date::days{400}),
                       seconds(t + date::days{400}));
}

void easy8_calendar_feed(const Client& client, const std::filesystem::path& shared_dir, Date today,
                         const date::time_zone* zone) {
    if (calendar::easy8_calendar_fetched_on(shared_dir) == today) return;
    std::optional<std::string> name;
    auto user = client::current_user(client);
    if (user.ok()) {
        const auto& wt = user.value().working_time;
        (void)calendar::save_working_time(shared_dir, wt ? wt->hours : std::nullopt,
                                          wt ? wt->time_from : std::nullopt);
        if (wt) name = wt->name;
    }
    std::optional<std::vector<Date>> days;
    auto body = client::get_body(client, feed_path(today), client::lookup_answer_limit);
    if (body.ok()) {
        // An answer that is no JSON keeps the stored days; JSON that is no list empties them.
        qo_core::json::Reader reader(body.value());
        auto value = reader.read_value();
        // Text left over after the value also makes the answer count as no JSON.
        if (value.ok() && reader.finish().ok()) {
            days.emplace();
            if (value.value().is_array()) {
                for (const auto& event : value.value()) {
                    auto more = feed_event_days(event, zone);
                    days->insert(days->end(), more.begin(), more.end());
                }
            }
        }
    } else {
        switch (body.error().kind) {
            case ClientError::Kind::KeyRejected:
            case ClientError::Kind::Forbidden:
            case ClientError::Kind::NotFound:
                // The server refuses the feed, so an empty list is saved. Other failures leave
                // days unset, which is passed on as no new answer.
                days.emplace();
                break;
            default:
                break;
        }
    }
    (void)calendar::save_easy8_calendar(shared_dir, std::move(days), std::move(name), today);
}

// Because time is a copy, an error return leaves the caller's record untouched, including marks
// already set for the first kind.
qo_core::Result<MyTimeResult, ClientError> run_my_time_checks(
    const Client& client, state::TimeCheck time, const qo_core::records::ReminderSettings& settings,
    qo_core::records::LocalDateTime now, bool away, bool polish) {
    MyTimeResult out;
    const Date today{date::floor<date::days>(now)};
    // Built anew at each call, so the second kind and the pending test see the marks the loop has
    // just set.
    auto sent_of = [&] { return my_time::Sent{time.sent.gaps, time.sent.end_of_day}; };
    const auto kinds = my_time::my_time_check(now, settings);
    for (my_time::Kind k : {my_time::Kind::gaps, my_time::Kind::end_of_day}) {
        const bool due = my_time::my_time_due_slot(now, settings, sent_of()) == k;
        auto& list = k == my_time::Kind::gaps ? time.earlier : time.today;
        if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) {
            list.clear();
            continue;
        }
        // A list that still holds days is checked again even when no notice is due, so days filled
        // in since then drop out.
        if (!due && list.empty()) continue;
        const std::vector<Date> dates = k == my_time::Kind::end_of_day
                                            ? std::vector<Date>{today}
                                            : my_time::days_to_check(today);
        std::vector<qo_core::records::ShortDay> short_list;
        if (!dates.empty()) {
            auto entries = client::my_time_entries(client, dates.front(), dates.back());
            if (!entries.ok()) return Err{std::move(entries).error()};
            const sys_days t{today};
            // Sunday encodes as 0, so the days back to Monday are (0 + 6) % 7 = 6 on a Sunday and
            // (3 + 6) % 7 = 2 on a Wednesday. The history is the four full weeks before that
            // Monday.
            const sys_days monday = t - date::days{(date::weekday{t}.c_encoding() + 6) % 7};
            auto history = client::my_time_entries(client, Date{monday - date::days{28}},
                                                   Date{monday - date::days{1}});
            std::optional<double> usual;
            // A failed history request is not an error; the configured working hours stand in for
            // the usual ones.
            if (history.ok()) usual = my_time::hours_by_day(history.value(), Date{monday});
            const double expected = usual.value_or(calendar::working_hours_per_day());
            short_list = my_time::short_days(entries.value(), dates, today, expected);
        }
        // The slot is marked as sent even if there was nothing to report. While the user is away
        // it stays unmarked, and pending below reports it.
        if (due && !away) {
            if (auto n = my_time::my_time_notice(k, short_list, polish)) out.notices.push_back(*n);
            if (k == my_time::Kind::gaps) {
                time.sent.gaps = today;
            } else {
                time.sent.end_of_day = now;
            }
        }
        list = std::move(short_list);
    }
    out.pending = away && my_time::my_time_due_slot(now, settings, sent_of()).has_value();
    out.time = std::move(time);
    return out;
}

}  // namespace qo_tray_lib::poll
