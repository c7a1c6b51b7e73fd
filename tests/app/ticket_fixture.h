// SPDX-License-Identifier: MIT
// The ticket commands' bodies called on an application of the fake platform, with its own
// folders, a saved server address and a server client the test chooses.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "command_call.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/commands/command_table.h"
#include "shell_fixture.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_test {

/// A ticket as the server writes it; `members` adds or replaces members
/// ("\"parent\":{\"id\":4}", several joined with commas).
inline std::string issue_json(std::uint64_t id, std::string_view members = "") {
    auto issue = nlohmann::json::parse(fmt::format(
        R"({{"id":{},"project":{{"id":1,"name":"Web"}},"tracker":{{"id":1,"name":"Bug"}},)"
        R"("status":{{"id":1,"name":"New"}},"priority":{{"id":2,"name":"Normal"}},)"
        R"("author":{{"id":2,"name":"Ann Author"}},"subject":"Ticket {}",)"
        R"("created_on":"2026-01-01T09:00:00Z","updated_on":"2026-01-01T10:00:00Z"}})",
        id, id));
    issue.update(nlohmann::json::parse(fmt::format("{{{}}}", members)));
    return issue.dump();
}

/// The same ticket read as the tray state keeps it.
inline qo_core::records::Issue issue_record(std::uint64_t id, std::string_view members = "") {
    const std::string text = issue_json(id, members);
    qo_core::json::Reader r(text);
    qo_core::records::Issue out;
    EXPECT_TRUE(qo_core::records::read_issue(r, out).ok()) << text;
    return out;
}

struct Answer {
    bool ok = false;
    std::string json;
};

struct TicketFixture {
    ShellFixture shell;
    TempDir dir;
    /// The saved address as the shared instance record gives it back.
    std::string address;

    /// Signed in as user 3 when `me` is true; `server` is the saved address (none: not connected).
    explicit TicketFixture(std::optional<std::string> server = "http://fake", bool me = true) {
        auto tray = qo_tray_lib::state::store_data_default();
        if (me) tray.me = qo_core::records::Me{3, "carol", "Carol Clark"};
        if (server) {
            address = qo_core::instance::normalize_server_url(*server).value_or(*server);
            tray.base_url = address;
            EXPECT_TRUE(qo_core::instance::instance_update_tray(
                            qo_core::store_catalogue::StoreAccess{dir / "shared"}, address,
                            qo_core::server_kind::ServerKind::Easy8)
                            .ok());
        }
        shell.app.manage(std::make_unique<qo_tray_lib::app::AppState>(
            dir / "store.json", dir / "shared", std::move(tray)));
        shell.paths.cache = dir / "cache";
    }
    ~TicketFixture() { qo_tray_lib::app::set_language_flag(qo_tray_lib::app::Lang::En); }

    qo_tray_lib::app::AppState& state() { return *shell.app.state(); }
    qo_tray_lib::state::StoreData& tray() { return state().tray; }

    /// Commands reach the server through this client.
    void use_client(qo_core::qo_client::ClientPtr client) {
        shell.app.command_client = [client]() {
            return qo_core::Result<qo_core::qo_client::ClientPtr, std::string>(client);
        };
    }

    Answer run(std::string_view name, std::string_view args = "{}") {
        qo_tray_lib::commands::CommandContext ctx{shell.app};
        auto out = call_command(qo_tray_lib::commands::ticket_commands(), ctx, name, args);
        return out.ok() ? Answer{true, out.value()} : Answer{false, out.error().json};
    }

    /// How many `snapshot` events the page got.
    std::size_t snapshots() const {
        std::size_t n = 0;
        for (const auto& e : shell.host.events()) n += e.name == "snapshot";
        return n;
    }
};

/// A fixture whose client talks to a recording stand-in server at "http://fake".
struct FakeServerFixture : TicketFixture {
    std::shared_ptr<FakeTransport> server = std::make_shared<FakeTransport>();

    explicit FakeServerFixture(bool me = true) : TicketFixture("http://fake", me) {
        use_client(qo_core::qo_client::build_client_default(address, "key", server));
    }
    /// The answer to a path below the server address.
    void serve(std::string_view path, std::uint16_t status, std::string body) {
        server->reply(fmt::format("{}/{}", address, path), status, std::move(body));
    }
    /// The paths asked so far, below the server address.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& u : server->urls()) out.push_back(u.substr(address.size() + 1));
        return out;
    }
};

}  // namespace qo_test
