// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/editing/create.h"
#include "qo_tray_lib/editing/ticket_update.h"
#include "qo_tray_lib/editing/update_options.h"
#include "qo_tray_lib/state/staged_files.h"
#include "qo_tray_lib/view/outbox_rows.h"

namespace qo_tray_lib::commands {

namespace {

namespace names = qo_core::store_catalogue::names;

// Answers the commands that stage pasted files, show and handle the waiting changes in the outbox,
// and update or create tickets along with the options for their forms. The staged files are used
// under staged_mutex and the lookups under tray_mutex, each held only for a short step. Ticket
// work is handed to the run functions with an environment made from the app, and their results are
// turned into JSON here.
Outcome add_pasted_file(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string name, args.text("name"));
    QO_TRY_ASSIGN(std::string data, args.text("data"));
    auto& state = *ctx.app.state();
    // A text whose bytes can't fit under the limit is refused before it is decoded.
    if (data.size() / 4 * 3 > staged::size_limit + 3) {
        // Four base64 characters stand for three bytes, so 400 characters count as 300. Padding
        // can make the count up to 2 too high: one byte takes 4 characters and counts as 3. The
        // allowance of 3 in the check keeps a file right at the limit from being refused here.
        return Outcome(qo_core::Err{
            Failure::text(fmt::format("{} is larger than 100 MB", staged::clean_file_name(name)))});
    }
    auto bytes = staged::decode_base64(data);
    if (!bytes.ok()) return Outcome(qo_core::Err{Failure::text(bytes.error())});
    // Asks for the encoded text's memory back before the file is staged. Base64 is a third larger
    // than its bytes, so a file of 90 MB comes as 120 MB of text.
    data.clear();
    data.shrink_to_fit();
    // The decoding is already done when the lock is taken, so others who need the staged files
    // wait only for the staging itself.
    staged::StageResult<staged::StagedFile> file = [&] {
        std::lock_guard lock(state.staged_mutex);
        return staged::stage_pasted_file(state.staged, name, std::move(bytes).value());
    }();
    if (!file.ok()) return Outcome(qo_core::Err{Failure::text(file.error())});
    return staged::staged_file_json(file.value());
}

Outcome outbox(CommandContext& ctx, const CommandArgs&) {
    auto& state = *ctx.app.state();
    // The lookups are copied under the lock, and the JSON is built from the copy after tray_mutex
    // is free again.
    state::Lookups lookups = [&] {
        std::lock_guard lock(state.tray_mutex);
        return state.tray.lookups;
    }();
    return outbox_rows::outbox_items_json(state.outbox.items(), lookups);
}

Outcome send_waiting(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    auto& state = *ctx.app.state();
    // When the release fails, the command ends before the event and the wake-up, so the page isn't
    // told of a change that didn't happen.
    if (auto st = state.outbox.release(id); !st.ok()) {
        return Outcome(qo_core::Err{store_failure(names::outbox, st.error())});
    }
    ctx.app.emit("outbox-changed", "null");
    // Wakes the poll loop so that it needn't wait for its next turn. discard_waiting emits the
    // same event but leaves the loop alone.
    state.poll_wake->notify_one();
    return std::string("null");
}

Outcome discard_waiting(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    auto& state = *ctx.app.state();
    if (auto st = state.outbox.discard(id); !st.ok()) {
        return Outcome(qo_core::Err{store_failure(names::outbox, st.error())});
    }
    ctx.app.emit("outbox-changed", "null");
    return std::string("null");
}

Outcome update_ticket(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    // An update that can't be read ends the command here, before the ticket is touched.
    QO_TRY_ASSIGN(forms::TicketUpdate change,
                  args.record<forms::TicketUpdate>("update", forms::read_ticket_update));
    QO_TRY_ASSIGN(std::optional<bool> queue, args.optional_boolean("queue"));
    // A missing queue argument counts as false.
    QO_TRY_ASSIGN(ticket_update::UpdateResult result,
                  ticket_update::update_ticket_run(ctx.app, id, change, queue.value_or(false),
                                                   ticket_update::update_env(ctx.app)));
    return ticket_update::update_result_json(result);
}

Outcome create_ticket(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(forms::NewTicket ticket,
                  args.record<forms::NewTicket>("ticket", forms::read_new_ticket));
    auto result = create::create_ticket_run(ctx.app, ticket, create::create_env(ctx.app));
    // The creation error has a JSON form of its own, so it goes into the Failure as it is.
    // Failure::text, used for plain messages, would lose that form for the page.
    if (!result.ok())
        return Outcome(qo_core::Err{Failure{create::create_error_json(result.error())}});
    return create::create_result_json(result.value());
}

Outcome remove_file(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    auto& state = *ctx.app.state();
    // This is the lock under which pasted files are staged, so the list can't be changed by both
    // at once. It is held until the command returns.
    std::lock_guard lock(state.staged_mutex);
    staged::staged_files_remove(state.staged, {id});
    return null_answer();
}

Outcome update_options(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    QO_TRY_ASSIGN(options::UpdateOptions result,
                  options::update_options_run(ctx.app, id, options::options_env(ctx.app)));
    return options::update_options_json(result);
}

Outcome new_ticket_options(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::optional<std::uint64_t> project, args.optional_id("projectId"));
    // The project may be absent and is passed on that way. The time comes from the steady clock,
    // which a change of the system time doesn't move, so it can be compared only with other steady
    // times.
    QO_TRY_ASSIGN(create::NewTicketOptions result,
                  create::new_ticket_options_run(ctx.app, project, create::create_env(ctx.app),
                                                 std::chrono::steady_clock::now()));
    return create::new_ticket_options_json(result);
}

}  // namespace

// The first six entries name their mode and always go through a spawner. The last three leave the
// mode to command().
std::vector<CommandSpec> editing_commands() {
    return {
        {"add_pasted_file", Mode::Async, add_pasted_file},
        {"outbox", Mode::Async, outbox},
        {"send_waiting", Mode::Async, send_waiting},
        {"discard_waiting", Mode::Async, discard_waiting},
        {"update_ticket", Mode::Async, update_ticket},
        {"create_ticket", Mode::Async, create_ticket},
        command("remove_file", remove_file),
        command("update_options", update_options),
        command("new_ticket_options", new_ticket_options),
    };
}

}  // namespace qo_tray_lib::commands
