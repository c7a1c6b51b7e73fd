// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/shell_fixture.h"
#include "qo_tray_lib/lib.h"
#include "qo_tray_lib/log.h"
#include "support/temp_dir.h"

namespace {

using namespace qo_tray_lib;

// A fixture without a state yet: the set-up step makes it.
struct Unset : qo_test::ShellFixture {
    qo_test::TempDir dir;
    std::ostringstream log_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);

    Unset() {
        app.manage(nullptr);
        app.save_store = app::save_store;  // the real store.json
        paths.data = dir / "data";
        paths.cache = dir / "cache";
        paths.exe = "/usr/bin/korvatix-ridi";
        sink->set_pattern("[%n][%l] %v");
        log::get("qo_tray_lib")->sinks().push_back(sink);
    }
    ~Unset() {
        auto& sinks = log::get("qo_tray_lib")->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
};

TEST(Setup, BuildsTheStateTrayAndWidgetFromStoreJson) {
    Unset f;
    f.window().monitor_list = {qo_test::full_hd()};
    qo_test::write_file(f.dir / "data" / "pl.dravolt.zqtray" / "store.json",
                        R"({"settings":{"launchAtLogin":false},"widget":{"x":-15,"y":100}})");
    f.autostart.entries["Korvatix Ridi"] = "/old";
    auto st = lib::setup(f.app, {"copying the data of the previous version failed: denied"});
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_NE(f.app.state(), nullptr);
    EXPECT_TRUE(f.state().ready);
    EXPECT_TRUE(f.state().widget);
    EXPECT_EQ(f.state().tray.lookups.resolved_override, std::nullopt);
    EXPECT_EQ(f.state().store_path, f.dir / "data" / "pl.dravolt.zqtray" / "store.json");
    EXPECT_EQ(f.state().shared_dir, f.dir / "data" / "pl.dravolt.zq-shared");
    EXPECT_TRUE(f.autostart.entries.empty());  // the setting is off
    ASSERT_NE(f.tray.icon("main"), nullptr);
    EXPECT_EQ(f.tray.icon("main")->spec.tooltip, "Korvatix Ridi");
    // The saved widget is shown where it was, not on top.
    EXPECT_EQ(f.window().visible, true);
    EXPECT_EQ(f.window().always_on_top, false);
    EXPECT_EQ(f.window().position->x, -15);
    auto text = f.log_text.str();
    EXPECT_NE(text.find("[qo_tray_lib][warning] copying the data of the previous version "
                        "failed: denied"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[qo_tray_lib][info] presence: 0 observers registered"),
              std::string::npos);
}

TEST(Setup, WithoutAWidgetTheWindowStaysHiddenAndASwitchSavesThePosition) {
    Unset f;
    auto store = f.dir / "data" / "pl.dravolt.zqtray" / "store.json";
    qo_test::write_file(store, R"({"base_url":"https://r.example","widget":null})");
    ASSERT_TRUE(lib::setup(f.app, {}).ok());
    EXPECT_EQ(f.window().visible, false);
    EXPECT_EQ(f.autostart.entries.count("Korvatix Ridi"), 1u);
    f.window().position = qo_platform::PointI{10, 20};
    app::set_widget(f.app, true);
    auto saved = store::load_store_data(store);
    EXPECT_EQ(saved.base_url, std::optional<std::string>("https://r.example"));
    EXPECT_EQ(saved.widget, (store::Widget{10, 20}));
}

TEST(Setup, FailsWithoutTheDataFolderOrTheTrayIcon) {
    {
        Unset f;
        f.paths.data.reset();
        auto st = lib::setup(f.app, {});
        EXPECT_FALSE(st.ok());
        EXPECT_EQ(f.tray.icon("main"), nullptr);
    }
    {
        Unset f;
        f.tray.fail_create = true;
        auto st = lib::setup(f.app, {});
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "no tray");
    }
}

TEST(Folders, FollowTheIdentifierAndTheProductName) {
    qo_platform_fake::FakePaths p;
    p.data = "/d";
    p.state = "/s";
    auto f = lib::resolve_folders(p, definition::build_app_definition());
    EXPECT_EQ(f.app_data, std::filesystem::path("/d/pl.dravolt.zqtray"));
    EXPECT_EQ(f.shared, std::filesystem::path("/d/pl.dravolt.zq-shared"));
    EXPECT_EQ(f.log_file, std::filesystem::path("/s/pl.dravolt.zqtray/logs/Korvatix Ridi.log"));
}

}  // namespace
