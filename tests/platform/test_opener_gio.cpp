// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/child_process.h"
#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/page_engine.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A link opened from the program starts its handler without the engine options the page's
// process runs with, while the program itself keeps them.
TEST(GioOpener, ProgramsItOpensStartWithoutThePageEngineOptions) {
    qo_test::TempDir dir;
    const auto out = dir / "env.txt";
    qo_test::write_file(dir / "data" / "applications" / "env-dump.desktop",
                        "[Desktop Entry]\nType=Application\nName=Env dump\n"
                        "Exec=sh -c \"env > " +
                            out.string() +
                            "\" %u\n"
                            "MimeType=x-scheme-handler/qo-env-test;\n");
    // Together the two files make env-dump.desktop the default handler of the qo-env-test scheme,
    // so opening such a link runs a shell that writes its whole environment to env.txt.
    qo_test::write_file(dir / "config" / "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/qo-env-test=env-dump.desktop\n");
    // Before GIO reads its folders.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    setenv("QO_OPENER_TEST_MARK", "kept", 1);
    // Cleared first, so the values asserted below can only come from set_page_engine_options() and
    // not from the environment the test was started in.
    unsetenv("JSC_useJIT");
    unsetenv("JSC_forceCodeBlockLiveness");

    qo_platform_linux::set_page_engine_options();
    ASSERT_STREQ(std::getenv("JSC_useJIT"), "false");
    ASSERT_STREQ(std::getenv("JSC_forceCodeBlockLiveness"), "true");
    auto opener = qo_platform_linux::make_gio_opener();
    auto opened = opener->open_url("qo-env-test://ticket/5");
    ASSERT_TRUE(opened.ok()) << opened.error();
    // The handler writes env.txt from a process of its own, so the file is polled. The mark shows
    // that the dump holds variables passed on from this process; without it, finding no JSC_ would
    // also be true of an empty or missing dump.
    ASSERT_TRUE(qo_test::eventually(10s, [&] {
        return qo_test::read_file(out).find("QO_OPENER_TEST_MARK=kept") != std::string::npos;
    }));
    EXPECT_EQ(qo_test::read_file(out).find("JSC_"), std::string::npos);
    // Opening the link must leave this process's own environment alone, as the engine options are
    // still needed here.
    EXPECT_STREQ(std::getenv("JSC_useJIT"), "false");
}

}  // namespace
