// SPDX-License-Identifier: MIT
// Reminders on tickets, the reminder menu's presets and the learned notice limit.
#include "qo_core/notice/notice_limit.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/remind/ticket_reminders.h"
#include "qo_tray_lib/commands/command_client.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/sync/reminders_loop.h"

namespace qo_tray_lib::commands {
namespace {

namespace tr = qo_core::ticket_reminders;
using qo_core::Err;
using qo_core::records::Reminder;

Outcome fail(std::string_view text) {
    return Err{Failure::text(text)};
}

// Casts the app's clock to nanoseconds and places it in the machine's zone. Going through
// app.now() keeps the commands here on the same clock as the rest of the program.
qo_core::time_text::OffsetTime local_now(const app::App& app) {
    return qo_core::time_text::in_zone(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(app.now()),
        qo_core::time_text::local_zone());
}

namespace names = qo_core::store_catalogue::names;
using error_texts::FileUse;

// A list becomes the state's copy and the reply; a store failure its text. A list the state
// didn't hold yet goes to the page as its event too, as every change of the list does.
Outcome finish_reminder_command(app::App& app,
                                qo_core::store::FsResult<std::vector<Reminder>> result,
                                FileUse use = FileUse::Save) {
    // `use` only chooses the wording of a store failure. It defaults to Save because the commands
    // that change the list outnumber the one that reads it, so get_reminders has to pass Read
    // itself.
    if (!result.ok()) return Err{store_failure(names::reminders, result.error(), use)};
    // Serialized once, before the sync, because the same text serves as the event's payload and as
    // the reply.
    std::string text = tr::serialize_reminder_list(*result);
    if (remind::sync_due_reminders(app, *result)) app.emit("reminders", text);
    return text;
}

// Reads the list from the shared directory, and still refuses without a connection. It ends in the
// same tail as the changes, so a plain read can also update the state's copy and emit the event.
Outcome get_reminders(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    // Only the presence of the value matters here; it is not used further, and its error becomes
    // the reply.
    if (auto address = require_key(ctx.app); !address.ok()) return fail(address.error());
    return finish_reminder_command(ctx.app, tr::load_reminders(ctx.app.state()->shared_dir),
                                   FileUse::Read);
}

// Every argument is parsed before the connection is checked, and both come before the store is
// touched. A bad date is therefore reported first, and no refused call leaves a half-made reminder
// behind.
Outcome set_reminder(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    QO_TRY_ASSIGN(auto at, args.date_time("at"));
    QO_TRY_ASSIGN(std::string subject, args.text("subject"));
    QO_TRY_ASSIGN(std::string project, args.text("project"));
    if (auto address = require_key(ctx.app); !address.ok()) return fail(address.error());
    // The subject and project are moved into the store call and must not be read after it. The
    // call gives back the whole list, not just the new entry, which is what the shared tail
    // expects.
    return finish_reminder_command(
        ctx.app, tr::set_ticket_reminder(ctx.app.state()->shared_dir, id, at, std::move(subject),
                                         std::move(project), std::string(tr::set_in_tray),
                                         local_now(ctx.app)));
}

// Works by ticket id alone and answers with the list that remains. The local time is passed along
// so that the store call needs no clock of its own.
Outcome clear_reminder(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    if (auto address = require_key(ctx.app); !address.ok()) return fail(address.error());
    return finish_reminder_command(
        ctx.app, tr::clear_ticket_reminder(ctx.app.state()->shared_dir, id, local_now(ctx.app)));
}

// Goes the same way as clearing, through the store first and then the state, so that the file and
// the state's copy follow each other.
Outcome mark_reminder_seen(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    if (auto address = require_key(ctx.app); !address.ok()) return fail(address.error());
    return finish_reminder_command(
        ctx.app,
        tr::mark_ticket_reminder_seen(ctx.app.state()->shared_dir, id, local_now(ctx.app)));
}

// Unlike the reminder commands above it does not ask for a connection, so the menu can be filled
// before one is set up. The instant and the zone are passed separately here, not joined as in
// local_now.
Outcome reminder_presets(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(ctx.app.now());
    return tr::serialize_reminder_presets(
        tr::reminder_presets(ctx.app.state()->shared_dir, now, qo_core::time_text::local_zone()));
}

// Signals that can't be read count as an empty list, so the command still answers with a limit,
// worked out as if nothing had been recorded.
Outcome notice_limit(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    const qo_core::store_catalogue::StoreAccess shared{ctx.app.state()->shared_dir};
    auto signals = qo_core::signals::load_signals(shared);
    // The day is cut from local time, not UTC. At 23:30 UTC on 4 May in a zone two hours ahead it
    // is 01:30 on 5 May, so `today` is 5 May.
    const auto today = date::year_month_day{date::floor<date::days>(local_now(ctx.app).local())};
    return qo_core::notice_limit::serialize_notice_limit(
        qo_core::notice_limit::your_move_notice_limit(
            signals.ok() ? *signals : std::vector<qo_core::records::Signal>{}, today));
}

// Clears the signals of the Notice feature only, as the same store also holds signals of other
// features. A failure is reported here, though notice_limit passes over one, since the user would
// otherwise believe the reset was done.
Outcome reset_notice_limit(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    const qo_core::store_catalogue::StoreAccess shared{ctx.app.state()->shared_dir};
    if (auto st =
            qo_core::signals::reset_signals_of_feature(shared, qo_core::records::Feature::Notice);
        !st.ok())
        return Err{store_failure(names::signals, st.error())};
    return null_answer();
}

}  // namespace

std::vector<CommandSpec> notice_commands() {
    return {
        command("get_reminders", get_reminders),
        command("set_reminder", set_reminder),
        command("clear_reminder", clear_reminder),
        command("mark_reminder_seen", mark_reminder_seen),
        command("reminder_presets", reminder_presets),
        command("notice_limit", notice_limit),
        command("reset_notice_limit", reset_notice_limit),
    };
}

}  // namespace qo_tray_lib::commands
