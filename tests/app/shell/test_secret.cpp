// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <map>

#include "qo_core/store/secret.h"
#include "qo_platform_fake/headless.h"
#include "qo_platform_fake/secret_store_fake.h"
#include "support/temp_dir.h"

namespace qo_core::secret {

namespace {

using qo_platform::Credential;
using qo_platform_fake::FakeCredentialStore;

// Checks how an API key is kept under a name made from the user's account, tied to one server,
// cached, and taken over from an earlier name. ApiKeys works on a store handed to it: the fake one
// counts reads, which tells a cached answer from a fresh one, and fails on request, while the last
// test uses a file. The helper here stands in for the environment, keeping an unset variable apart
// from an empty one.
EnvLookup env(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

const std::string k_target = "user1.zq-apps";
const std::string k_earlier = "user1.zarevodizod-ererezuzur";
const std::string k_server = "https://redmine.example/";

}  // namespace

TEST(Secret, Account) {
    EXPECT_EQ(credential_user(env({{"USERNAME", "user1"}})), "user1");
    EXPECT_EQ(credential_user(env({{"USER", "a"}, {"USERNAME", "b"}})), "a");
    // A lone 0xff byte is not valid UTF-8, so USER is passed over for USERNAME.
    EXPECT_EQ(credential_user(env({{"USER", "\xff"}, {"USERNAME", "b"}})), "b");
    // Set but empty still counts as set: USERNAME is not tried, nor is the "qo-tray" fallback
    // used.
    EXPECT_EQ(credential_user(env({{"USER", ""}, {"USERNAME", "b"}})), "");
    EXPECT_EQ(credential_user(env({})), "qo-tray");
    FakeCredentialStore store;
    EXPECT_EQ(ApiKeys(store, credential_user(env({}))).target(), "qo-tray.zq-apps");
}

TEST(Secret, HintsNeverShowAShortKeyWhole) {
    EXPECT_EQ(api_key_last4("abcdefgh1234"), "1234");
    // Four characters, not four bytes: after the "x" come four letters of two bytes each, so the
    // hint is 8 bytes long.
    EXPECT_EQ(api_key_last4("x\xc4\x85\xc5\x9b\xc4\x87\xc5\xbc"),
              "\xc4\x85\xc5\x9b\xc4\x87\xc5\xbc");
    EXPECT_EQ(api_key_last4("abc"), "abc");
    EXPECT_EQ(key_hint("abcdefgh1234"), "1234");
    // Eleven characters give no hint and twelve give four, so at most a third of a key is shown.
    EXPECT_EQ(key_hint("abcdefgh123"), "");
    EXPECT_EQ(key_hint("abc"), "");
}

TEST(Secret, SavedKeyIsBoundToItsServerAndCached) {
    FakeCredentialStore store;
    ApiKeys keys(store, "user1");
    auto previous = keys.replace_api_key(k_server, " key-with-blank ");
    ASSERT_TRUE(previous.ok());
    // The call succeeded, but the store was empty, so there is no previous key to hand back.
    EXPECT_FALSE(*previous);
    EXPECT_EQ(store.entry(k_target)->user, "user1");
    EXPECT_EQ(store.entry(k_target)->credential.secret, " key-with-blank ");

    const int reads = store.reads();
    EXPECT_EQ(keys.api_key(k_server), " key-with-blank ");
    EXPECT_EQ(store.reads(), reads);  // filled by the save
    EXPECT_FALSE(keys.api_key("https://elsewhere.example/"));
    EXPECT_EQ(keys.api_key(k_server), " key-with-blank ");
    // The store was read somewhere in the last two calls: the cached key did not settle the
    // question for another server.
    EXPECT_GT(store.reads(), reads);
    const int after = store.reads();
    EXPECT_EQ(keys.api_key(k_server), " key-with-blank ");
    EXPECT_EQ(store.reads(), after);
    keys.forget_cached_api_key();
    EXPECT_EQ(keys.api_key(k_server), " key-with-blank ");
    EXPECT_GT(store.reads(), after);
}

TEST(Secret, ClearedKeyIsASpaceAndStopsTheEarlierOneFromBeingRead) {
    FakeCredentialStore store;
    store.put(k_earlier, "user1", Credential{"old-key", ""});
    ApiKeys keys(store, "user1");
    ASSERT_TRUE(keys.clear_api_key().ok());
    // A space is written instead of removing the entry, because a missing entry would let
    // "old-key" be taken over again.
    EXPECT_EQ(store.entry(k_target)->credential.secret, " ");
    EXPECT_FALSE(keys.stored_api_key());
    EXPECT_FALSE(keys.api_key(k_server));
}

TEST(Secret, EarlierEditionsKeyIsTakenOverOnceAndBoundOnFirstUse) {
    FakeCredentialStore store;
    store.put(k_earlier, "user1", Credential{"old-key", ""});
    ApiKeys keys(store, "user1");
    EXPECT_EQ(keys.stored_api_key(), (StoredKey{"old-key", std::nullopt}));
    // Reading copied the key to the current name, and the earlier entry stays where it was.
    EXPECT_EQ(store.entry(k_target)->credential.secret, "old-key");
    EXPECT_TRUE(store.entry(k_earlier));
    // Without a recorded server the key goes to no server until it is bound.
    EXPECT_FALSE(keys.api_key(k_server));
    EXPECT_TRUE(keys.bind_unbound_key(k_server));
    // Binding works once; a bound key cannot be moved to another server this way.
    EXPECT_FALSE(keys.bind_unbound_key("https://elsewhere.example/"));
    EXPECT_EQ(keys.api_key(k_server), "old-key");

    FakeCredentialStore blank;
    blank.put(k_earlier, "user1", Credential{" \t", ""});
    ApiKeys none(blank, "user1");
    // A key of blanks alone counts as none and is not copied.
    EXPECT_FALSE(none.stored_api_key());
    EXPECT_FALSE(blank.entry(k_target));
}

TEST(Secret, FailuresKeepTheCacheAndSayWhy) {
    FakeCredentialStore store;
    ApiKeys keys(store, "user1");
    ASSERT_TRUE(keys.replace_api_key(k_server, "k1").ok());
    store.fail_writes("locked");
    auto r = keys.replace_api_key(k_server, "k2");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "Could not save the key in the system keychain (locked)");
    EXPECT_EQ(keys.api_key(k_server), "k1");
    auto c = keys.clear_api_key();
    ASSERT_FALSE(c.ok());
    // Clearing passes on the store's bare reason, while replacing wraps it in a sentence.
    EXPECT_EQ(c.error().text, "locked");
    store.fail_writes(std::nullopt);

    // Undoing a failed connection puts the earlier key back with its server.
    auto prev = keys.replace_api_key("https://new.example/", "k3");
    ASSERT_TRUE(prev.ok());
    // The previous value holds both "k1" and its server, so one call restores the pair.
    ASSERT_TRUE(keys.set_or_clear_api_key(*prev).ok());
    EXPECT_EQ(keys.api_key(k_server), "k1");
    EXPECT_FALSE(keys.api_key("https://new.example/"));

    store.fail_reads("no keyring");
    // Without this the cached "k1" would answer and the failing read would not be reached. A
    // failed read gives no key rather than an error.
    keys.forget_cached_api_key();
    EXPECT_FALSE(keys.api_key(k_server));
}

// The headless host keeps the key in a file; when the key is the first thing written, the
// folders on its way are made, the user's alone, as the program's own folders are.
TEST(HeadlessCredentials, FileAndTheFoldersItMakesAreTheUsersAlone) {
    qo_test::TempDir dir;
    // Two levels deep, so that saving has to make the parent folder as well.
    const auto app_dir = dir / "data" / "pl.dravolt.zqtray";
    qo_platform_fake::FileCredentialStore file(app_dir / "headless-credentials.json");
    ApiKeys keys(file, "user1");
    ASSERT_TRUE(keys.replace_api_key(k_server, "k1").ok());
    EXPECT_EQ(qo_test::mode_of(dir / "data"), 0700);
    EXPECT_EQ(qo_test::mode_of(app_dir), 0700);
    EXPECT_EQ(qo_test::mode_of(app_dir / "headless-credentials.json"), 0600);
    // Makes the next lookup come from the file, not from the cache filled by the save.
    keys.forget_cached_api_key();
    EXPECT_EQ(keys.api_key(k_server), "k1");
}

}  // namespace qo_core::secret
