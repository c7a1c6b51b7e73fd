// SPDX-License-Identifier: MIT
// test-label: redmine
// The reaction commands on a plain Redmine, which has no GraphQL endpoint.
#include <gtest/gtest.h>

#include "app/shell_fixture.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/commands/command_table.h"
#include "support/redmine_server.h"

namespace qo_tray_lib::commands {
namespace {

// Runs the three reaction commands through the real command table with carol's key and compares
// each failure with the exact JSON text expected. The server kind is set twice, once globally and
// once on the client, and the global one is put back at the end. The command client is replaced
// before the first call, because the commands get their client from it.
TEST(RedmineReactions, EveryCommandFailsWithTheNotFoundText) {
    qo_test::ShellFixture shell;
    CommandContext ctx{shell.app};
    qo_core::server_kind::set_server_kind(true);
    auto client = qo_core::qo_client::build_client_default(qo_test::redmine_server().url,
                                                           qo_test::redmine_server().carol.api_key);
    client->set_kind(qo_core::server_kind::ServerKind::Redmine);
    shell.app.command_client = [client]() {
        return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(client);
    };
    const std::pair<std::string_view, std::string_view> calls[] = {
        {"reactions", R"({"state":{},"issueId":1})"},
        {"add_reaction", R"({"state":{},"journalId":1,"unicode":"1f44d"})"},
        {"remove_reaction", R"({"id":"1"})"},
    };
    // Matched to calls by position, so a new command needs an entry in both arrays at the same
    // place. The inner quotes belong to the value, since the raw JSON is compared.
    const std::string_view expected[] = {"\"not found\"",
                                         "\"The reaction wasn't added: not found\"",
                                         "\"The reaction wasn't removed: not found\""};
    std::size_t i = 0;
    for (auto [name, args] : calls) {
        for (auto& spec : companion_commands()) {
            if (spec.name != name) continue;
            auto out = spec.body(ctx, CommandArgs::parse(name, args).value());
            ASSERT_FALSE(out.ok()) << name;
            EXPECT_EQ(out.error().json, expected[i]) << name;
        }
        // Advances once per command and not per table entry, which keeps i in step with calls.
        ++i;
    }
    qo_core::server_kind::set_server_kind(false);
}

}  // namespace
}  // namespace qo_tray_lib::commands
