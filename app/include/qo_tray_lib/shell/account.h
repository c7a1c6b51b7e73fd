// SPDX-License-Identifier: MIT
// The account behind the tray: signing in to a server, forgetting it, and the saved server
// address and key that the commands and the poll loop work with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/base/result.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/store/secret.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::account {

/// Which field of the connect form a sign-in failure belongs to.
enum class KeyField : std::uint8_t { Address, Key, General };

/// The failure of `set_api_key`: {"field": "address" | "key" | "general", "message": text}.
struct KeyError {
    KeyField field = KeyField::General;
    std::string message;

    bool operator==(const KeyError&) const = default;
};
std::string key_error_json(const KeyError& e);

/// The address and key a sign-in goes on with.
struct LoginInput {
    std::string address;  ///< normalised
    std::string key;
};

/// Checks the typed address and the key (none: keep the stored one, which `stored_key` reads)
/// against the tray state's current address.
qo_core::Result<LoginInput, KeyError> validate_login_input(
    std::string_view typed, const std::optional<std::string>& key,
    const std::optional<std::string>& current,
    const std::function<std::optional<std::string>()>& stored_key);

/// Who signed in, and on what kind of server.
struct SignedIn {
    qo_core::records::Me me;
    qo_core::server_kind::ServerKind kind = qo_core::server_kind::ServerKind::Easy8;
};

/// Asks the server who the key belongs to and tells Easy8 from Redmine; nothing is stored.
qo_core::Result<SignedIn, KeyError> sign_in(
    const LoginInput& input, std::shared_ptr<qo_core::http_transport::HttpTransport> transport);

/// Stores the key and the server record; true when the server changed (the per-server stores
/// are then gone). On a failure after the key was written, the previous key is put back.
qo_core::Result<bool, std::string> store_login(qo_core::secret::ApiKeys& keys,
                                               const std::filesystem::path& shared,
                                               const std::string& address, bool redmine,
                                               const std::optional<std::string>& current,
                                               const std::string& key);

/// Clears the key, the per-server stores and the server record; stops at the first failure.
qo_core::Status<std::string> forget_login(qo_core::secret::ApiKeys& keys,
                                          const std::filesystem::path& shared);

/// The saved server address (settled with the shared instance record), or "Connect your API key
/// first" in the user's language. Looks at the address only.
qo_core::Result<std::string, std::string> require_key(app::App& app);

/// The server address and API key of a request cycle.
struct SavedCredentials {
    std::string url;
    std::string key;
};
/// The address (settled with the shared server record) and the key saved for exactly that
/// address; none when either is missing. A key saved without an address is bound to the
/// address the tray state held before the shared record was looked at.
std::optional<SavedCredentials> load_credentials(app::App& app);

/// The shared server client of a command, or the connect-first text. Makes no request.
qo_core::Result<qo_core::qo_client::ClientPtr, std::string> command_client(app::App& app);

/// The server address the shared instance record names, settled with the tray state: a
/// vanished record forgets the old server's data, a new address is adopted (a replaced server
/// wakes the poll loop and answers none for this call), an unreadable record keeps the tray
/// state's address. Takes the tray-state lock itself; never call it with the lock held.
std::optional<std::string> current_base_url(app::App& app);

}  // namespace qo_tray_lib::account
