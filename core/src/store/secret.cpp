// SPDX-License-Identifier: MIT
#include "qo_core/store/secret.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "detail/unicode_text.h"
#include "qo_core/base/unicode.h"

namespace qo_core::secret {

namespace {

using qo_platform::Credential;
using qo_platform::CredentialError;

// Keeps one API key per account in a credential store, with the server address it belongs to
// carried in the entry's comment text. Reads go through read_entry, which falls back to the entry
// under an earlier service name and copies it to the current one. api_key gives a key out only for
// the address it is bound to, and remembers the last match in a mutex-guarded cache. Methods that
// change the key write the store first and touch the cache only once that write succeeded.
constexpr std::string_view k_comment = "Korvatix Ridi credential layer 1";
constexpr std::string_view k_server_line = "\nserver: ";
constexpr std::string_view k_save_failed = "Could not save the key in the system keychain ({})";

CredentialError save_failed(const CredentialError& e) {
    return {e.kind, fmt::format(fmt::runtime(k_save_failed), e.text)};
}

std::string comment_for(const std::optional<std::string>& address) {
    std::string c(k_comment);
    if (address) {
        c += k_server_line;
        c += *address;
    }
    return c;
}

// comment_for puts the address last, so all the text after the marker is the address. No marker
// means the key is not bound to a server yet.
std::optional<std::string> address_of(const std::string& comment) {
    auto at = comment.find(k_server_line);
    if (at == std::string::npos) return std::nullopt;
    return comment.substr(at + k_server_line.size());
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string credential_user(const EnvLookup& env) {
    for (const char* name : {"USER", "USERNAME"}) {
        auto v = env(name);
        // A value that is set but is not valid UTF-8 is passed over like a missing one, so the
        // next name gets its turn.
        if (v && detail::is_valid_utf8(*v)) return *v;
    }
    return "qo-tray";
}

bool is_blank(std::string_view text) {
    return detail::is_valid_utf8(text) && detail::trim_white_space(text).empty();
}

std::string api_key_last4(std::string_view key) {
    const auto chars = unicode::collect_chars(key);
    std::string out;
    // Counts characters, not bytes, so a multi-byte character is never cut: 10 characters start at
    // index 6, and 4 or fewer come back whole.
    for (std::size_t i = chars.size() > 4 ? chars.size() - 4 : 0; i < chars.size(); ++i)
        detail::append_utf8(out, chars[i]);
    return out;
}

std::string key_hint(std::string_view key) {
    // From 12 characters up, the four shown are at most a third of the key.
    if (unicode::collect_chars(key).size() < 12) return {};
    return api_key_last4(key);
}

ApiKeys::ApiKeys(qo_platform::CredentialStore& store, std::string account)
    : m_store(store), m_account(std::move(account)) {}

std::string ApiKeys::target() const {
    return fmt::format("{}.{}", m_account, k_service);
}

qo_core::Result<Credential, CredentialError> ApiKeys::read_entry() {
    auto current = m_store.read(target());
    // Only NotFound leads to the earlier entry. The blank entry left by clear_api_key reads as ok
    // and stops here, so a cleared key does not return from the earlier name.
    if (current.ok() || current.error().kind != CredentialError::Kind::NotFound) return current;
    auto earlier = m_store.read(fmt::format("{}.{}", m_account, k_earlier_service));
    if (!earlier.ok()) return earlier;
    if (is_blank(earlier->secret)) {
        return Err{CredentialError{CredentialError::Kind::NotFound, "no key"}};
    }
    // Taken over without an address: it is bound on first use. A failed copy is tried again
    // at the next read.
    (void)write(earlier->secret, std::nullopt);
    return Credential{earlier->secret, comment_for(std::nullopt)};
}

std::optional<StoredKey> ApiKeys::load() {
    auto entry = read_entry();
    if (!entry.ok() || is_blank(entry->secret)) return std::nullopt;
    return StoredKey{entry->secret, address_of(entry->comment)};
}

qo_core::Status<CredentialError> ApiKeys::write(std::string_view key,
                                                const std::optional<std::string>& address) {
    return m_store.write(target(), m_account, Credential{std::string(key), comment_for(address)});
}

std::optional<std::string> ApiKeys::api_key(std::string_view address) {
    std::lock_guard lock(m_mutex);
    if (m_cache && m_cache->first == address) return m_cache->second;
    auto stored = load();
    // A key without an address is refused too, until bind_unbound_key has given it one.
    if (stored && stored->address && *stored->address == address) {
        m_cache = std::pair{std::string(address), stored->key};
        return stored->key;
    }
    m_cache.reset();
    return std::nullopt;
}

std::optional<StoredKey> ApiKeys::stored_api_key() {
    return load();
}

qo_core::Result<std::optional<StoredKey>, CredentialError> ApiKeys::read_stored_api_key() {
    auto entry = read_entry();
    if (!entry.ok()) {
        if (entry.error().kind == CredentialError::Kind::NotFound)
            return std::optional<StoredKey>{};
        return Err{entry.error()};
    }
    if (is_blank(entry->secret)) return std::optional<StoredKey>{};
    return std::optional<StoredKey>{StoredKey{entry->secret, address_of(entry->comment)}};
}

bool ApiKeys::bind_unbound_key(std::string_view address) {
    auto stored = load();
    // A key that already has an address is left alone, so this cannot move it to another server.
    if (!stored || stored->address) return false;
    if (!write(stored->key, std::string(address)).ok()) return false;
    std::lock_guard lock(m_mutex);
    m_cache = std::pair{std::string(address), stored->key};
    return true;
}

qo_core::Result<std::optional<StoredKey>, CredentialError> ApiKeys::replace_api_key(
    std::string_view address, std::string_view key) {
    auto previous = load();
    if (auto w = write(key, std::string(address)); !w.ok()) return Err{save_failed(w.error())};
    std::lock_guard lock(m_mutex);
    m_cache = std::pair{std::string(address), std::string(key)};
    return previous;
}

qo_core::Status<CredentialError> ApiKeys::set_or_clear_api_key(
    const std::optional<StoredKey>& key) {
    if (!key) return clear_api_key();
    if (auto w = write(key->key, key->address); !w.ok()) return Err{save_failed(w.error())};
    // The key may have no address to cache it under, so the next api_key call reads the store
    // again.
    forget_cached_api_key();
    return {};
}

qo_core::Status<CredentialError> ApiKeys::clear_api_key() {
    // A blank is written because a missing entry would make read_entry take over the earlier key
    // again.
    if (auto w = write(" ", std::nullopt); !w.ok()) return Err{w.error()};
    forget_cached_api_key();
    return {};
}

void ApiKeys::forget_cached_api_key() {
    std::lock_guard lock(m_mutex);
    m_cache.reset();
}

}  // namespace qo_core::secret
