// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qo_core/qo_client.h"
#include "qo_core/records/time_values.h"
#include "qo_tray_lib/app.h"
#include "qo_tray_lib/form_args.h"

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

}  // namespace qo_tray_lib::create
