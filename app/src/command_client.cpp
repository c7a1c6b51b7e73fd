// SPDX-License-Identifier: MIT
#include "qo_tray_lib/command_client.h"

#include "qo_core/instance.h"
#include "qo_core/secret.h"
#include "qo_core/store_catalogue.h"
#include "qo_tray_lib/error_texts.h"
#include "qo_tray_lib/snapshot.h"

namespace qo_tray_lib::commands {

using qo_core::Err;

// Provides the client with which commands talk to the user's ticket server. A factory set on the
// app takes precedence and skips the rest. Otherwise the address comes from `require_key`, the key
// for that address from the credentials, and the stored kind of server decides between Redmine and
// Easy8. Without an address or a key the caller gets the same text about connecting first.
qo_core::Result<qo_core::qo_client::ClientPtr, std::string> command_client(app::App& app) {
    if (app.command_client) return app.command_client();
    QO_TRY_ASSIGN(std::string address, require_key(app));
    qo_core::secret::ApiKeys keys(app.services.credentials,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    auto key = keys.api_key(address);
    if (!key) return Err{error_texts::connect_first_text()};
    const bool redmine = qo_core::instance::stored_server_is_redmine(
        qo_core::store_catalogue::StoreAccess{app.state()->shared_dir});
    return qo_core::qo_client::shared_client(
        address, *key,
        redmine ? qo_core::server_kind::ServerKind::Redmine : qo_core::server_kind::ServerKind::Easy8);
}

// Returns the server's address, not a key; a missing address and an empty one fail alike.
qo_core::Result<std::string, std::string> require_key(app::App& app) {
    auto address = snapshot::current_base_url(app);
    if (!address || address->empty()) return Err{error_texts::connect_first_text()};
    return std::move(*address);
}

}  // namespace qo_tray_lib::commands
