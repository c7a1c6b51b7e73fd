// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "qo_platform_linux/linux_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace qo_platform_linux;

TEST(XdgAutostart, WritesAndRemovesAnEntryPerName) {
    qo_test::TempDir dir;
    auto autostart = make_xdg_autostart(dir / "autostart");
    ASSERT_TRUE(autostart->enable("Korvatix Ridi", "/opt/my apps/korvatix-ridi").ok());
    // The file name is the program's name in lower case with a hyphen for the space, while the
    // Name line keeps the name as given.
    auto file = dir / "autostart" / "korvatix-ridi.desktop";
    auto text = qo_test::read_file(file);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Korvatix Ridi\n"), std::string::npos);
    // The path has a space, so it stands in double quotes; without them the part after the space
    // would be read as an argument.
    EXPECT_NE(text.find("Exec=\"/opt/my apps/korvatix-ridi\"\n"), std::string::npos);
    EXPECT_TRUE(autostart->is_enabled("Korvatix Ridi"));
    ASSERT_TRUE(autostart->disable("Korvatix Ridi").ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    // Disabling what is not enabled is an error that names the missing file, not a silent success.
    auto again = autostart->disable("Korvatix Ridi");
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("korvatix-ridi.desktop"), std::string::npos);
}

TEST(XdgAutostart, QuotesWhatTheExecLineReserves) {
    qo_test::TempDir dir;
    auto autostart = make_xdg_autostart(dir.path());
    ASSERT_TRUE(autostart->enable("QO Ridi", "/tmp/$HOME/100%/a\"b").ok());
    auto text = qo_test::read_file(dir / "qo-ridi.desktop");
    // Two layers of escaping meet here. Quoting turns $ into \$ and the string value then doubles
    // the backslash, so the file holds two backslashes before $ and before the inner quote. A
    // percent sign starts a field code in Exec, so 100% is written as 100%%.
    EXPECT_NE(text.find("Exec=\"/tmp/\\\\$HOME/100%%/a\\\\\"b\"\n"), std::string::npos) << text;
}

TEST(XdgAppEntry, WritesTheEntryAndItsIconUnderTheIdentifier) {
    qo_test::TempDir dir;
    auto entry = make_xdg_app_entry(dir.path());
    // Two by two pixels at four bytes each make the 16 bytes, and the size also names the icon's
    // folder, 2x2.
    qo_platform::RgbaImage icon{2, 2, std::vector<std::uint8_t>(16, 0xff)};
    ASSERT_TRUE(
        entry->install({"pl.dravolt.zqtray", "Korvatix Ridi", "/opt/k r/korvatix-ridi", icon})
            .ok());
    const auto text = qo_test::read_file(dir / "applications" / "pl.dravolt.zqtray.desktop");
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Korvatix Ridi\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Exec=\"/opt/k r/korvatix-ridi\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=pl.dravolt.zqtray\n"), std::string::npos) << text;
    const auto png = qo_test::read_file(dir / "icons/hicolor/2x2/apps/pl.dravolt.zqtray.png");
    // The eight bytes every PNG file starts with: the raw pixels were encoded, not just copied to
    // the file.
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The identifier names files: one that could leave the folder is refused.
    EXPECT_FALSE(entry->install({"../evil", "x", "/bin/x", icon}).ok());
    // An image without pixels is refused even under an identifier that was installed a moment ago.
    EXPECT_FALSE(entry->install({"pl.dravolt.zqtray", "x", "/bin/x", {}}).ok());
}

TEST(XdgPaths, FollowTheVariablesAndFallBackToHome) {
    setenv("XDG_DATA_HOME", "/x/data", 1);
    setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_STATE_HOME");
    // Made only after the variables are set, so the test holds whether they are read here or at
    // each call. The relative cache path counts as unset and gives .cache under HOME, the same
    // fallback as the unset state variable.
    auto paths = make_xdg_paths();
    EXPECT_EQ(paths->data_home(), std::filesystem::path("/x/data"));
    EXPECT_EQ(paths->cache_home(), std::filesystem::path("/home/u/.cache"));
    EXPECT_EQ(paths->state_home(), std::filesystem::path("/home/u/.local/state"));
    EXPECT_TRUE(paths->executable());
}

TEST(LanguageTag, FromTheLocaleVariables) {
    struct Row {
        const char *language, *lc_all, *lc_messages, *lang;
        std::optional<std::string> tag;
    } rows[] = {
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", "pl-PL"},
        {nullptr, "de_AT@euro", nullptr, "pl_PL.UTF-8", "de-AT"},
        {nullptr, "", "en_GB.utf8", "pl_PL", "en-GB"},
        {"cs_CZ:en", nullptr, nullptr, "pl_PL.UTF-8", "cs-CZ"},
        {"cs_CZ", nullptr, nullptr, nullptr, std::nullopt},  // LANGUAGE alone is not a locale
        {nullptr, nullptr, nullptr, "C.UTF-8", std::nullopt},
        {nullptr, nullptr, nullptr, "POSIX", std::nullopt},
        {nullptr, nullptr, nullptr, nullptr, std::nullopt},
    };
    // A null stands for an unset variable, and an empty LC_ALL is passed over too, so the third
    // row takes LC_MESSAGES. The encoding and the modifier are cut off and the underscore becomes
    // a hyphen: de_AT@euro gives de-AT. LANGUAGE may hold a list, of which the first entry counts,
    // but only when another variable sets a locale.
    for (const auto& r : rows)
        EXPECT_EQ(language_tag_from_env(r.language, r.lc_all, r.lc_messages, r.lang), r.tag)
            << (r.lang ? r.lang : "-");
}

TEST(ZoneMarker, RecordsTheOriginAsAUserAttribute) {
    qo_test::TempDir dir;
    auto file = dir / "report.pdf";
    qo_test::write_file(file, "x");
    auto st = make_xattr_zone_marker()->mark(file, "https://redmine.example/attachments/7");
    // Not every file system takes user attributes, so a failed mark skips the test instead of
    // failing it.
    if (!st.ok()) GTEST_SKIP() << "no user attributes here: " << st.error();
    char buf[128] = {};
    auto n = getxattr(file.c_str(), "user.xdg.origin.url", buf, sizeof buf - 1);
    // getxattr gives the length without a terminator, or -1 on failure; a failure becomes an empty
    // string and so fails the comparison.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "https://redmine.example/attachments/7");
}

}  // namespace
