// SPDX-License-Identifier: MIT
// Mentions, reactions and the companion application's proposals.
#include <fmt/format.h>

#include "qo_core/json.h"
#include "qo_core/logins.h"
#include "qo_tray_lib/command_table.h"

namespace qo_tray_lib::commands {
namespace {

namespace logins = qo_core::logins;
namespace qo_client = qo_core::qo_client;

Outcome fail(std::string_view text) { return qo_core::Err{Failure::text(text)}; }

std::string connect_first() {
    return app::language() == app::Lang::Pl ? "Najpierw podłącz klucz API"
                                            : "Connect your API key first";
}

qo_core::Result<qo_client::ClientPtr, std::string> client_of(const app::App& app) {
    if (!app.command_client) return qo_core::Err{connect_first()};
    return app.command_client();
}

// The login by which a user is mentioned: from the stores, else from the user's mail where
// this server's logins are mail local parts; null when there is no usable one.
Outcome mention_login(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::uint64_t id, args.id("id"));
    auto client = client_of(ctx.app);
    if (!client.ok()) return fail(client.error());
    app::AppState& state = *ctx.app.state();
    auto [user_id, answer] = logins::resolve_login(
        *client.value(), qo_core::store_catalogue::StoreAccess{state.shared_dir}, id, state.logins);
    (void)user_id;
    if (!answer.ok()) return fail(qo_client::client_error_text(answer.error()));
    if (!answer.value()) return std::string("null");
    std::string out;
    qo_core::json::append_escaped(out, *answer.value());
    return out;
}

}  // namespace

std::vector<CommandSpec> companion_commands() {
    return {
        {"mention_login", Mode::Async, mention_login},
    };
}

}  // namespace qo_tray_lib::commands
