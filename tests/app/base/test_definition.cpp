// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>
#include <sodium.h>

#include "qo_config/assets.h"
#include "qo_tray_lib/base/definition.h"

namespace {

using namespace qo_tray_lib::definition;

// Pins the values built into the application to literals and checks that the embedded page files,
// the policy and the command gate fit together. build_app_definition() gives the identity, the
// window, the package version and the base policy; the asset test passes that policy through
// served_policy() and looks in the result for the hash of each script in the asset table. The gate
// is asked directly with a command name and a call origin, and answers with a refusal text or
// nothing.
TEST(Definition, IdentityAndWindow) {
    auto d = build_app_definition();
    EXPECT_EQ(d.product_name, "Korvatix Ridi");
    EXPECT_EQ(d.version, "0.140.1");
    EXPECT_EQ(d.identifier, "pl.dravolt.zqtray");
    EXPECT_EQ(d.package.package_name, "qo-tray");
    EXPECT_EQ(d.window.label, "main");
    EXPECT_EQ(d.window.page, "index.html");
    EXPECT_EQ(d.window.width, 420u);
    EXPECT_EQ(d.window.height, 640u);
    EXPECT_FALSE(d.window.visible);
    EXPECT_FALSE(d.window.resizable);
    EXPECT_FALSE(d.window.decorations);
    EXPECT_TRUE(d.window.always_on_top);
    EXPECT_EQ(d.content_security_policy.size(), 113u);
}

TEST(Definition, VersionsCompareNumerically) {
    auto v = parse_version("0.140.1");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, build_app_definition().package.version);
    EXPECT_LT(*v, *parse_version("0.140.10"));
    EXPECT_GT(*v, *parse_version("0.139.9"));
    // In order: empty, too few parts, a pre-release suffix, a build suffix, a leading zero, an
    // empty part, and letters.
    for (auto bad : {"", "0.140", "0.140.1-beta", "0.140.1+b", "00.1.1", "1..2", "a.b.c"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Assets, EveryFileDecodesToItsSizeAndTheScriptHashIsInThePolicy) {
    auto table = qo_config::embedded_assets();
    ASSERT_FALSE(table.empty());
    auto index = find_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime.rfind("text/html", 0), 0u);
    EXPECT_FALSE(find_asset("/missing.html"));
    // The leading slash is part of the path.
    EXPECT_FALSE(find_asset("index.html"));

    // sodium_init() gives 0 the first time and 1 when the library is already set up, so both count
    // as success.
    ASSERT_GE(sodium_init(), 0);
    auto policy = served_policy(build_app_definition().content_security_policy);
    // The position is kept so that the hash search below starts here; a hash in an earlier
    // directive would not count.
    const auto script_src = policy.find("; script-src 'self'");
    ASSERT_NE(script_src, std::string::npos) << policy;
    int scripts = 0;
    for (const auto& a : table) {
        auto file = find_asset(a.path);
        ASSERT_TRUE(file) << a.path;
        EXPECT_EQ(file->bytes.size(), a.raw_size);
        if (a.path.size() > 3 && a.path.substr(a.path.size() - 3) == ".js") {
            ++scripts;
            unsigned char digest[crypto_hash_sha256_BYTES];
            crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(file->bytes.data()),
                               file->bytes.size());
            // A digest of 32 bytes takes 44 base64 characters and a NUL, 45 in all.
            char b64[64];
            sodium_bin2base64(b64, sizeof b64, digest, sizeof digest,
                              sodium_base64_VARIANT_ORIGINAL);
            auto source = std::string("'sha256-") + b64 + "'";
            // 8 characters for 'sha256- with its opening quote, 44 of base64 and the closing quote
            // make 53.
            EXPECT_EQ(source.size(), 53u);
            EXPECT_NE(policy.find(" " + source, script_src), std::string::npos) << policy;
        }
    }
    // Without a script in the table the hash check above would pass by never running.
    EXPECT_GE(scripts, 1);
    // The base policy must come first and unchanged, with script-src added after it.
    EXPECT_EQ(policy.rfind(build_app_definition().content_security_policy + "; script-src", 0), 0u);
}

TEST(ShellGate, AdmitsOnlyThePagesFewCommandsFromWindowMain) {
    qo_platform::CallOrigin page{"main", true};
    for (auto key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|version",
                     "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"})
        EXPECT_EQ(shell_command_refusal(key, page), std::nullopt) << key;
    for (auto key : {"plugin:window|hide", "plugin:window|set_position", "plugin:window|show",
                     "plugin:window|close", "plugin:image|from_path", "plugin:clipboard|write",
                     "plugin:opener|open_url", "plugin:updater|check", "plugin:autostart|enable",
                     "plugin:webview|internal_toggle_devtools", "plugin:event|emit"})
        EXPECT_EQ(shell_command_refusal(key, page),
                  std::string("Command ") + key + " not allowed by ACL");
    // Another window label is enough for a refusal, and so is a false flag on the right label.
    EXPECT_TRUE(shell_command_refusal("plugin:event|listen", {"other", true}));
    EXPECT_TRUE(shell_command_refusal("plugin:event|listen", {"main", false}));
}

}  // namespace
