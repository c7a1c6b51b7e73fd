// SPDX-License-Identifier: MIT
// The commands: the table, the dispatcher and every command body. May use every area but
// the start-up.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qo_tray_lib/base/command_args.h"

namespace qo_tray_lib::commands {

using command_args::CommandArgs;
using command_args::CommandResult;
using command_args::Failure;
using command_args::Outcome;
using command_args::to_json;

inline constexpr const char* log_target = "qo_tray_lib::commands";

/// Where a command runs: inside the dispatcher on the calling thread, or as a task.
enum class Mode { Sync, Async };

/// Answers one call once; later answers are dropped.
class Responder {
public:
    using Send = std::function<void(bool ok, std::string json)>;
    explicit Responder(Send send) : m_state(std::make_shared<State>(std::move(send))) {}

    void respond(const Outcome& outcome) const;
    void respond(bool ok, std::string json) const;

private:
    struct State {
        explicit State(Send s) : send(std::move(s)) {}
        Send send;
        std::atomic<bool> used{false};
    };
    std::shared_ptr<State> m_state;
};

/// What a command body gets besides its arguments; defined by the application.
struct CommandContext;

using Body = std::function<Outcome(CommandContext&, const CommandArgs&)>;

/// One entry of the command table.
struct CommandSpec {
    std::string_view name;
    Mode mode;
    Body body;
};

/// Runs a task on the asynchronous run time.
using Spawn = std::function<void(std::function<void()>)>;

/// Routes the page's named commands to their bodies.
class Dispatcher {
public:
    /// Asynchronous commands run through `spawn`; those that ask a server run through
    /// `server_spawn` when it is given, so that they never hold up the local ones.
    Dispatcher(std::vector<CommandSpec> table, CommandContext& context, Spawn spawn,
               Spawn server_spawn = {});

    /// Handles a call: false only when the name is not a command (the shell then refuses the
    /// call with "Command {} not found"). The responder is used exactly once otherwise,
    /// except by a command that ends the process.
    bool dispatch(std::string_view name, std::string args_json, Responder responder);

    /// The table entry of a command, or null.
    const CommandSpec* find(std::string_view name) const;

private:
    std::vector<CommandSpec> m_table;
    CommandContext& m_context;
    Spawn m_spawn;
    Spawn m_server_spawn;
};

/// "Command {} not found"
std::string not_found_text(std::string_view name);

}  // namespace qo_tray_lib::commands
