// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qo_core/base/result.h"
#include "qo_platform/secret_store.h"

namespace qo_core::secret {

/// The service of the API key's credential, and that of the earlier edition.
inline constexpr std::string_view k_service = "zq-apps";
inline constexpr std::string_view k_earlier_service = "zarevodizod-ererezuzur";

/// Looks up an environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

/// The account: `USER`, else `USERNAME`, else "qo-tray"; a variable that is not valid UTF-8
/// counts as unset, one that is set but empty gives the empty account.
std::string credential_user(const EnvLookup& env);
/// The process environment.
std::optional<std::string> process_env(const char* name);

/// The last four characters of a key (Unicode characters), the whole key when it is shorter.
std::string api_key_last4(std::string_view key);
/// What the page may show of a saved key: the last four characters of a key of at least 12
/// characters, otherwise the empty text.
std::string key_hint(std::string_view key);
/// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

/// A key as stored, with the server address it was entered for when one is recorded.
struct StoredKey {
    std::string key;
    std::optional<std::string> address;

    bool operator==(const StoredKey&) const = default;
};

/// The API key in the credential store, with a cache of the key for one server address. The key
/// is handed out only for the address recorded with it. Never logs.
class ApiKeys {
public:
    ApiKeys(qo_platform::CredentialStore& store, std::string account);

    /// The key for this address, or none (no key, a key of another server, or a read failure).
    std::optional<std::string> api_key(std::string_view address);
    /// The saved key whatever its address, or none.
    std::optional<StoredKey> stored_api_key();
    /// The same, with the store's failure when it could not be read (a missing key is none).
    qo_core::Result<std::optional<StoredKey>, qo_platform::CredentialError> read_stored_api_key();
    /// Records `address` with a saved key that has none yet. False when nothing was bound.
    bool bind_unbound_key(std::string_view address);
    /// Saves a key for an address; gives the key saved before. A failure keeps the store's
    /// kind, its text "Could not save the key in the system keychain ({store's text})".
    qo_core::Result<std::optional<StoredKey>, qo_platform::CredentialError> replace_api_key(
        std::string_view address, std::string_view key);
    /// Puts back an earlier key (as `replace_api_key` gave it), or clears the key; failures as
    /// those of `replace_api_key` and `clear_api_key`.
    qo_core::Status<qo_platform::CredentialError> set_or_clear_api_key(
        const std::optional<StoredKey>& key);
    /// Clears the key: the credential then holds a single space. A failure is the store's own.
    qo_core::Status<qo_platform::CredentialError> clear_api_key();
    void forget_cached_api_key();

    /// "{account}.zq-apps"
    std::string target() const;

private:
    qo_core::Result<qo_platform::Credential, qo_platform::CredentialError> read_entry();
    std::optional<StoredKey> load();
    qo_core::Status<qo_platform::CredentialError> write(std::string_view key,
                                                        const std::optional<std::string>& address);

    qo_platform::CredentialStore& m_store;
    std::string m_account;
    std::mutex m_mutex;
    std::optional<std::pair<std::string, std::string>> m_cache;
};

}  // namespace qo_core::secret
