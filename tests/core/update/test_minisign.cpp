// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>

#include "qo_core/update/minisign.h"
#include "support/minisign_signer.h"

namespace qo_core::minisign {
namespace {

// Checks decoding of minisign public keys, parsing of signature files and verification of a
// message against both, with key pairs from qo_test::MinisignSigner. The refusal tests mostly
// start from a good file and change one part, so the error that comes back can be tied to that
// part. replace_line makes those changes: it swaps the line at a zero-based index, where 1 is the
// signature, 2 the trusted comment and 3 the global signature.
std::string replace_line(const std::string& file, int index, const std::string& line) {
    std::string out;
    int i = 0;
    std::size_t start = 0;
    // A line counts when its newline is found, so text after the last newline is not copied, and
    // an index past the end changes nothing.
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1, ++i)
        out += (i == index ? line : file.substr(start, end - start)) + "\n";
    return out;
}

TEST(Minisign, TheBuildFormOfAKeyIs152CharactersAndDecodes) {
    qo_test::MinisignSigner signer;
    const auto b64 = signer.public_key();
    // 113 bytes are 37 groups of three and two left over, so Base64 gives 38 groups of four, 152
    // characters, with exactly one padding sign at the end.
    EXPECT_EQ(b64.size(), 152u);
    EXPECT_EQ(b64.back(), '=');
    EXPECT_NE(b64[150], '=');
    EXPECT_EQ(signer.public_key_file().size(), 113u);
    EXPECT_TRUE(decode_public_key(b64).ok());
}

TEST(Minisign, BothSignatureFormsVerifyAndGiveTheTrustedComment) {
    qo_test::MinisignSigner signer;
    auto key = decode_public_key(signer.public_key());
    ASSERT_TRUE(key.ok());
    for (bool prehashed : {true, false}) {
        auto sig = signer.sign("package bytes", "file:a.exe\tversion:1.2.3", prehashed);
        auto r = verify(*key, sig, "package bytes");
        ASSERT_TRUE(r.ok()) << prehashed;
        // The result is the comment without its "trusted comment: " prefix, and the tab inside it
        // must survive.
        EXPECT_EQ(*r, "file:a.exe\tversion:1.2.3");
        // Line ends written on Windows read the same.
        std::string crlf;
        for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_TRUE(verify(*key, crlf, "package bytes").ok()) << prehashed;
    }
}

TEST(Minisign, RefusedSignatures) {
    qo_test::MinisignSigner signer;
    qo_test::MinisignSigner stranger;
    auto key = decode_public_key(signer.public_key());
    ASSERT_TRUE(key.ok());
    const std::string good = signer.sign("pkg", "file:a.exe\tversion:1.2.3");
    // The stranger's signature carrying the signer's key id.
    auto stranger_sig = parse_signature(stranger.sign("pkg", "c"));
    ASSERT_TRUE(stranger_sig.ok());
    auto signer_sig = parse_signature(good);
    ASSERT_TRUE(signer_sig.ok());
    // Two bytes of algorithm, eight of key id and 64 of signature make the 74 bytes of a signature
    // line. With the signer's own id in it, verification gets past the key id comparison and has
    // to fail on the signature itself.
    std::string forged_line = "ED";
    forged_line.append(reinterpret_cast<const char*>(signer_sig->key_id.data()), 8);
    forged_line.append(reinterpret_cast<const char*>(stranger_sig->signature.data()), 64);

    struct Row {
        const char* what;
        std::string file;
        std::string message;
        VerifyError expected;
    };
    const Row rows[] = {
        {"other message", good, "pkg2", VerifyError::invalid},
        {"trusted comment changed",
         replace_line(good, 2, "trusted comment: file:a.exe\tversion:9.9.9"), "pkg",
         VerifyError::invalid},
        {"other key", stranger.sign("pkg", "c"), "pkg", VerifyError::other_key},
        {"other key under this key id", replace_line(good, 1, qo_test::base64_of(forged_line)),
         "pkg", VerifyError::invalid},
        {"empty", "", "pkg", VerifyError::malformed},
        {"no trusted comment", replace_line(good, 2, "comment: x"), "pkg", VerifyError::malformed},
        {"not Base64", replace_line(good, 1, "@@@@"), "pkg", VerifyError::malformed},
        {"short signature line", replace_line(good, 1, qo_test::base64_of("ED12345678")), "pkg",
         VerifyError::malformed},
        {"unknown algorithm",
         replace_line(good, 1, qo_test::base64_of("Ex" + forged_line.substr(2))), "pkg",
         VerifyError::malformed},
        {"short global signature", replace_line(good, 3, qo_test::base64_of("abc")), "pkg",
         VerifyError::malformed},
        {"extra line", good + "more\n", "pkg", VerifyError::malformed},
    };
    for (const auto& row : rows) {
        auto r = verify(*key, row.file, row.message);
        ASSERT_FALSE(r.ok()) << row.what;
        EXPECT_EQ(r.error(), row.expected) << row.what;
    }
}

TEST(Minisign, RefusedPublicKeys) {
    qo_test::MinisignSigner signer;
    const std::string file = signer.public_key_file();
    // The second line of the key file: 56 Base64 characters, which decode to 42 bytes of
    // algorithm, key id and key.
    const std::string key_line = file.substr(file.find('\n') + 1, 56);
    auto raw = base64_decode(key_line);
    ASSERT_TRUE(raw.ok());
    // The cases are text that is not Base64, a key line alone, a key line under a bare "comment"
    // line, another algorithm, and a key one byte short. 41 bytes still encode to 56 characters,
    // so the last file has the usual size and its fault shows after decoding.
    for (const std::string& bad :
         {std::string("not base64!"), qo_test::base64_of(key_line),
          qo_test::base64_of("comment\n" + key_line + "\n"),
          qo_test::base64_of(file.substr(0, file.find('\n') + 1) +
                             qo_test::base64_of("Ec" + raw->substr(2)) + "\n"),
          qo_test::base64_of(file.substr(0, file.find('\n') + 1) +
                             qo_test::base64_of(raw->substr(0, 41)) + "\n")}) {
        EXPECT_FALSE(decode_public_key(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace qo_core::minisign
