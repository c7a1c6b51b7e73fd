// SPDX-License-Identifier: MIT
// A minisign key pair made for one test run, and the signatures it makes.
#pragma once

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qo_test {

inline std::string base64_of(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

/// A fresh Ed25519 key pair with a random key id; nothing is read from or written to disk.
class MinisignSigner {
public:
    MinisignSigner() {
        if (sodium_init() < 0) return;
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    /// The public-key file: comment line with the key id in hexadecimal, then the key line.
    std::string public_key_file() const {
        std::string id_hex;
        for (auto it = m_key_id.rbegin(); it != m_key_id.rend(); ++it)
            id_hex += fmt::format("{:02X}", *it);
        std::string line = "Ed" + bytes(m_key_id) + bytes(m_public);
        return "untrusted comment: minisign public key " + id_hex + "\n" + base64_of(line) + "\n";
    }
    /// The public-key file in Base64, the form the build carries.
    std::string public_key() const { return base64_of(public_key_file()); }

    /// A signature file over `message` (of its BLAKE2b-512 hash when `prehashed`).
    std::string sign(std::string_view message, std::string_view trusted_comment,
                     bool prehashed = true) const {
        std::array<unsigned char, 64> hash{};
        const auto* data = reinterpret_cast<const unsigned char*>(message.data());
        std::size_t len = message.size();
        if (prehashed) {
            crypto_generichash(hash.data(), hash.size(), data, len, nullptr, 0);
            data = hash.data();
            len = hash.size();
        }
        std::array<unsigned char, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, data, len, m_secret.data());
        std::string global_message = bytes(sig) + std::string(trusted_comment);
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), m_secret.data());
        return "untrusted comment: signature from a test key\n" +
               base64_of(std::string(prehashed ? "ED" : "Ed") + bytes(m_key_id) + bytes(sig)) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
               base64_of(bytes(global)) + "\n";
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<unsigned char, 8> m_key_id{};
};

}  // namespace qo_test
