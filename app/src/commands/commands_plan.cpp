// SPDX-License-Identifier: MIT
// The daily plan, the habits log, the plan's learning and muted suggestions.
#include <fmt/format.h>

#include "qo_core/calendar/calendar.h"
#include "qo_core/plan/briefing.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/plan/learn.h"
#include "qo_core/plan/mutes.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/view/plan_day.h"

namespace qo_tray_lib::commands {

namespace {

namespace cal = qo_core::calendar;
using qo_core::Err;
using qo_core::records::HabitKind;
using qo_core::store_catalogue::PlanStoreAccess;
using qo_core::store_catalogue::StoreAccess;

// Dereferences the state without a check, and the commands below don't call require_state. They
// rely on the state being in place before any of them runs.
app::AppState& state_of(CommandContext& c) {
    return *c.app.state();
}
StoreAccess shared(const app::AppState& s) {
    return {s.shared_dir};
}
// The learned model has a store for each program, so its access carries the tag "tray" besides the
// directory. The habits, mutes and signals go through shared() instead.
PlanStoreAccess model_store(const app::AppState& s) {
    return {s.shared_dir, "tray"};
}

const date::time_zone* zone() {
    return qo_core::time_text::local_zone();
}
// Joins the instant and the zone into one value. A command that needs both should take one clock
// and pass it on, so that its steps agree on which day it is.
plan::Clock clock_of(CommandContext& c) {
    return plan::clock_at(c.app.now(), zone());
}

namespace names = qo_core::store_catalogue::names;

// A shared store that could not be read or written, named in the user's words.
Outcome fail_store(std::string_view store_name, const qo_core::store::FsError& e) {
    return Err{store_failure(store_name, e)};
}

/// The guard of the commands that need a server: the saved address, or the connect text.
CommandResult<std::string> saved_address(app::AppState& s) {
    // The address is copied into the result while the lock is held, so the caller may use it
    // freely afterwards. A missing address and an empty one are treated alike.
    std::lock_guard lock(s.tray_mutex);
    if (s.tray.base_url && !s.tray.base_url->empty()) return *s.tray.base_url;
    return Err{Failure::text(error_texts::connect_first_text())};
}

// No plan becomes the bare word null, which is valid both as a whole reply and inside the object
// that skip_plan builds.
std::string plan_json(const std::optional<plan::Plan>& p) {
    return p ? qo_core::records::serialize_plan_view(*p) : std::string("null");
}

/// The plan of today from a draft made while `lock` holds the tray state; the lock is let go
/// before the learned model's store is waited for.
CommandResult<std::optional<plan::Plan>> build(app::AppState& s, const plan::Clock& clock,
                                               std::unique_lock<std::mutex>& lock) {
    // The draft reads s.tray, so `lock` must already be held on entry. It is released on every
    // path, a failed draft included, and the caller must not count on holding it after the call.
    auto draft = plan::plan_draft(s, s.tray, clock);
    lock.unlock();
    if (!draft.ok()) return Err{Failure::text(draft.error())};
    // There are three outcomes: an error, no plan at all, and a plan. The middle one is a success
    // with an empty value, which plan_json turns into null.
    if (!draft.value()) return std::optional<plan::Plan>{};
    return std::optional<plan::Plan>{plan::learned_plan(s, std::move(*draft.value()))};
}

/// The shared tail of the plan changes: attention, tray icon, the fresh plan.
CommandResult<std::optional<plan::Plan>> rebuild_plan(CommandContext& c) {
    // Call this after the store has been changed, as it works out the attention value and the plan
    // from what is there now. One clock serves both, so they can't fall on different sides of
    // midnight.
    auto& s = state_of(c);
    const auto clock = clock_of(c);
    std::unique_lock lock(s.tray_mutex);
    s.briefing_attention = plan::briefing_attention(s, s.tray, clock);
    // Runs with tray_mutex held, so refresh_tray_icon must not lock that mutex itself: a
    // std::mutex is not recursive. It comes after the attention value is set, so that the icon can
    // show the new one.
    shell::refresh_tray_icon(c.app);
    return build(s, clock, lock);
}

Outcome answer_rebuilt(CommandContext& c) {
    auto rebuilt = rebuild_plan(c);
    if (!rebuilt.ok()) return Err{std::move(rebuilt).error()};
    return plan_json(rebuilt.value());
}

// Only builds the plan. The attention value and the tray icon are left alone, as nothing has been
// changed by asking.
Outcome get_plan(CommandContext& c, const CommandArgs&) {
    auto& s = state_of(c);
    // Checked before the lock below, because saved_address takes tray_mutex itself and would block
    // on it otherwise.
    if (auto key = saved_address(s); !key.ok()) return Err{std::move(key).error()};
    const auto clock = clock_of(c);
    std::unique_lock lock(s.tray_mutex);
    auto built = build(s, clock, lock);
    if (!built.ok()) return Err{std::move(built).error()};
    return plan_json(built.value());
}

// Stores the skip, notes it as a habit, then rebuilds the plan. The reply carries the date the
// skip lasts until as well as the plan, which is why it doesn't end in answer_rebuilt.
Outcome skip_plan(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto id, a.id("id"));
    auto& s = state_of(c);
    if (auto key = saved_address(s); !key.ok()) return Err{std::move(key).error()};
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    // Kept in a local because the function passed below refers to it for as long as skip_in_plan
    // runs. That function lets the store code ask whether a given date is a day off.
    const auto calendar = cal::current_calendar();
    auto until = qo_core::briefing::skip_in_plan(
        shared(s), id, now, [&](date::year_month_day d) { return cal::is_day_off(*calendar, d); });
    // A failed skip ends here, with nothing logged and no rebuild. The habit entry that follows is
    // an extra: its result is dropped, so a log that can't be written doesn't fail a skip already
    // stored.
    if (!until.ok()) return fail_store(names::briefing, until.error());
    (void)qo_core::habits::record_habit(shared(s), HabitKind::Skipped, id, std::nullopt, now);
    // The skip is in the store by now, so an error from the rebuild reports a missing plan, not an
    // undone skip.
    auto rebuilt = rebuild_plan(c);
    if (!rebuilt.ok()) return Err{std::move(rebuilt).error()};
    // Doubled braces stand for single ones in fmt. With D as the date and no plan the reply is
    // {"until":"D","plan":null}; the plan goes in unquoted because it is JSON already.
    return fmt::format(R"({{"until":"{}","plan":{}}})",
                       qo_core::time_text::format_date(until.value()), plan_json(rebuilt.value()));
}

// Picking hands back what the pick replaced. That is kept in the state so that unpick_plan can put
// it back.
Outcome pick_plan(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto id, a.id("id"));
    auto& s = state_of(c);
    if (auto key = saved_address(s); !key.ok()) return Err{std::move(key).error()};
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    const auto today = clock_of(c).today();
    auto replaced = qo_core::briefing::pick_in_plan(shared(s), id, today);
    if (!replaced.ok()) return fail_store(names::briefing, replaced.error());
    (void)qo_core::habits::record_habit(shared(s), HabitKind::Picked, id, std::nullopt, now);
    {
        // There is one slot, and each pick overwrites it. After picking 12 and then 15 only the
        // undo of 15 is kept. The slot has its own mutex, so tray_mutex is not needed for it.
        std::lock_guard lock(s.pick_undo_mutex);
        s.pick_undo = app::PlanPickUndo{id, std::move(replaced).value()};
    }
    return answer_rebuilt(c);
}

Outcome unpick_plan(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto id, a.id("id"));
    auto& s = state_of(c);
    if (auto key = saved_address(s); !key.ok()) return Err{std::move(key).error()};
    qo_core::briefing::PickUndo restore;
    {
        std::lock_guard lock(s.pick_undo_mutex);
        // Used only if the last pick was of this very ticket; otherwise `restore` stays as it was
        // default-made. After picks of 12 and then 15, unpicking 12 finds 15 in the slot and
        // restores nothing remembered.
        if (s.pick_undo && s.pick_undo->issue_id == id) restore = s.pick_undo->replaced;
        // The slot is emptied whether it matched or not, so a remembered pick is used at most
        // once.
        s.pick_undo.reset();
    }
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    const auto today = clock_of(c).today();
    if (auto st = qo_core::briefing::unpick_in_plan(shared(s), id, today, restore); !st.ok())
        return fail_store(names::briefing, st.error());
    (void)qo_core::habits::undo_habit(shared(s), HabitKind::Picked, id, now);
    return answer_rebuilt(c);
}

// The reverse of skip_plan: lifts the skip in the store, takes the Skipped habit back and answers
// with the rebuilt plan. As there, the outcome of the habit step is not reported.
Outcome unskip_plan(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto id, a.id("id"));
    auto& s = state_of(c);
    if (auto key = saved_address(s); !key.ok()) return Err{std::move(key).error()};
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    const auto today = clock_of(c).today();
    if (auto st = qo_core::briefing::unskip_in_plan(shared(s), id, today); !st.ok())
        return fail_store(names::briefing, st.error());
    (void)qo_core::habits::undo_habit(shared(s), HabitKind::Skipped, id, now);
    return answer_rebuilt(c);
}

Outcome habits_answer(
    const qo_core::store::FsResult<std::vector<qo_core::records::HabitEntry>>& r) {
    if (!r.ok()) return fail_store(names::habits, r.error());
    return qo_core::records::serialize_habit_entries(r.value());
}

Outcome note_habit(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto kind_text, a.text("kind"));
    const auto kind = qo_core::records::habit_kind_from_text(kind_text);
    // An unknown kind is refused as a bad argument before the id is read and before anything is
    // stored. The message quotes the text that was sent.
    if (!kind) return Err{a.invalid("kind", fmt::format("unknown variant `{}`", kind_text))};
    QO_TRY_ASSIGN(const auto id, a.id("issueId"));
    QO_TRY_ASSIGN(auto extra, a.optional_text("extra"));
    auto& s = state_of(c);
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    auto r = qo_core::habits::record_habit(shared(s), *kind, id, std::move(extra), now);
    // Here the habit is the whole purpose of the call, so a failed write is reported. When picking
    // or skipping, the same failure is passed over.
    if (!r.ok()) return fail_store(names::habits, r.error());
    return std::string("null");
}

// Answers with the habits that are left, so the page can replace its list without asking again.
Outcome forget_reminder_time(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto time, a.text("time"));
    return habits_answer(qo_core::habits::forget_reminder_time_habits(shared(state_of(c)), time));
}

// A log that can't be read gives an empty list, not an error, so the page can't tell the two cases
// apart from this reply.
Outcome get_habits(CommandContext& c, const CommandArgs&) {
    auto r = qo_core::habits::load_habits(shared(state_of(c)));
    return qo_core::records::serialize_habit_entries(
        r.ok() ? r.value() : std::vector<qo_core::records::HabitEntry>{});
}

// One element of the `picks` argument. The default of `accepted` is never handed on, because
// read_picks refuses an element that doesn't state it.
struct Pick {
    std::string key;
    bool accepted = false;
};

// Reads an array of objects straight from the reader, with the members in any order. The first
// error ends the reading, and the reader must have consumed each value in full before the next key
// or element is asked for.
qo_core::json::Status read_picks(qo_core::json::Reader& r, std::vector<Pick>& out) {
    QO_TRY(r.begin_array());
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_element());
        if (!more) break;
        Pick p;
        // The flags are needed because an empty key and a false `accepted` are values in their own
        // right and look just like the defaults.
        bool have_key = false, have_accepted = false;
        QO_TRY(r.begin_object());
        std::string member;
        for (;;) {
            QO_TRY_ASSIGN(bool next, r.next_key(member));
            if (!next) break;
            if (member == "key") {
                QO_TRY(r.read_string_into(p.key));
                have_key = true;
            } else if (member == "accepted") {
                QO_TRY_ASSIGN(p.accepted, r.read_bool());
                have_accepted = true;
            } else {
                // Unknown members are allowed, but their value has to be consumed, or the next
                // call of next_key would meet a value where it expects a key.
                QO_TRY(r.skip_value());
            }
        }
        // Checked once the object has ended, as only then is it known what was left out. An
        // element {"key":"x"} passes this line and fails on the next one.
        if (!have_key) return Err{r.data_error("missing field `key`")};
        if (!have_accepted) return Err{r.data_error("missing field `accepted`")};
        out.push_back(std::move(p));
    }
    return r.finish();
}

Outcome note_picks(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto id, a.id("id"));
    QO_TRY_ASSIGN(const auto picks, a.record<std::vector<Pick>>("picks", read_picks));
    auto& s = state_of(c);
    const auto now = qo_core::time_text::local_now_seconds(c.app.now(), zone());
    // The signals are written one by one, all with the same time. If the third of five fails, the
    // first two stay recorded and the last two are not tried. An empty array writes nothing and
    // still answers null.
    for (const auto& p : picks) {
        auto st = qo_core::signals::record_signal(
            shared(s), qo_core::signals::new_pick_signal(p.key, id, p.accepted, now));
        if (!st.ok()) return fail_store(names::signals, st.error());
    }
    return std::string("null");
}

// Sums up the tray's model together with the habits. Habits that can't be read count as none, so
// the summary is then made from the model alone.
Outcome plan_learning(CommandContext& c, const CommandArgs&) {
    auto& s = state_of(c);
    const auto model = qo_core::learn::load_plan_learn(model_store(s));
    auto habits = qo_core::habits::load_habits(shared(s));
    const auto clock = clock_of(c);
    const auto summary = qo_core::learn::plan_learning_summary(
        model, habits.ok() ? habits.value() : std::vector<qo_core::records::HabitEntry>{},
        clock.now, clock.zone);
    return qo_core::records::serialize_learn_stats(summary);
}

// Resets the model only; habits, mutes and signals stay, and forget_learned is the command that
// clears those too. The reply is a fresh summary read back from the store after the reset.
Outcome reset_plan_learning(CommandContext& c, const CommandArgs& a) {
    if (auto st = qo_core::learn::reset_plan_learn(model_store(state_of(c))); !st.ok())
        return fail_store(names::plan_learn_tray, st.error());
    return plan_learning(c, a);
}

Outcome forget_learned(CommandContext& c, const CommandArgs&) {
    auto& s = state_of(c);
    namespace names = qo_core::store_catalogue::names;
    using qo_core::learn::plan_learn_store_name;
    // Every store it clears is held first: one that is busy leaves them all as they were.
    const auto held = qo_core::store::store_lock_each({
        {s.shared_dir, std::string(names::habits)},
        {s.shared_dir, std::string(names::mutes)},
        {s.shared_dir, plan_learn_store_name("team")},
        {s.shared_dir, plan_learn_store_name("tray")},
        {s.shared_dir, std::string(names::signals)},
    });
    // Any of the five stores may be the one that could not be held, so the message takes the
    // file's name from the error. On success `held` lives until the function returns, which keeps
    // the locks over all the steps below.
    if (!held.ok())
        return Err{file_failure(held.error().file, held.error(), error_texts::FileUse::Save)};
    // The steps run in a fixed order and stop at the first failure. If clearing the mutes fails,
    // the habits are already gone while the model and the signals remain.
    auto habits = qo_core::habits::clear_habits(shared(s));
    if (!habits.ok()) return fail_store(names::habits, habits.error());
    if (auto st = qo_core::mutes::clear_mutes(shared(s)); !st.ok())
        return fail_store(names::mutes, st.error());
    // Gets the tray's access, while the lock list above names both the "team" and the "tray"
    // store. A failure is reported under the tray store's name.
    if (auto st = qo_core::learn::forget_plan_learning(model_store(s)); !st.ok())
        return fail_store(names::plan_learn_tray, st.error());
    if (auto st = qo_core::signals::delete_signals(shared(s)); !st.ok())
        return fail_store(names::signals, st.error());
    // The list comes from clear_habits itself, so the reply needs no second read of the store.
    return qo_core::records::serialize_habit_entries(habits.value());
}

qo_core::time_text::SysNanos utc_now(CommandContext& c) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(c.app.now());
}

Outcome mute_suggestion(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto key, a.text("key"));
    // The time is cut down to whole seconds, not rounded, so a mute is never dated ahead of the
    // clock: 10:15:59.9 is stored as 10:15:59.
    const auto at = qo_core::time_text::format_utc_seconds(
        std::chrono::floor<std::chrono::seconds>(c.app.now()));
    if (auto st = qo_core::mutes::add_mute(shared(state_of(c)), key, at); !st.ok())
        return fail_store(names::mutes, st.error());
    return std::string("null");
}

Outcome forget_suggestion(CommandContext& c, const CommandArgs& a) {
    QO_TRY_ASSIGN(const auto key, a.text("key"));
    if (auto st = qo_core::mutes::remove_mute(shared(state_of(c)), key); !st.ok())
        return fail_store(names::mutes, st.error());
    return std::string("null");
}

// A store that can't be read is an error here, unlike in get_habits. The failure is built directly
// because fail_store has no way to ask for the wording of a read.
Outcome muted_suggestions(CommandContext& c, const CommandArgs&) {
    auto mutes = qo_core::mutes::load_mutes(shared(state_of(c)), utc_now(c));
    if (!mutes.ok())
        return Err{store_failure(names::mutes, mutes.error(), error_texts::FileUse::Read)};
    return qo_core::mutes::serialize_mute_pairs(mutes.value());
}

// Joins the muted keys with the names known from the tray state. The mutes are loaded before the
// lock is taken, so tray_mutex isn't held while a file is read.
Outcome learned_suggestions(CommandContext& c, const CommandArgs&) {
    auto& s = state_of(c);
    auto mutes = qo_core::mutes::load_mutes(shared(s), utc_now(c));
    if (!mutes.ok())
        return Err{store_failure(names::mutes, mutes.error(), error_texts::FileUse::Read)};
    std::vector<qo_core::mutes::LearnedSuggestion> rows;
    {
        std::lock_guard lock(s.tray_mutex);
        qo_core::mutes::NameMaps names;
        // Names are gathered from the tickets the tray holds at this moment, so the names
        // available depend on what has been loaded so far.
        for (const auto& [id, record] : s.tray.issues)
            qo_core::mutes::add_ticket_names(names, record.issue);
        // Assigned after the loop on purpose to be kept in this order: the assignment replaces the
        // whole map, so the lookups take precedence over anything the tickets might have put
        // there.
        names.statuses = s.tray.lookups.statuses;
        names.users = s.tray.lookups.users;
        // The rows are made under the lock and kept outside the block, which lets the serializing
        // happen after the lock is gone.
        rows = qo_core::mutes::learned_rows(mutes.value(), names);
    }
    return qo_core::mutes::serialize_learned_suggestions(rows);
}

}  // namespace

// Each entry states its mode. The three Sync ones only load and serialize, and don't lock
// tray_mutex in their own code; a command that starts to wait for that mutex should be weighed
// against this.
std::vector<CommandSpec> plan_commands() {
    return {
        {"get_plan", Mode::Async, get_plan},
        {"pick_plan", Mode::Async, pick_plan},
        {"unpick_plan", Mode::Async, unpick_plan},
        {"skip_plan", Mode::Async, skip_plan},
        {"unskip_plan", Mode::Async, unskip_plan},
        {"learned_suggestions", Mode::Async, learned_suggestions},
        {"note_habit", Mode::Async, note_habit},
        {"note_picks", Mode::Async, note_picks},
        {"get_habits", Mode::Sync, get_habits},
        {"forget_learned", Mode::Async, forget_learned},
        {"forget_reminder_time", Mode::Async, forget_reminder_time},
        {"mute_suggestion", Mode::Async, mute_suggestion},
        {"forget_suggestion", Mode::Async, forget_suggestion},
        {"muted_suggestions", Mode::Sync, muted_suggestions},
        {"plan_learning", Mode::Sync, plan_learning},
        {"reset_plan_learning", Mode::Async, reset_plan_learning},
    };
}

}  // namespace qo_tray_lib::commands
