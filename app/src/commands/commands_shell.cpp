// SPDX-License-Identifier: MIT
// The window, tray, widget, language and page-state commands.
#include <mutex>
#include <string>

#include "qo_core/json/json.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/app_window.h"
#include "qo_tray_lib/state/settings.h"
#include "qo_tray_lib/state/staged_files.h"
#include "qo_tray_lib/state/ui_state.h"

namespace qo_tray_lib::commands {

namespace {

// Takes no state from the arguments, so it works even where require_state would refuse.
Outcome hide_window(CommandContext& ctx, const CommandArgs&) {
    shell::hide_popover(ctx.app);
    return null_answer();
}

Outcome get_widget(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    // Replies are JSON text, so the flag is written as the bare word true or false.
    return std::string(s->widget ? "true" : "false");
}

Outcome set_widget(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(bool on, args.boolean("on"));
    // The function captures by reference, which is sound because this call waits until it has run.
    // A dispatch that returned early would leave `on` dangling.
    ctx.app.services.dispatcher.dispatch_and_wait([&] { shell::set_widget(ctx.app, on); });
    return null_answer();
}

Outcome quit_app(CommandContext& ctx, const CommandArgs&) {
    // The process ends; the call is never answered.
    ctx.app.services.host.exit(0);
    // Marks the call as unanswered, so that no ordinary reply or error is made up for it.
    return qo_core::Err{Failure::unanswered()};
}

Outcome set_tray_tooltip(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto text, args.text("text"));
    shell::set_tray_tooltip_body(ctx.app, text);
    return null_answer();
}

Outcome set_updating(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(bool on, args.boolean("on"));
    // Set before the staged files are dealt with. Switching it on leaves them alone; only
    // switching it off clears them, under the mutex that feedback_send also takes for them.
    s->updating = on;
    // A closed compose sheet drops what was pasted or dropped into it.
    if (!on) {
        std::lock_guard lock(s->staged_mutex);
        staged::staged_files_clear(s->staged);
    }
    return null_answer();
}

Outcome load_ui_state(CommandContext& ctx, const CommandArgs& args) {
    // The state goes by "appState" in this command and the next, because save_ui_state uses the
    // name "state" for the page's own entries.
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "appState"));
    return to_json(ui_state::load_ui_state_file(s->shared_dir));
}

Outcome save_ui_state(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "appState"));
    QO_TRY_ASSIGN(auto entries, args.text_map("state"));
    ui_state::UiState state = ui_state::UiState::object();
    // The object starts empty and gets just the entries of this call, so the page has to send its
    // full set, not only what changed. The values are moved out of `entries`, which is not used
    // again.
    for (auto& [k, v] : entries) state[k] = std::move(v);
    if (auto st = ui_state::save_ui_state_file(s->shared_dir, state); !st.ok())
        return qo_core::Err{file_failure("ui-tray.json", st.error(), error_texts::FileUse::Save)};
    return null_answer();
}

Outcome set_language(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto lang, args.record<state::Lang>("lang", state::read_lang));
    // The two Lang types are separate, and everything but Pl turns into En, so a further language
    // needs its own case here. set_language gives back a text only on failure, so entering the
    // branch means it failed.
    if (auto failure =
            shell::set_language(ctx.app, lang == state::Lang::Pl ? app::Lang::Pl : app::Lang::En))
        return qo_core::Err{Failure::text(*failure)};
    return null_answer();
}

}  // namespace

// The strings are the names the commands are called by, so renaming a function here is free while
// changing its string breaks the callers.
std::vector<CommandSpec> shell_commands() {
    return {
        command("hide_window", hide_window),
        command("get_widget", get_widget),
        command("set_widget", set_widget),
        command("quit_app", quit_app),
        command("set_tray_tooltip", set_tray_tooltip),
        command("set_updating", set_updating),
        command("load_ui_state", load_ui_state),
        command("save_ui_state", save_ui_state),
        command("set_language", set_language),
    };
}

}  // namespace qo_tray_lib::commands
