// SPDX-License-Identifier: MIT
#include "qo_core/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace qo_core::minisign {

namespace {

// Reads minisign keys and signature files and checks messages against them with libsodium.
// parse_public_key and parse_signature split the text into lines, decode the Base64 ones and check
// each size before copying into fixed arrays; decode_public_key first unwraps a key file that is
// itself Base64. verify parses the signature, compares key ids, checks the signature over the
// message or its hash, then the global signature. The trusted comment is returned only when all of
// this passes, and failures come back as Err values.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Decoded sizes: a 2-byte algorithm mark, an 8-byte key id, then the 32-byte key or the 64-byte
// signature.
constexpr std::size_t key_line_bytes = 2 + 8 + 32;
constexpr std::size_t signature_line_bytes = 2 + 8 + 64;

bool sodium_ready() {
    // sodium_init gives 1 when it has already run, so only a negative result is a failure and
    // repeated calls do no harm.
    return sodium_init() >= 0;
}

// Lines split at "\n" with a "\r" before it dropped; a final line end leaves no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into text, so its buffer must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // With no newline left, substr has already taken the whole rest, so this was the last
        // line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // Blank lines at the end are tolerated.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    // Copies N bytes without looking at the length of from; callers must have checked it.
    std::memcpy(out.data(), from.data(), N);
}

}  // namespace

std::string_view describe(VerifyError e) {
    switch (e) {
        case VerifyError::malformed:
            return "the signature is not a minisign signature";
        case VerifyError::other_key:
            return "the signature was made with another key";
        case VerifyError::invalid:
            return "the signature does not verify";
    }
    return "the signature does not verify";
}

Result<std::string, std::string> base64_decode(std::string_view text) {
    if (!sodium_ready()) return Err{std::string("libsodium could not start")};
    if (text.empty()) return std::string();
    if (text.size() % 4 != 0) return Err{std::string("the Base64 text has a bad length")};
    // Room for the largest result, three bytes for every four characters. Padding makes it
    // shorter, "QQ==" giving one byte, so the string is cut to len afterwards.
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can stop at a foreign character and still report success, so
    // end must also be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return Err{std::string("the text is not Base64")};
    out.resize(len);
    return out;
}

Result<PublicKey, std::string> parse_public_key(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return Err{std::string("the public key is not a minisign public key")};
    auto bytes = base64_decode(lines[1]);
    // ok() is tested first because the later conditions read the decoded bytes.
    if (!bytes.ok() || bytes->size() != key_line_bytes || bytes->substr(0, 2) != "Ed")
        return Err{std::string("the public key is not an Ed25519 minisign key")};
    PublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<PublicKey, std::string> decode_public_key(std::string_view base64_file) {
    auto text = base64_decode(base64_file);
    if (!text.ok()) return Err{"the public key: " + text.error()};
    return parse_public_key(*text);
}

Result<Signature, VerifyError> parse_signature(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix))
        return Err{VerifyError::malformed};
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    if (!sig.ok() || !global.ok() || sig->size() != signature_line_bytes || global->size() != 64)
        return Err{VerifyError::malformed};
    const std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg != "Ed" && alg != "ED") return Err{VerifyError::malformed};
    Signature s;
    // "ED" marks a signature over the hash of the message, "Ed" one over the message itself;
    // verify chooses its input by this flag.
    s.prehashed = alg == "ED";
    copy_bytes(s.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(s.signature, std::string_view(*sig).substr(10, 64));
    // Kept byte for byte after the prefix, because the global signature covers it and a trimmed
    // space would make the check fail.
    s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(s.global_signature, *global);
    return s;
}

Result<std::string, VerifyError> verify(const PublicKey& key, std::string_view signature_file,
                                        std::string_view message) {
    if (!sodium_ready()) return Err{VerifyError::invalid};
    auto parsed = parse_signature(signature_file);
    if (!parsed.ok()) return Err{parsed.error()};
    const Signature& s = *parsed;
    // The id only tells which key was meant and proves nothing; testing it first lets a wrong key
    // be reported as other_key and not as invalid.
    if (s.key_id != key.key_id) return Err{VerifyError::other_key};

    // Declared outside the branch because signed_bytes may point to it until the signature is
    // checked. The hash uses the full BYTES_MAX length, as minisign does.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t signed_len = message.size();
    if (s.prehashed) {
        crypto_generichash(hash.data(), hash.size(), signed_bytes, signed_len, nullptr, 0);
        signed_bytes = hash.data();
        signed_len = hash.size();
    }
    if (crypto_sign_verify_detached(s.signature.data(), signed_bytes, signed_len, key.key.data()) !=
        0)
        return Err{VerifyError::invalid};

    // The global signature binds the trusted comment to this signature.
    std::string global_message(s.signature.begin(), s.signature.end());
    // The order is fixed by the format: signature bytes first, then the comment without its
    // prefix.
    global_message += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0)
        return Err{VerifyError::invalid};
    return s.trusted_comment;
}

}  // namespace qo_core::minisign
