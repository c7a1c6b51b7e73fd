// SPDX-License-Identifier: MIT
// Updates: may use base.
// Minisign public keys and signatures: Ed25519, with the BLAKE2b-512 pre-hashed form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qo_core/base/result.h"

namespace qo_core::minisign {

/// A public key: its eight-byte key id and the Ed25519 key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

/// A signature file: the signature of the message (of its BLAKE2b-512 hash when `prehashed`),
/// the trusted comment and the global signature over both.
struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

enum class VerifyError : std::uint8_t {
    malformed,  ///< the signature file is not in minisign's form
    other_key,  ///< made with another key id
    invalid,    ///< the message's or the trusted comment's signature does not verify
};

/// A short English description for the log.
std::string_view describe(VerifyError e);

/// The key of a public-key file: a comment line, then the Base64 of "Ed", key id and key.
Result<PublicKey, std::string> parse_public_key(std::string_view file_text);
/// The key from the standard Base64 encoding of a public-key file, as the build carries it.
Result<PublicKey, std::string> decode_public_key(std::string_view base64_file);

/// A signature file: untrusted comment, signature line ("Ed" or "ED"), trusted comment, global
/// signature; line ends "\n" or "\r\n".
Result<Signature, VerifyError> parse_signature(std::string_view file_text);

/// Checks `message` against a signature file made with `key`; the trusted comment when both the
/// message and the comment verify.
Result<std::string, VerifyError> verify(const PublicKey& key, std::string_view signature_file,
                                        std::string_view message);

/// Standard Base64 with padding, decoded; an error for any other character or a bad length.
Result<std::string, std::string> base64_decode(std::string_view text);

}  // namespace qo_core::minisign
