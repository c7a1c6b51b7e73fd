// SPDX-License-Identifier: MIT
// The settings, snapshot and refresh commands.
#include <algorithm>

#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/app_autostart.h"
#include "qo_tray_lib/state/settings.h"
#include "qo_tray_lib/view/snapshot.h"

namespace qo_tray_lib::commands {

namespace {

Outcome get_snapshot(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    return snapshot::get_snapshot_json(ctx.app);
}

// Only wakes the polling and answers at once. The reply doesn't mean that new data has arrived.
Outcome refresh(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    s->poll_wake->notify_one();
    return null_answer();
}

Outcome get_settings(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    state::Settings settings;
    {
        std::lock_guard lock(s->tray_mutex);
        // Copied under the lock and serialized after it, so the mutex is held only for the copy.
        settings = s->tray.settings;
    }
    return state::settings_json(settings);
}

Outcome save_settings(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(auto settings,
                  args.record<state::Settings>("settings", state::read_settings_arg));
    // Clamped before anything is stored, so the state and the file get the same value: 0 becomes 1
    // and 90 becomes 60.
    settings.poll_minutes = std::clamp<std::uint32_t>(settings.poll_minutes, 1, 60);
    bool launch_changed = false;
    qo_core::Status<Failure> saved;
    {
        std::lock_guard lock(s->tray_mutex);
        // Must come before the assignment below, which would make both sides equal and hide the
        // change.
        launch_changed = s->tray.settings.launch_at_login != settings.launch_at_login;
        s->tray.settings = settings;
        // Saved under the same lock as the change, so no other holder of the mutex can alter the
        // state between the two. The result is kept for later, not returned at once.
        saved = save_tray(ctx.app, *s);
    }
    // Runs outside the lock, and only when the switch was really changed.
    if (launch_changed) shell::sync_autostart(ctx.app, settings.launch_at_login);
    s->poll_wake->notify_one();
    // A failed save is reported last because the new settings already apply in memory: autostart
    // and polling have to follow them either way.
    QO_TRY(std::move(saved));
    return null_answer();
}

}  // namespace

std::vector<CommandSpec> settings_commands() {
    return {
        command("get_snapshot", get_snapshot),
        command("refresh", refresh),
        command("get_settings", get_settings),
        command("save_settings", save_settings),
    };
}

}  // namespace qo_tray_lib::commands
