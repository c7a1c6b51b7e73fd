// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/time_values.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/base/command_args.h"
#include "qo_tray_lib/editing/form_args.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/state/form_caches.h"

namespace qo_tray_lib::create {

/// Why a ticket could not be created, for the page.
struct CreateError {
    enum class Kind {
        Rejected,   // "rejected"
        Forbidden,  // "forbidden"
        Offline,    // "offline"
        Unsure,     // "unsure"
        Unchecked,  // "unchecked"
        Other,      // "other"
    };
    Kind kind = Kind::Other;
    std::string message;
    /// From when a later attempt looks for a ticket this one may have made.
    std::optional<qo_core::records::Instant> since;
};
/// {"kind","message"[,"since"]}
std::string create_error_json(const CreateError& e);

struct CreateResult {
    std::uint64_t id = 0;
    bool found = false;  ///< found by the check an earlier uncertain attempt asked for
};
/// {"id","found"}
std::string create_result_json(const CreateResult& r);

/// What creating a ticket uses of the rest of the application.
struct CreateEnv {
    std::function<qo_core::Result<qo_core::qo_client::ClientPtr, std::string>()> client;
    /// Tells the page a look-up for an earlier ticket starts.
    std::function<void()> checking = [] {};
};
CreateEnv create_env(app::App& app);

/// The body of `create_ticket`: looks for the ticket of an uncertain earlier attempt first,
/// uploads the staged files, creates the ticket, and after an uncertain answer looks for it
/// before it reports the attempt as unsure.
qo_core::Result<CreateResult, CreateError> create_ticket_run(app::App& app,
                                                             const forms::NewTicket& ticket,
                                                             const CreateEnv& env);

/// One ticket type of the chosen project with the standard fields it shows.
struct NewTicketTracker {
    std::uint64_t id = 0;
    std::string name;
    std::vector<std::string> fields;
    bool operator==(const NewTicketTracker&) const = default;
};

struct NewTicketProject {
    std::uint64_t id = 0;
    std::string name;
    std::string identifier;
    std::vector<NewTicketTracker> trackers;
    std::vector<qo_core::records::Named> members;
    bool operator==(const NewTicketProject&) const = default;
};

/// The answer of `new_ticket_options`.
struct NewTicketOptions {
    std::vector<qo_core::records::Named> projects;
    std::optional<NewTicketProject> project;
    std::optional<std::uint64_t> failed_project;  ///< refused or unknown by the server
    bool operator==(const NewTicketOptions&) const = default;
};
/// {"projects","project","failedProject"}
std::string new_ticket_options_json(const NewTicketOptions& options);

/// What one project of the form needs.
struct ProjectOptions {
    std::vector<qo_core::records::Tracker> trackers;  ///< the server's whole list
    qo_core::records::ProjectMeta project;
    std::vector<qo_core::records::Named> members;
};
/// The tracker list, the project's record and its members, read together from the caches or
/// the server; the first failure ends the read.
qo_core::qo_client::ClientResult<ProjectOptions> fetch_project_options(
    const qo_core::qo_client::Client& client, std::uint64_t project_id, form_caches::Moment now,
    form_caches::CreateCaches& caches, form_caches::MemberCache& members);

/// The body of `new_ticket_options`: the user's projects (kept for 600 seconds) and the chosen
/// project (the given one, else the first).
command_args::CommandResult<NewTicketOptions> new_ticket_options_run(
    app::App& app, std::optional<std::uint64_t> project_id, const CreateEnv& env,
    form_caches::Moment now);

}  // namespace qo_tray_lib::create
