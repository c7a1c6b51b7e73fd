// SPDX-License-Identifier: MIT
#include "qo_platform_fake/secret_store_fake.h"

namespace qo_platform_fake {

using qo_platform::Credential;
using qo_platform::CredentialError;

// Keeps credentials in a map by target and serves two sides. A test reaches the map directly
// through `put` and `entry`, while calls through the store interface arrive in `read_impl` and
// `write_impl`, which count themselves and fail on demand. One mutex guards the map, the counters
// and the failure settings, so a text and its kind always change together.
void FakeCredentialStore::put(const std::string& target, const std::string& user, Credential c) {
    std::lock_guard lock(m_mutex);
    m_entries[target] = Entry{user, std::move(c)};
}

std::optional<FakeCredentialStore::Entry> FakeCredentialStore::entry(
    const std::string& target) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(target);
    if (it == m_entries.end()) return std::nullopt;
    // Copied out under the lock, so the caller's result is unaffected by later writes.
    return it->second;
}

void FakeCredentialStore::fail_reads(std::optional<std::string> text, CredentialError::Kind kind) {
    std::lock_guard lock(m_mutex);
    m_read_failure = std::move(text);
    m_read_failure_kind = kind;
}

void FakeCredentialStore::fail_writes(std::optional<std::string> text, CredentialError::Kind kind) {
    std::lock_guard lock(m_mutex);
    m_write_failure = std::move(text);
    m_write_failure_kind = kind;
}

int FakeCredentialStore::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int FakeCredentialStore::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

qo_core::Result<Credential, CredentialError> FakeCredentialStore::read_impl(
    std::string_view target) {
    std::lock_guard lock(m_mutex);
    ++m_reads;
    // A failure that was set wins over the lookup, even for a target that exists, and the attempt
    // has already been counted.
    if (m_read_failure) return qo_core::Err{CredentialError{m_read_failure_kind, *m_read_failure}};
    auto it = m_entries.find(target);
    if (it == m_entries.end()) {
        return qo_core::Err{CredentialError{CredentialError::Kind::NotFound, "no such credential"}};
    }
    return it->second.credential;
}

qo_core::Status<CredentialError> FakeCredentialStore::write_impl(std::string_view target,
                                                                 std::string_view user,
                                                                 const Credential& credential) {
    std::lock_guard lock(m_mutex);
    ++m_writes;
    // Returns before the map is touched, so a failed write leaves the former entry as it was.
    if (m_write_failure) {
        return qo_core::Err{CredentialError{m_write_failure_kind, *m_write_failure}};
    }
    // Replaces the user and the credential together; nothing of an earlier entry is merged in.
    m_entries[std::string(target)] = Entry{std::string(user), credential};
    return {};
}

}  // namespace qo_platform_fake
