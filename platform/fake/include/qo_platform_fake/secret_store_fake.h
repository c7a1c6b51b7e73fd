// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "qo_platform/secret_store.h"

namespace qo_platform_fake {

/// An in-memory credential store that counts its calls and can be told to fail.
class FakeCredentialStore final : public qo_platform::CredentialStore {
public:
    // A read returns only the credential, so `entry` is the way to check which user was written
    // with it.
    struct Entry {
        std::string user;
        qo_platform::Credential credential;
    };

    /// Puts a credential in place without counting a write.
    void put(const std::string& target, const std::string& user, qo_platform::Credential c);
    // Looks without counting a read and without regard to a failure set by `fail_reads`.
    std::optional<Entry> entry(const std::string& target) const;

    // Makes every later read fail with `text` until it is called again with an empty optional.
    void fail_reads(std::optional<std::string> text, qo_platform::CredentialError::Kind kind =
                                                         qo_platform::CredentialError::Kind::Other);
    void fail_writes(
        std::optional<std::string> text,
        qo_platform::CredentialError::Kind kind = qo_platform::CredentialError::Kind::Other);
    // Counts every attempt, including those that fail.
    int reads() const;
    int writes() const;

protected:
    qo_core::Result<qo_platform::Credential, qo_platform::CredentialError> read_impl(
        std::string_view target) override;
    qo_core::Status<qo_platform::CredentialError> write_impl(
        std::string_view target, std::string_view user,
        const qo_platform::Credential& credential) override;

private:
    mutable std::mutex m_mutex;
    // The transparent `std::less<>` lets a lookup take a `string_view` without building a string
    // first.
    std::map<std::string, Entry, std::less<>> m_entries;
    // Whether the text is set is what switches the failure on; the kind beside it matters only
    // then.
    std::optional<std::string> m_read_failure;
    qo_platform::CredentialError::Kind m_read_failure_kind =
        qo_platform::CredentialError::Kind::Other;
    qo_platform::CredentialError::Kind m_write_failure_kind =
        qo_platform::CredentialError::Kind::Other;
    std::optional<std::string> m_write_failure;
    int m_reads = 0;
    int m_writes = 0;
};

}  // namespace qo_platform_fake
