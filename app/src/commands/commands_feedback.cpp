// SPDX-License-Identifier: MIT
// The program's own updates and the feedback reports.
#include "qo_core/json/json.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/feedback/feedback.h"
#include "qo_tray_lib/state/staged_files.h"
#include "qo_tray_lib/update/update_status.h"

namespace qo_tray_lib::commands {

namespace {

using qo_core::Err;

Outcome update_status(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    return update::update_status_json(update::update_status(ctx.app));
}

// The reply is null once the check has been called, so the page gets no result from this command.
Outcome check_updates(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY(require_state(ctx, args, "state"));
    update::check_updates(ctx.app);
    return null_answer();
}

// The system the program is built for.
constexpr const char* k_os =
#if defined(__x86_64__)
    "linux x86_64";
#elif defined(__aarch64__)
    "linux aarch64";
#else
    "linux";
#endif

// Without a token of the build there is no feedback: the page then hides the form.
CommandResult<feedback::FeedbackContext> context_of(app::App& a, const app::AppState& s) {
    if (a.service.feedback_token.empty())
        return Err{Failure::text("feedback is not available in this build")};
    // The id is looked up in the shared directory only after the token check, so a build that
    // offers no feedback never asks for one.
    auto id = feedback::install_id(s.shared_dir);
    if (!id.ok()) return Err{Failure::text(id.error().text)};
    return feedback::FeedbackContext{a.definition.version, k_os, std::move(id).value()};
}

Outcome feedback_context(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(auto context, context_of(ctx.app, *s));
    return feedback::feedback_context_json(context);
}

// Answers null when there is no preview and an escaped string otherwise, so a log that is present
// but blank can still be told from none.
Outcome feedback_log_preview(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    auto preview = feedback::log_preview(ctx.app, s->shared_dir);
    if (!preview) return null_answer();
    std::string out;
    qo_core::json::append_escaped(out, *preview);
    return out;
}

// Gathers the pictures and, if wanted, the log into one report, posts it, and removes the staged
// files only once the post has succeeded. Each earlier return leaves them staged, so the user can
// send again without attaching them anew.
Outcome feedback_send(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(auto draft, args.record<feedback::Draft>("draft", feedback::read_feedback_draft));
    QO_TRY_ASSIGN(auto files, args.ids("files"));
    app::App& a = ctx.app;
    auto context = context_of(a, *s);
    // A missing token and a failed install id both become the short text "server" here, while
    // feedback_context passes the text of context_of on as it is.
    if (!context.ok()) return Err{Failure::text("server")};

    std::vector<feedback::Picture> pictures;
    {
        // The lock covers collecting the files and turning them into pictures. It ends before the
        // log is read and the report is posted, so other commands can reach the staged files
        // during the request.
        std::lock_guard lock(s->staged_mutex);
        auto collected = staged::collect_staged_files(s->staged, files);
        if (!collected.ok()) return Err{Failure::text(collected.error())};
        for (const auto& file : collected.value()) {
            // A file that yields no picture is left out without an error. With three ids of which
            // one yields none, the report carries two pictures, yet all three ids are passed to
            // the removal below.
            if (auto p = feedback::picture_of_file(file.bytes)) pictures.push_back(std::move(*p));
        }
    }
    std::optional<std::string> log;
    // The log is read anew at sending, so it can hold more than the preview the page showed
    // before.
    if (draft.include_log) log = feedback::log_preview(a, s->shared_dir);
    const std::string report = feedback::report_json(draft, *context, pictures, log);
    auto id =
        feedback::post_report(a.service.update_url, a.service.feedback_token, report, a.transport);
    if (!id.ok()) return Err{Failure::text(id.error())};
    {
        // This is a second, separate hold of the mutex: the staged files may have changed during
        // the post, so the removal goes by id.
        std::lock_guard lock(s->staged_mutex);
        staged::staged_files_remove(s->staged, files);
    }
    std::string out;
    qo_core::json::append_escaped(out, id.value());
    return out;
}

}  // namespace

std::vector<CommandSpec> feedback_commands() {
    return {
        command("update_status", update_status),
        command("check_updates", check_updates),
        command("feedback_context", feedback_context),
        command("feedback_log_preview", feedback_log_preview),
        command("feedback_send", feedback_send),
    };
}

}  // namespace qo_tray_lib::commands
