// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "qo_core/base/result.h"

namespace qo_platform {

/// One generic credential: the secret and the comment written with it.
struct Credential {
    std::string secret;
    std::string comment;

    bool operator==(const Credential&) const = default;
};

/// Why the credential store failed; `NotFound` means there is no such credential,
/// `Unavailable` that no keyring service answers, `Locked` that the keyring is locked.
struct CredentialError {
    enum class Kind { NotFound, Unavailable, Locked, Other } kind = Kind::Other;
    std::string text;
};

/// The system's credential store. A credential is found by its target name alone; the user
/// name is stored with it. Reading never asks the user anything (a locked keyring is a
/// failure); writing may show the desktop's prompt to unlock or create the keyring and waits
/// for it. Safe to call from any thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    qo_core::Result<Credential, CredentialError> read(std::string_view target) {
        return read_impl(target);
    }
    /// Creates or replaces the credential.
    qo_core::Status<CredentialError> write(std::string_view target, std::string_view user,
                                           const Credential& credential) {
        return write_impl(target, user, credential);
    }

protected:
    virtual qo_core::Result<Credential, CredentialError> read_impl(std::string_view target) = 0;
    virtual qo_core::Status<CredentialError> write_impl(std::string_view target,
                                                        std::string_view user,
                                                        const Credential& credential) = 0;
};

}  // namespace qo_platform
