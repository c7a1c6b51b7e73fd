// SPDX-License-Identifier: MIT
// Editing: updating and creating tickets, their forms and options. May use base, state, shell
// and view.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/base/command_args.h"
#include "qo_tray_lib/editing/form_args.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/state/form_caches.h"

namespace qo_tray_lib::ticket_update {

/// An update runs for the commands that ask for it and logs with them.
inline constexpr const char* log_target = "qo_tray_lib::commands";
inline constexpr const char* options_log_target = "qo_tray_lib::options";

using qo_core::qo_client::ClientError;
using qo_core::qo_client::ClientPtr;

/// The answer of `update_ticket`.
struct UpdateResult {
    std::string detail_json;  ///< the ticket's `IssueDetail`
    std::optional<std::string> time_error;
    bool queued = false;
};
/// {"detail","timeError","queued"}
std::string update_result_json(const UpdateResult& result);

/// Whether a change may wait in the outbox, and whether the server is asked first.
enum class QueueMode {
    None,     ///< send; a failure fails the command
    Online,   ///< send; an unreachable server queues the change
    Offline,  ///< queue without asking the server
};

/// What became of the hours of an update.
struct TimeOutcome {
    enum class Kind { Logged, QueueAlone, Failed } kind = Kind::Logged;
    std::string error;  ///< `Failed`: the text for `timeError`
};

/// Logs the hours against the first default active activity (else the first active one):
/// offline gives an unreachable server without a request; an unreachable server queues the
/// hours alone when no change was sent with them.
TimeOutcome log_time(const qo_core::qo_client::Client& client, std::uint64_t issue_id, double hours,
                     QueueMode mode, bool change_sent);

/// The members of a project for the editing forms, reused for 600 seconds. A read that was
/// dropped meanwhile (`dropped` set) stores nothing.
qo_core::qo_client::ClientResult<std::vector<qo_core::records::Named>> project_members_cached(
    const qo_core::qo_client::Client& client, std::uint64_t project_id, form_caches::Moment now,
    form_caches::MemberCache& cache, const std::atomic<bool>* dropped = nullptr);

/// What the update uses of the rest of the application; `update_env` wires the real ones.
struct UpdateEnv {
    /// The server client, or the connect-first text.
    std::function<qo_core::Result<ClientPtr, std::string>()> client;
    /// The saved server address, or none.
    std::function<std::optional<std::string>()> base_url;
    /// Whether the poll loop last found the server unreachable.
    std::function<bool()> offline;
    /// The detail of a ticket in the user's lists, with the tray lock held; none otherwise.
    std::function<std::optional<std::string>(const state::StoreData&, std::uint64_t,
                                             const std::string&)>
        view;
    /// The detail of a ticket from its copy, for a ticket the mirror does not keep.
    std::function<std::string(const state::StoreData&, const qo_core::records::Issue&,
                              const std::string&)>
        view_of;
    /// After the mirror changed: the snapshot, the tray icon.
    std::function<void()> emit_snapshot = [] {};
    std::function<void()> refresh_tray_icon = [] {};
};
UpdateEnv update_env(app::App& app);

/// The body of `update_ticket`: checks the hours, uploads the staged files, sends the change
/// at once (or queues it when the server can't be reached and the ticket is in the user's
/// lists without files), logs the time, refreshes the mirror and answers the ticket's detail.
/// Once the server took the change the answer is never a failure.
command_args::CommandResult<UpdateResult> update_ticket_run(app::App& app, std::uint64_t id,
                                                            const forms::TicketUpdate& update,
                                                            bool queue, const UpdateEnv& env);

}  // namespace qo_tray_lib::ticket_update
