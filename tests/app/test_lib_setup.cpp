// SPDX-License-Identifier: MIT
// test-label: store
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "app/command_call.h"
#include "app/log_capture.h"
#include "app/shell_fixture.h"
#include "qo_core/editing/outbox.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/secret.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/lib.h"
#include "qo_tray_lib/shell/app_tray.h"
#include "qo_tray_lib/shell/app_window.h"
#include "qo_tray_lib/sync/poll_task.h"
#include "qo_tray_lib/view/snapshot.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

using namespace qo_tray_lib;

// A fixture without a state yet: the set-up step makes it.
struct Unset : qo_test::ShellFixture {
    qo_test::TempDir dir;
    // Declared before the sink, which keeps a reference to this stream: members are built in this
    // order and destroyed in reverse.
    std::ostringstream log_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);

    Unset() {
        // Drops the state the base fixture may hold, so that a state found later was made by the
        // set-up under test.
        app.manage(nullptr);
        app.save_store = app::save_store;  // the real store.json
        paths.data = dir / "data";
        paths.cache = dir / "cache";
        paths.exe = "/usr/bin/korvatix-ridi";
        // Logger name, level and text without a time, so tests can search for whole lines.
        sink->set_pattern("[%n][%l] %v");
        // The logger is shared by the whole process, so the sink added here must be taken off
        // again in the destructor.
        log::get("qo_tray_lib")->sinks().push_back(sink);
    }
    ~Unset() {
        auto& sinks = log::get("qo_tray_lib")->sinks();
        // Removes this fixture's sink by pointer and leaves the others. If it stayed, later tests
        // would log into a destroyed stream.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
};

TEST(Setup, BuildsTheStateTrayAndWidgetFromStoreJson) {
    Unset f;
    f.window().monitor_list = {qo_test::full_hd()};
    qo_test::write_file(f.dir / "data" / "pl.dravolt.zqtray" / "store.json",
                        R"({"settings":{"launchAtLogin":false},"widget":{"x":-15,"y":100}})");
    // An entry from an earlier start, with an outdated path; set-up must remove it because
    // launchAtLogin is false in the file.
    f.autostart.entries["Korvatix Ridi"] = "/old";
    // The second argument carries messages from before set-up, which are expected in the log as
    // warnings.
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
    // The saved x is kept as it is; a negative value is not pulled to 0.
    EXPECT_EQ(f.window().position->x, -15);
    auto text = f.log_text.str();
    EXPECT_NE(text.find("[qo_tray_lib][warning] copying the data of the previous version "
                        "failed: denied"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[qo_tray_lib][info] presence: 0 observers registered"), std::string::npos);
}

TEST(Setup, WithoutAWidgetTheWindowStaysHiddenAndASwitchSavesThePosition) {
    Unset f;
    auto store = f.dir / "data" / "pl.dravolt.zqtray" / "store.json";
    // No settings at all, so the autostart entry expected below comes from the default, which is
    // on.
    qo_test::write_file(store, R"({"base_url":"https://r.example","widget":null})");
    ASSERT_TRUE(lib::setup(f.app, {}).ok());
    EXPECT_EQ(f.window().visible, false);
    EXPECT_EQ(f.autostart.entries.count("Korvatix Ridi"), 1u);
    // Stands in for the user having moved the window: switching the widget on takes the position
    // from the window.
    f.window().position = qo_platform::PointI{10, 20};
    shell::set_widget(f.app, true);
    // Read back from the file, which shows that the switch saved at once and that base_url
    // survived the rewrite.
    auto saved = state::load_store_data(store);
    EXPECT_EQ(saved.base_url, std::optional<std::string>("https://r.example"));
    EXPECT_EQ(saved.widget, (state::Widget{10, 20}));
}

// Three of the user's own tickets, each with one colleague's comment: one names another known
// person, one is noted in the shared store, one waits for the user.
state::StoreData commented_tickets() {
    namespace records = qo_core::records;
    auto data = state::store_data_default();
    data.me = records::Me{5, "ann", "Ann Nowak"};
    const char* notes[] = {"<p>@eve can you check?</p>", "<p>Fixed.</p>", "<p>Fixed too.</p>"};
    // The journal id follows from the ticket id: 11, 21 and 31. The accepted.json of the next test
    // refers to 21, so keep the formula and that file in step.
    for (std::uint64_t id = 1; id <= 3; ++id) {
        state::IssueRecord r;
        r.issue.id = id;
        r.issue.project = {1, "Web"};
        // The same id as data.me, which makes these the user's own tickets; the comment below
        // comes from id 7, somebody else.
        r.issue.author = {5, "Ann Nowak"};
        r.issue.subject = "Export";
        r.issue.created_on = "2026-12-01T08:00:00Z";
        records::Journal j;
        j.id = id * 10 + 1;
        j.user = {7, "Bob"};
        j.created_on = "2026-12-02T08:00:00Z";
        j.notes = notes[id - 1];
        r.issue.journals.push_back(j);
        data.issues.emplace(id, r);
    }
    return data;
}

TEST(Setup, StartsFromTheSharedLoginsAndAcceptsWithTheBriefingAttention) {
    Unset f;
    const auto shared = f.dir / "data" / "pl.dravolt.zq-shared";
    qo_test::write_file(f.dir / "data" / "pl.dravolt.zqtray" / "store.json",
                        state::serialize_store_data(commented_tickets()));
    // Id 7 stands in both files with different logins, which shows which file wins. Id 9 is here
    // alone, and it makes the mention in ticket 1 point to a known person.
    qo_test::write_file(shared / "logins.json", R"({"9":"eve","7":"old"})");
    qo_test::write_file(shared / "people.json", R"([{"id":7,"login":"bob","name":"Bob"}])");
    qo_test::write_file(shared / "accepted.json",
                        R"({"version":1,"accepted":[{"issueId":2,"journalId":21}]})");
    ASSERT_TRUE(lib::setup(f.app, {}).ok());
    auto& tray = f.state().tray;
    // People win over the logins store.
    EXPECT_EQ(tray.lookups.unsaved_names,
              (std::map<std::uint64_t, std::string>{{7, "bob"}, {9, "eve"}}));
    // The journal noted in the shared file ends up in the issue record, although the saved store
    // had none.
    EXPECT_EQ(tray.issues.at(2).accepted_journal_id, 21u);
    // #1 names eve, so it waits for her; #2 is noted: only #3 needs the user.
    EXPECT_EQ(tray.needs_you, std::set<std::uint64_t>{3});
    // Ticket 3 is still waiting, so the attention is already set when set-up ends; this test
    // starts no poll.
    EXPECT_TRUE(f.state().briefing_attention);
}

// The outbox lies in the shared folder; the one an earlier run left beside store.json is
// taken over at start.
TEST(Setup, TheOutboxLivesInTheSharedFolderAndTheOldOneIsTakenOver) {
    Unset f;
    const auto shared = f.dir / "data" / "pl.dravolt.zq-shared";
    const auto app_folder = f.dir / "data" / "pl.dravolt.zqtray";
    const std::string entry =
        R"({"id":4,"issueId":7,"subject":"Old","queuedAt":"2025-03-31T08:15:00Z","hours":2})";
    // The old file sits in the app's folder, next to store.json, with one waiting entry.
    qo_test::write_file(app_folder / "outbox.json", R"({"next":4,"items":[)" + entry + "]}");
    ASSERT_TRUE(lib::setup(f.app, {}).ok());
    EXPECT_FALSE(std::filesystem::exists(app_folder / "outbox.json"));
    EXPECT_EQ(f.state().outbox.folder(), shared);
    auto items = f.state().outbox.items();
    // Stops here if the entry was lost, since the next line reads the first item.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].subject, "Old");

    qo_core::outbox::NewWaiting w;
    w.issue_id = 8;
    ASSERT_TRUE(f.state().outbox.push(std::move(w)).ok());
    // Read from disk, not from memory: the entry taken over plus the one just pushed make two.
    EXPECT_EQ(qo_core::outbox::outbox_read(shared)->items.size(), 2u);
    // The push must not bring the old place back to life, neither the file nor its lock.
    EXPECT_FALSE(std::filesystem::exists(app_folder / "outbox.json"));
    EXPECT_FALSE(std::filesystem::exists(app_folder / "outbox.lock"));
}

// The tray icon is there before the stores are read: a click then opens the window, and the
// page hears that it is shown once the state is there.
TEST(Setup, AClickBeforeTheStoresAreReadOpensTheWindowAndThePageHearsOfItAfter) {
    Unset f;
    // Set-up in its three steps: begin_setup finds the folders and makes the icon,
    // read_start_state loads the stores from those folders, finish_setup puts the state in place.
    auto folders = lib::begin_setup(f.app, {});
    ASSERT_TRUE(folders.ok()) << folders.error();
    ASSERT_NE(f.tray.icon("main"), nullptr);
    EXPECT_EQ(f.app.state(), nullptr);
    // Runs while the state is still null, so the toggle has to work without one.
    shell::toggle_popover(f.app);
    EXPECT_EQ(f.window().visible, true);
    // The event is held back, because there is no state yet for the page to ask about.
    EXPECT_TRUE(f.event_names().empty());

    lib::finish_setup(f.app, lib::read_start_state(f.app, folders.value()));
    ASSERT_NE(f.app.state(), nullptr);
    EXPECT_TRUE(f.state().ready);
    // Exactly one event, sent on finishing for the click that came earlier.
    EXPECT_EQ(f.event_names(), std::vector<std::string>{"popover-shown"});
    // Without a saved widget a start leaves the window hidden, but finishing must not hide one the
    // user has already opened.
    EXPECT_EQ(f.window().visible, true);
}

TEST(Setup, FailsWithoutTheDataFolderOrTheTrayIcon) {
    {
        // Each case has its own block, so the first fixture has taken its sink off before the
        // second adds one.
        Unset f;
        f.paths.data.reset();
        auto st = lib::setup(f.app, {});
        EXPECT_FALSE(st.ok());
        // The folder is checked before the icon is made, so this failure leaves no icon behind.
        EXPECT_EQ(f.tray.icon("main"), nullptr);
    }
    {
        Unset f;
        f.tray.fail_create = true;
        auto st = lib::setup(f.app, {});
        ASSERT_FALSE(st.ok());
        // The tray's own error text is handed on unchanged.
        EXPECT_EQ(st.error(), "no tray");
    }
}

// The language at start: the one chosen last, the locale only without a choice; `set_language`
// keeps each choice for the next start.
TEST(Setup, StartsInTheLanguageChosenLastAndTheLocaleOnlyWithoutAChoice) {
    struct Row {
        std::optional<std::string> file;  // language.json, none when missing
        std::optional<std::string> locale;
        app::Lang want;
    };
    // The first two rows set choice against locale. A locale counts as Polish with or without a
    // region and in either case, and anything else gives English. The last row is valid JSON, but
    // with 100 blanks before the 4 characters of the value it is expected to count as no choice,
    // so the locale decides.
    const Row rows[] = {
        {R"("pl")", "en-US", app::Lang::Pl},
        {R"("en")", "pl-PL", app::Lang::En},
        {std::nullopt, "pl-PL", app::Lang::Pl},
        {std::nullopt, "PL", app::Lang::Pl},
        {std::nullopt, "en-GB", app::Lang::En},
        {std::nullopt, std::nullopt, app::Lang::En},
        // A damaged or foreign file counts as no choice.
        {R"({"pl")", "pl-PL", app::Lang::Pl},
        {R"("de")", "en-US", app::Lang::En},
        {"", "pl-PL", app::Lang::Pl},
        {std::string(100, ' ') + R"("en")", "pl-PL", app::Lang::Pl},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.value_or("no file") + " / " + row.locale.value_or("no locale"));
        Unset f;
        f.locale.language = row.locale;
        const auto file = f.dir / "data" / "pl.dravolt.zqtray" / "language.json";
        if (row.file) qo_test::write_file(file, *row.file);
        // Starts from the opposite language, so a set-up that leaves the flag alone fails the row.
        app::set_language_flag(row.want == app::Lang::Pl ? app::Lang::En : app::Lang::Pl);
        ASSERT_TRUE(lib::setup(f.app, {}).ok());
        EXPECT_EQ(app::language(), row.want);
        ASSERT_NE(f.tray.icon("main"), nullptr);
        // The menu label is fixed when the icon is made, so the language has to be known before
        // that.
        EXPECT_EQ(f.tray.icon("main")->spec.menu.items.at(0).label,
                  row.want == app::Lang::Pl ? "Zakończ Korvatix Ridi" : "Quit Korvatix Ridi");
        // The page's choice is what the next start takes, whatever the locale.
        const auto other = row.want == app::Lang::Pl ? app::Lang::En : app::Lang::Pl;
        EXPECT_EQ(shell::set_language(f.app, other), std::nullopt);
        // The empty result above does not prove that the choice was saved, as the next test shows,
        // so the file is read back here.
        EXPECT_EQ(app::chosen_language(f.app), other);
        EXPECT_EQ(app::start_language(f.app), other);
    }
    // The flag belongs to the process, so the tests that follow need it back in English.
    app::set_language_flag(app::Lang::En);
}

TEST(Setup, AChoiceThatCannotBeKeptStillHoldsForThisRun) {
    Unset f;
    ASSERT_TRUE(lib::setup(f.app, {}).ok());
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directories(f.dir / "data" / "pl.dravolt.zqtray" / "language.json" /
                                        "x");
    // Made after set-up, so it captures what the language change logs.
    qo_test::LogCapture log;
    // Empty even though the file cannot be written: the failure goes to the log and not to the
    // caller.
    EXPECT_EQ(shell::set_language(f.app, app::Lang::Pl), std::nullopt);
    EXPECT_EQ(app::language(), app::Lang::Pl);
    EXPECT_EQ(app::chosen_language(f.app), std::nullopt);
    EXPECT_TRUE(log.contains("keeping the language failed")) << log.out.str();
    app::set_language_flag(app::Lang::En);
}

// A server that turns every key away.
struct RejectingServer {
    // Declared before the thread that serves it, and so destroyed after it.
    httplib::Server server;
    std::thread thread;
    int port = 0;

    RejectingServer() {
        server.Get(".*", [](const httplib::Request&, httplib::Response& r) { r.status = 401; });
        // Binding before the thread starts gives a port that is known when the constructor
        // returns. A failed bind gives a negative number, which the test checks first.
        port = server.bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(server);
    }
    ~RejectingServer() {
        // Stopping comes first because it ends the serving loop; join would otherwise wait for
        // ever, and a thread destroyed without a join ends the process.
        server.stop();
        thread.join();
    }
};

// A Polish profile, the page not loaded yet: the first cycle's notice, the first snapshot and a
// ticket opened at once all speak Polish, whatever the locale.
TEST(Setup, APolishProfileSpeaksPolishBeforeThePageHasLoaded) {
    // Declared before the fixture, so the server still answers while the app is taken down.
    RejectingServer server;
    ASSERT_GT(server.port, 0);
    const std::string url = fmt::format("http://127.0.0.1:{}", server.port);
    Unset f;
    f.locale.language = "en-US";
    const auto folder = f.dir / "data" / "pl.dravolt.zqtray";
    qo_test::write_file(folder / "language.json", R"("pl")");
    auto tray = commented_tickets();
    tray.base_url = url;
    qo_test::write_file(folder / "store.json", state::serialize_store_data(tray));
    // Records the address in the shared store as a Redmine server, matching the base_url written
    // to store.json.
    ASSERT_TRUE(qo_core::instance::instance_update_tray(
                    qo_core::store_catalogue::StoreAccess{f.dir / "data" / "pl.dravolt.zq-shared"},
                    url, qo_core::server_kind::ServerKind::Redmine)
                    .ok());
    // Stores the key under the same address in the fixture's fake credentials, so the first cycle
    // has a key for the server to refuse.
    qo_core::secret::ApiKeys keys(f.credentials,
                                  qo_core::secret::credential_user(qo_core::secret::process_env));
    ASSERT_TRUE(keys.replace_api_key(url, "k1").ok());
    // With the flag and the locale both English, Polish can come from language.json alone.
    app::set_language_flag(app::Lang::En);
    ASSERT_TRUE(lib::setup(f.app, {}).ok());

    // Taken before a poll has run, so the text is made from the saved tickets.
    const std::string snapshot = snapshot::get_snapshot_json(f.app);
    EXPECT_NE(snapshot.find(R"("text":"Komentarz: Bob")"), std::string::npos) << snapshot;
    commands::CommandContext ctx{f.app};
    auto opened =
        qo_test::call_command(commands::ticket_commands(), ctx, "open_issue", R"({"id":3})");
    ASSERT_TRUE(opened.ok()) << opened.error().json;
    // The opened ticket goes through a command and not the snapshot, so its reason text is checked
    // separately.
    EXPECT_EQ(qo_core::json::Value::parse(opened.value())["item"]["needsYou"]["text"],
              qo_core::json::Value("Komentarz: Bob"));

    // Kept outside the block, because it is read after the poll task is gone.
    std::vector<qo_platform_fake::FakeNotifier::Shown> shown;
    {
        poll::PollTask poll(f.app);
        // Leaves as soon as a notice appears and looks every 10 ms. If none comes within 60
        // seconds the loop ends and the size check fails, so the test does not hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((shown = f.notifier.shown()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, "Redmine odrzuca Twój klucz API. Otwórz Korvatix Ridi i wklej nowy.");
    EXPECT_EQ(shown[0].click_label, "Otwórz");
    app::set_language_flag(app::Lang::En);
}

// The app's data and log lie in folders named by the identifier, the shared folder is a sibling in
// the data root, and the log file itself takes the product name. Data and state roots differ here,
// so a mix-up of the two shows.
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
