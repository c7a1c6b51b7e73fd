// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/base/time_text.h"
#include "qo_core/plan/habit_record.h"
#include "qo_core/plan/learn.h"
#include "qo_core/plan/plan_record.h"
#include "qo_core/plan/skip_record.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/state/store_data.h"

// Today's plan: the tickets the user picked, then the few that need attention today, ranked by
// why, then what the learned model fills in.
namespace qo_tray_lib::plan {

/// The plan is made for the commands that ask for it and logs with them.
inline constexpr const char* log_target = "qo_tray_lib::commands";

using qo_core::records::HabitEntry;
using qo_core::records::Plan;
using qo_core::records::PlanEntry;
using qo_core::records::Skip;
using qo_core::time_text::OffsetTime;
using qo_core::time_text::SysNanos;
using Date = date::year_month_day;

/// Ranked rows that make it into the plan.
inline constexpr std::size_t plan_limit = 5;
/// Working days after which a ticket that waits for the user counts as stalled.
inline constexpr std::uint32_t waiting_threshold = 2;

/// Now, with the local zone it is read in.
struct Clock {
    OffsetTime now;  ///< with the local offset
    const date::time_zone* zone = nullptr;

    Date today() const;
    Date day_of(SysNanos t) const;
    /// The local midnight at the start of the day.
    SysNanos midnight(Date d) const;
};
Clock clock_at(std::chrono::system_clock::time_point now, const date::time_zone* zone);

/// What the plan's rules know of one ticket.
struct PlanCandidate {
    std::uint64_t issue_id = 0;
    std::optional<Date> due;
    std::optional<qo_core::records::PromiseHit> promise;
    std::optional<SysNanos> needs_you;
    std::optional<SysNanos> reminder;
    std::uint64_t priority_position = 0;
    std::optional<std::uint64_t> default_position;
    std::uint32_t carried = 0;
    std::optional<Date> carried_from;
    bool picked_previous_working_day = false;
};

/// The three members of a ticket's list row that the plan reads.
struct RowView {
    bool assignee_is_me = false;
    std::optional<std::string> due_date;
    std::optional<std::string> needs_you_at;
};
RowView plan_row_view(const state::IssueRecord& record, const state::StoreData& data);

/// Closed, or the resolved status in force.
bool is_done_status(const state::Lookups& lookups, std::uint64_t status_id);
/// The latest moment of the user's journals whose time reads.
std::optional<SysNanos> last_own_journal_time(const qo_core::records::Issue& issue,
                                              std::uint64_t user_id);
/// The entry of that kind and ticket with the latest `at` (the last among equal ones).
const HabitEntry* latest_habit_of_kind(const std::vector<HabitEntry>& habits,
                                       qo_core::records::HabitKind kind, std::uint64_t issue_id);
/// The `count` working days before the date, newest first.
std::vector<Date> backward_days(Date date, std::size_t count = 10);

/// One candidate per mirrored ticket, in ascending id. Needs a signed-in user.
std::vector<PlanCandidate> plan_candidates(const state::StoreData& data,
                                           const std::vector<HabitEntry>& habits,
                                           const Clock& clock);
qo_core::learn::TicketFacts ticket_facts(const qo_core::records::Issue& issue,
                                         const state::Lookups& lookups,
                                         const std::vector<HabitEntry>& habits,
                                         const qo_core::learn::HoursTable& hours,
                                         const Clock& clock);
/// The tickets the learning step may put into free places: the user's open tickets that moved
/// on since the user accepted them.
std::vector<qo_core::learn::LearnTicket> learn_tickets(const state::StoreData& data,
                                                       const std::vector<HabitEntry>& habits,
                                                       const qo_core::learn::HoursTable& hours,
                                                       const Clock& clock);

/// A ranked row while the plan is built.
struct RankedRow {
    PlanEntry entry;
    std::uint64_t priority_position = 0;
    std::optional<SysNanos> reference;
};
/// A ticket waiting for the user's move.
struct Waiting {
    SysNanos since{};
    std::uint64_t issue_id = 0;
    std::uint32_t days = 0;
};
struct RowContext {
    const Clock& clock;
    Date today;
    Date soon;
    std::uint32_t threshold = waiting_threshold;
    std::vector<Waiting>& waiting;
    std::uint64_t& due_reminders;
};
std::optional<RankedRow> plan_row(const PlanCandidate& candidate, RowContext& ctx);

/// The rule-made plan, without fill entries.
Plan build_plan_entries(const std::vector<PlanCandidate>& candidates,
                        const std::vector<Skip>& skips, const std::vector<std::uint64_t>& picked,
                        const Clock& clock, std::size_t limit = plan_limit,
                        std::uint32_t threshold = waiting_threshold);

/// Today's rule-made plan with what its learning step needs, taken from the tray state.
struct PlanDraft {
    Plan plan;
    qo_core::learn::LearnContext learn;
};
/// The draft of today's plan, none when the plan setting is off, or a failure text. Called
/// with the tray state held; it takes no store lock.
qo_core::Result<std::optional<PlanDraft>, std::string> plan_draft(const app::AppState& state,
                                                                  const state::StoreData& data,
                                                                  const Clock& clock);
/// The plan of the draft after the learning step, which writes the learned model's store
/// (waiting for its lock): called without the tray state held.
Plan learned_plan(const app::AppState& state, PlanDraft draft);

/// Whether some ticket that needs the user was not put off since it started to.
bool attention_iter_next(const state::StoreData& data, const std::vector<Skip>& active_skips);
/// Today's briefing still has open items: the attention test over today's skips (none while
/// the plan setting is off; an unreadable store counts as none).
bool briefing_attention(const app::AppState& state, const state::StoreData& data,
                        const Clock& clock);

}  // namespace qo_tray_lib::plan
