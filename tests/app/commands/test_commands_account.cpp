// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/command_fixture.h"
#include "app/log_capture.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/account.h"
#include "support/fake_transport.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

namespace fs = std::filesystem;
using qo_core::json::Value;
using qo_test::read_file;
using qo_test::write_file;
using Kind = state::SyncState::Kind;

// Sign-in turns this body into the name "Carol Clark", first and last name joined by a space. It
// has no working_time_calendar, so the user reply alone doesn't settle the server's kind and the
// probe has to be sent too.
constexpr const char* carol =
    R"({"user":{"id":7,"login":"carol","firstname":"Carol","lastname":"Clark"}})";
// Twenty characters, well past the length at which key_hint starts to show the last four, here
// 1234.
constexpr const char* key20 = "abcdefghijklmnop1234";

// Commands run through call() against a fake transport, and the tests then read state, the
// credential store and the shared folder. `server` and shell.app.transport have to be the same
// object: a test that wants a fresh transport must assign both, or its replies go to one the
// commands never ask.
struct AccountCommands : qo_test::CommandFixture {
    std::shared_ptr<qo_test::FakeTransport> server = std::make_shared<qo_test::FakeTransport>();
    int snapshots = 0;

    AccountCommands() : CommandFixture(account_and_settings()) {}

    // Both command lists are needed because these tests sign in and also change settings. It is
    // static because the base constructor takes the list before this class's own members exist.
    static std::vector<CommandSpec> account_and_settings() {
        auto commands = account_commands();
        for (auto& spec : settings_commands()) commands.push_back(std::move(spec));
        return commands;
    }

    void SetUp() override {
        // The language belongs to the process and not to the shell, so a test that ends in Polish
        // would change the texts the next one sees. It is set here and put back in TearDown, which
        // also runs after a failed ASSERT.
        app::set_language_flag(app::Lang::En);
        shell.app.transport = server;
        shell.app.emit_snapshot = [this] { ++snapshots; };
        shell.paths.cache = tmp / "cache";
        shell.paths.exe = "/usr/bin/korvatix-ridi";
    }
    void TearDown() override { app::set_language_flag(app::Lang::En); }

    // Asked from the key store itself, so the helpers below read and write the same entry the
    // commands use.
    std::string target() const { return shell.app.api_keys.target(); }

    /// A server that knows carol (or another user) and answers the Easy8 probe with `probe`.
    void serve(const std::string& base, std::uint16_t probe, const char* user = carol) {
        server->reply(base + "/users/current.json", 200, user);
        // The probe's status picks the server kind when the user reply doesn't: 404 means Redmine,
        // while 200, 401 and 403 mean the other kind.
        server->reply(base + "/easy_swagger.yml", probe, "");
    }
    // Puts an entry in the credential store without signing in. The second line of its comment,
    // "server: " and the address, is what binds a key to one server; with nullopt that line is
    // left out and the key is unbound.
    void save_key(const std::string& key, const std::optional<std::string>& address) {
        std::string comment = "Korvatix Ridi credential layer 1";
        if (address) comment += "\nserver: " + *address;
        shell.credentials.put(target(), "u", {key, comment});
    }
    // nullopt means there is no entry at all. A cleared key is a different case: its entry is
    // still there, with a single space as the secret.
    std::optional<std::string> saved_secret() {
        auto e = shell.credentials.entry(target());
        return e ? std::optional(e->credential.secret) : std::nullopt;
    }
    // Compared as parsed JSON, so the checks don't depend on the spacing in the file.
    Value instance() { return Value::parse(read_file(shared() / "instance.json")); }

    // The arguments are escaped and not simply pasted in, because some tests pass keys with tabs
    // and line ends, which a JSON string can't hold raw. append_escaped writes the surrounding
    // quotes as well, which is why the literals here have none around the values.
    Outcome connect(const std::string& url, const std::string& key) {
        std::string args;
        args += R"({"url":)";
        qo_core::json::append_escaped(args, url);
        args += R"(,"key":)";
        qo_core::json::append_escaped(args, key);
        args += "}";
        return call("set_api_key", args);
    }
};

// A TLS server on loopback with a certificate nobody signed, made by openssl for the test.
struct SelfSignedServer {
    // Declared first and so destroyed last: the key and certificate files outlive the server that
    // was made from them.
    qo_test::TempDir dir;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;

    // The order matters. The files must exist before SSLServer is built from them, and the port is
    // bound before the thread starts, so `port` is already known when the constructor returns.
    SelfSignedServer() {
        const auto key = (dir / "key.pem").string();
        const auto cert = (dir / "cert.pem").string();
        // -nodes leaves the private key without a passphrase, so openssl doesn't stop to ask for
        // one. The quotes keep a temporary path with spaces in one argument.
        const std::string make = fmt::format(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=localhost -keyout '{}' -out '{}' >/dev/null 2>&1",
            key, cert);
        // EXPECT and not ASSERT, because ASSERT returns from the function and can't be used in a
        // constructor. The test stops on its own check that the port is above zero.
        EXPECT_EQ(std::system(make.c_str()), 0);
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server->Get("/users/current.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(carol, "application/json");
        });
        // The system picks a free port, so test runs side by side don't fight over a fixed one.
        port = server->bind_to_any_port("127.0.0.1");
        thread = qo_test::serve_bound(*server);
    }
    // stop() ends the serving loop and has to come first, or join() would wait forever. The join
    // can't be left out either: destroying a thread that is still joinable ends the process.
    ~SelfSignedServer() {
        server->stop();
        thread.join();
    }
};

TEST_F(AccountCommands, AnUnreachableServerLogsTheTransportsReason) {
    shell.app.transport = nullptr;  // the process's own transport, certificates checked
    SelfSignedServer tls;
    ASSERT_GT(tls.port, 0);
    // A port nobody listens on: bound, read and let go.
    int closed = 0;
    {
        // Port zero, left by the empty initializer, lets the system choose, and getsockname reads
        // the choice back into the same struct. The socket never listens, and once it is closed a
        // connection to that port is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size), 0);
        // The port is stored in network byte order. Read without ntohs on a little-endian machine,
        // 8080 (0x1F90) would come out as 36895 (0x901F).
        closed = ntohs(at.sin_port);
        ::close(fd);
    }
    // Each row pairs a port with a piece of the reason its failure must leave in the log: a
    // certificate that isn't trusted, and a port with no listener.
    const std::pair<int, const char*> rows[] = {
        {tls.port, "SSL certificate problem: self-signed certificate"},
        {closed, "Failed to connect to 127.0.0.1 port"},
    };
    for (const auto& [port, reason] : rows) {
        SCOPED_TRACE(reason);
        // A new capture for each row, so the reason logged for one port can't satisfy the check
        // for the other.
        qo_test::LogCapture log;
        const auto answer = connect(fmt::format("https://127.0.0.1:{}", port), key20);
        ASSERT_FALSE(answer.ok());
        // The page's text stays the same for both; the log tells them apart.
        EXPECT_EQ(Value::parse(answer.error().json)["message"].get<std::string>(),
                  fmt::format("Couldn't reach 127.0.0.1:{}. Check the address.", port));
        EXPECT_TRUE(log.contains(fmt::format("signing in to 127.0.0.1:{} failed: ", port)))
            << log.out.str();
        EXPECT_TRUE(log.contains(reason)) << log.out.str();
    }
}

TEST_F(AccountCommands, SignInStoresTheKeyTheServerAndTheUser) {
    serve("https://tickets.example", 404);
    // A value other than the default, so the check further down can tell settings that were kept
    // from settings that were reset.
    state().tray.settings.poll_minutes = 9;
    // A key pasted with white space around it; an address copied from a ticket page.
    auto r = connect("tickets.example/issues/12", std::string(" \t") + key20 + "\n");
    ASSERT_TRUE(r.ok()) << r.error().json;
    EXPECT_EQ(r.value(), R"({"id":7,"login":"carol","name":"Carol Clark"})");

    auto requests = server->requests();
    // First the user lookup, then the HEAD probe, which is sent because the user reply has no
    // calendar. The test stops here on another count, since both requests are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://tickets.example/users/current.json");
    EXPECT_EQ(requests[1].method, "HEAD");
    for (const auto& rq : requests) {
        ASSERT_TRUE(rq.headers.size() > 0);
        bool keyed = false;
        // The header is compared with the bare key, so this also shows that the white space was
        // trimmed before anything was sent. The probe has to carry the key just like the lookup.
        for (const auto& h : rq.headers) keyed |= h.name == "X-Redmine-API-Key" && h.value == key20;
        EXPECT_TRUE(keyed) << rq.url;
    }
    EXPECT_EQ(saved_secret(), key20);
    EXPECT_EQ(shell.app.api_keys.api_key("https://tickets.example"), key20);
    // The path /issues/12 is gone and https was filled in. The kind comes from the probe's 404.
    EXPECT_EQ(instance(), Value::parse(R"({"url":"https://tickets.example","kind":"redmine"})"));
    EXPECT_TRUE(qo_core::server_kind::server_is_redmine());

    EXPECT_EQ(state().tray.base_url, "https://tickets.example");
    EXPECT_EQ(state().tray.me, (qo_core::records::Me{7, "carol", "Carol Clark"}));
    EXPECT_EQ(state().tray.settings.poll_minutes, 9u);
    ASSERT_FALSE(shell.saves.empty());
    EXPECT_EQ(shell.saves.back().me, state().tray.me);
    EXPECT_EQ(state().account_generation, 1u);
    // Signing in doesn't fetch any issues itself. It leaves the status at syncing and, as the last
    // check shows, a wake waiting for the poll loop.
    EXPECT_EQ(app::sync_status(shell.app).kind, Kind::syncing);
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(state().poll_wake->try_take());
}

TEST_F(AccountCommands, ServerKindFromTheUserOrTheProbe) {
    // `requests` tells the two ways of finding the kind apart. In the first row the calendar in
    // the user reply settles it after one request, although the probe's 404 would have said
    // Redmine; the other rows need the second request.
    struct Row {
        const char* user;
        std::uint16_t probe;
        bool redmine;
        std::size_t requests;
    };
    const Row rows[] = {
        {R"({"user":{"id":7,"login":"c","firstname":"C","lastname":"","working_time_calendar":{"id":1}}})",
         404, false, 1},
        {carol, 404, true, 2},
        {carol, 200, false, 2},
        {carol, 401, false, 2},
        {carol, 403, false, 2},
    };
    for (const auto& row : rows) {
        // A fresh transport starts its request list at zero, so the count below belongs to this
        // row alone.
        server = std::make_shared<qo_test::FakeTransport>();
        shell.app.transport = server;
        serve("https://tickets.example", row.probe, row.user);
        ASSERT_TRUE(connect("https://tickets.example", key20).ok()) << row.probe;
        EXPECT_EQ(server->requests().size(), row.requests) << row.probe;
        // Reads the record in the shared folder, so this checks what was stored for later and not
        // only what is in memory.
        EXPECT_EQ(qo_core::instance::stored_server_is_redmine({shared()}), row.redmine)
            << row.probe;
    }
}

// Each row is one way for sign-in to fail, with the exact JSON it must answer. `field` names the
// input to blame: 401 and 403 put it on the key, the other rows on the address.
TEST_F(AccountCommands, SignInFailuresNameTheirFieldAndStoreNothing) {
    struct Row {
        const char* url;
        std::function<void(qo_test::FakeTransport&)> setup;
        const char* error;
    };
    // The port is part of the address the user typed, so the messages must show the host with
    // :8443. The setups below capture this string by reference, so it has to outlive the rows.
    const std::string user_url = "https://tickets.example:8443/users/current.json";
    const Row rows[] = {
        {"ftp://tickets.example", [](auto&) {},
         R"({"field":"address","message":"Check the server address"})"},
        {"https://tickets.example:8443", [&](auto& t) { t.reply(user_url, 401, ""); },
         R"({"field":"key","message":"That key was rejected"})"},
        {"https://tickets.example:8443", [&](auto& t) { t.reply(user_url, 403, ""); },
         R"x({"field":"key","message":"tickets.example:8443 refused the key. Ask the admin to turn on Enable REST web service (Administration > Settings > API)."})x"},
        {"https://tickets.example:8443",
         [&](auto& t) {
             // The redirect isn't followed: it counts as an address that can't be reached.
             t.reply(user_url, 302, "", {{"Location", "https://elsewhere/"}});
         },
         R"({"field":"address","message":"Couldn't reach tickets.example:8443. Check the address."})"},
        {"https://tickets.example:8443", [&](auto& t) { t.reply(user_url, 200, "<html>"); },
         R"({"field":"address","message":"Couldn't reach tickets.example:8443. Check the address."})"},
        {"https://tickets.example:8443",
         [&](auto& t) {
             // The key is good and the user is known, but a 500 from the probe leaves the server's
             // kind open. Sign-in then fails as a whole and stores nothing.
             t.reply(user_url, 200, carol);
             t.reply("https://tickets.example:8443/easy_swagger.yml", 500, "");
         },
         R"({"field":"address","message":"Couldn't reach tickets.example:8443. Check the address."})"},
        {"https://tickets.example:8443",
         [](auto& t) {
             // Here the transport itself fails and there is no HTTP status at all, yet the user
             // gets the same text as for a bad reply.
             t.handler([](const auto&) -> qo_test::FakeTransport::Result {
                 return qo_core::Err{qo_core::http_transport::TransportError{
                     qo_core::http_transport::FailureKind::Connect, "refused"}};
             });
         },
         R"({"field":"address","message":"Couldn't reach tickets.example:8443. Check the address."})"},
    };
    for (const auto& row : rows) {
        server = std::make_shared<qo_test::FakeTransport>();
        shell.app.transport = server;
        row.setup(*server);
        auto r = connect(row.url, key20);
        ASSERT_FALSE(r.ok()) << row.error;
        EXPECT_EQ(r.error().json, row.error);
    }
    // Checked once after all the rows. None of them may sign in, so a single write, save or
    // snapshot from any row would show up here.
    EXPECT_EQ(shell.credentials.writes(), 0);
    EXPECT_FALSE(fs::exists(shared() / "instance.json"));
    EXPECT_FALSE(state().tray.base_url);
    EXPECT_TRUE(shell.saves.empty());
    EXPECT_EQ(snapshots, 0);

    app::set_language_flag(app::Lang::Pl);
    server = std::make_shared<qo_test::FakeTransport>();
    shell.app.transport = server;
    // The address typed below has no scheme, and this reply for the https URL is the one that
    // answers it: https is the default.
    server->reply(user_url, 403, "");
    EXPECT_EQ(
        connect("tickets.example:8443", key20).error().json,
        R"x({"field":"key","message":"tickets.example:8443 odrzuca klucz. Poproś administratora o zaznaczenie „Uaktywnij usługę sieciową REST” (Administracja > Ustawienia > API)."})x");
    // An empty address gets the same answer, in the current language, as one with a scheme that
    // isn't supported.
    EXPECT_EQ(connect("", key20).error().json,
              R"({"field":"address","message":"Sprawdź adres serwera"})");
}

TEST_F(AccountCommands, AnEmptyKeyKeepsTheStoredOneOnlyForTheSameServer) {
    serve("https://tickets.example", 404);
    serve("http://other.example", 404);
    // Wanted whenever the key field is blank and no stored key may be used for the address given.
    const std::string paste = R"({"field":"key","message":"Paste your API key"})";

    // Nothing stored, no server yet.
    EXPECT_EQ(connect("tickets.example", "  ").error().json, paste);
    // A stored key, no server yet: that key is tried.
    save_key(key20, std::nullopt);
    ASSERT_TRUE(connect("tickets.example", "").ok());
    // The probe comes after the user lookup, so finding it last shows that the lookup with the
    // stored key went through.
    EXPECT_EQ(server->requests().back().url, "https://tickets.example/easy_swagger.yml");
    // The same server again signs in with the stored key; another one needs a key.
    ASSERT_TRUE(connect("https://tickets.example/", "\n").ok());
    // By now the tray's server is tickets.example. The stored key belongs to it and must not be
    // tried on another address, so the blank field is an error and not a fallback.
    EXPECT_EQ(connect("http://other.example", "").error().json, paste);
    // Plain http stays http.
    ASSERT_TRUE(connect("http://other.example", "other-key-0123456").ok());
    // The scheme the user typed is kept. The https default applies only to an address without one.
    EXPECT_EQ(state().tray.base_url, "http://other.example");
    EXPECT_EQ(shell.app.api_keys.api_key("http://other.example"), "other-key-0123456");
}

// Three sign-ins follow the first one: the same user, another user on the same server, then
// another server. Each has to drop more than the one before it.
TEST_F(AccountCommands, WhoSignsInDecidesWhatTheTrayKeeps) {
    serve("https://tickets.example", 404);
    serve("https://other.example", 404);
    const char* bob = R"({"user":{"id":8,"login":"bob","firstname":"Bob","lastname":""}})";
    ASSERT_TRUE(connect("tickets.example", key20).ok());
    // Fills state with different lifetimes. Issues, pins and staged files go when the user
    // changes; roles stay until the server changes; the widget's place survives a change of user.
    auto seed = [this] {
        auto& t = state().tray;
        t.settings.roles = {{1, 3}};
        t.issues[5] = {};
        t.widget = state::Widget{10, 20};
        state().widget = true;
        state().pinned = {5};
        state().pick_undo = app::PlanPickUndo{5, {}};
        // Staged files have their own mutex, and the lock is held until the lambda returns.
        std::lock_guard lock(state().staged_mutex);
        (void)staged::stage_pasted_file(state().staged, "a.txt", "x");
    };
    // Only whether this file exists is checked, so its content doesn't matter.
    write_file(shared() / "habits.json", "{}");

    // The same user on the same server keeps everything.
    seed();
    ASSERT_TRUE(connect("tickets.example", key20).ok());
    EXPECT_EQ(state().tray.issues.size(), 1u);
    EXPECT_EQ(state().pinned.size(), 1u);

    // Another user on the same server: a fresh tray, the settings kept whole.
    serve("https://tickets.example", 404, bob);
    // The key is the same as before, but the server now says it belongs to user 8. The user in the
    // reply decides what is kept, not the key.
    ASSERT_TRUE(connect("tickets.example", key20).ok());
    EXPECT_TRUE(state().tray.issues.empty());
    EXPECT_EQ(state().tray.settings.roles.size(), 1u);
    EXPECT_EQ(state().tray.widget, (state::Widget{10, 20}));
    EXPECT_EQ(state().tray.me->login, "bob");
    EXPECT_TRUE(state().pinned.empty());
    EXPECT_TRUE(state().staged.entries.empty());
    EXPECT_TRUE(fs::exists(shared() / "habits.json"));

    // Another server: the roles and the per-server stores go; staged ids are not reused.
    seed();
    // Read after seed() has staged a file, so this is the last id given out. The file staged after
    // the switch must get the next number: if the counter began again, an id held from before
    // could come to name a new file.
    const auto last_id = state().staged.counter;
    ASSERT_TRUE(connect("other.example", key20).ok());
    EXPECT_TRUE(state().tray.issues.empty());
    EXPECT_TRUE(state().tray.settings.roles.empty());
    EXPECT_FALSE(state().pick_undo);
    EXPECT_FALSE(fs::exists(shared() / "habits.json"));
    EXPECT_EQ(instance(), Value::parse(R"({"url":"https://other.example","kind":"redmine"})"));
    {
        std::lock_guard lock(state().staged_mutex);
        EXPECT_EQ(staged::stage_pasted_file(state().staged, "b.txt", "y")->id, last_id + 1);
    }
    // Changing the user on the same server adds no step of its own; only the move to other.example
    // counts twice.
    EXPECT_EQ(state().account_generation, 5u);  // four sign-ins and one server reset
}

TEST_F(AccountCommands, AFailedStoreWriteGivesTheOldKeyBack) {
    serve("https://tickets.example", 404);
    // The key that has to be back in the store once the sign-in below has failed.
    save_key("old-key-0123456789", std::string("https://tickets.example"));
    // The shared folder is a file: the server record can't be written.
    write_file(shared(), "not a folder");
    auto r = connect("tickets.example", key20);
    ASSERT_FALSE(r.ok());
    // Neither the address nor the key is at fault, so the failure goes in the general field.
    EXPECT_EQ(Value::parse(r.error().json)["field"], Value("general"));
    EXPECT_EQ(saved_secret(), "old-key-0123456789");
    // Memory must agree with the disk: with no server record written, the tray may not take on the
    // address.
    EXPECT_FALSE(state().tray.base_url);

    // Nothing stored before: the entry ends up cleared.
    shell.credentials.put(target(), "u", {" ", "c"});
    ASSERT_FALSE(connect("tickets.example", key20).ok());
    // The entry stays, with the single space of a cleared key, so this is " " and not nullopt. The
    // new key must not be left behind.
    EXPECT_EQ(saved_secret(), " ");
}

// The keyring's own text (English, from the desktop) is for the log; the user reads what it
// means, in their language, when connecting and when changing the server.
TEST_F(AccountCommands, AKeyringThatTakesNoKeyIsToldInTheUsersWordsItsReasonLogged) {
    using K = qo_platform::CredentialError::Kind;
    // This text must turn up in the log and must stay out of both answers.
    const char* reason = "Cannot create an item in a locked collection";
    // `message` is only the start of the expected text, which lets the Unavailable row stop in the
    // middle of a sentence.
    struct Row {
        K kind;
        app::Lang lang;
        const char* message;
    } rows[] = {
        {K::Locked, app::Lang::En,
         "Your system keychain is locked, so your API key can't be changed. Unlock it when your "
         "desktop asks, then try again."},
        {K::Locked, app::Lang::Pl,
         "Systemowy pęk kluczy jest zablokowany, więc klucza API nie da się zmienić. Odblokuj "
         "go, gdy pulpit o to poprosi, i spróbuj ponownie."},
        {K::Unavailable, app::Lang::Pl, "Nie działa systemowy pęk kluczy, więc klucza API nie"},
        {K::Other, app::Lang::En,
         "Your system keychain didn't take the change to your API key. Try again."},
        {K::Other, app::Lang::Pl,
         "Systemowy pęk kluczy nie przyjął zmiany klucza API. Spróbuj ponownie."},
    };
    serve("https://tickets.example", 404);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.message);
        app::set_language_flag(r.lang);
        shell.credentials.fail_writes(reason, r.kind);
        qo_test::LogCapture log("qo_tray_lib");
        auto connected = connect("tickets.example", key20);
        ASSERT_FALSE(connected.ok());
        const Value answer = Value::parse(connected.error().json);
        EXPECT_EQ(answer["field"], Value("general"));
        // rfind with position 0 can match only at the very start, so this is a starts-with check.
        EXPECT_EQ(answer["message"].get<std::string>().rfind(r.message, 0), 0u)
            << answer["message"].get<std::string>();
        // Changing the server has to clear the stored key, so it runs into the same refusal. Its
        // error is a plain JSON string, while sign-in answers with a record of field and message.
        auto changed = call("change_server");
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(Value::parse(changed.error().json).get<std::string>().rfind(r.message, 0), 0u)
            << changed.error().json;
        for (const auto& text : {connected.error().json, changed.error().json})
            EXPECT_EQ(text.find("locked collection"), std::string::npos) << text;
        EXPECT_TRUE(log.contains(
            "keyring: Could not save the key in the system keychain (Cannot create an item in a "
            "locked collection)"))
            << log.out.str();
        // This can't be met by the line checked above, where "keyring: " is followed by "Could not
        // save"; the bare reason has to be logged as well.
        EXPECT_TRUE(log.contains("keyring: Cannot create an item in a locked collection"))
            << log.out.str();
    }
}

TEST_F(AccountCommands, ChangeServerForgetsEverything) {
    serve("https://tickets.example", 404);
    ASSERT_TRUE(connect("tickets.example", key20).ok());
    (void)qo_core::instance::save_resolved_status_id({shared()}, 4);
    write_file(shared() / "reminders.json", "{}");
    state().tray.issues[5] = {};
    // Taken after the sign-in, so the checks at the end measure only what changing the server
    // adds, however many saves signing in made.
    const int saves = static_cast<int>(shell.saves.size());
    const auto generation = state().account_generation.load();

    // The credential store fails first: nothing else changes.
    shell.credentials.fail_writes("locked");
    auto r = call("change_server");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(fs::exists(shared() / "reminders.json"));
    EXPECT_EQ(state().tray.issues.size(), 1u);
    // The key is cleared before anything else is touched. In the other order, a refusal would
    // leave a key in the keychain whose server had already been forgotten.
    EXPECT_EQ(instance()["url"], Value("https://tickets.example"));

    shell.credentials.fail_writes(std::nullopt);
    (void)state().poll_wake->try_take();
    // Signing in left a snapshot and a wake behind. Both are cleared, so the ones seen below come
    // from change_server.
    snapshots = 0;
    ASSERT_EQ(call("change_server").value(), "null");
    // The entry is overwritten with a single space and not removed; key_hint and api_key both
    // treat that as no key.
    EXPECT_EQ(saved_secret(), " ");
    EXPECT_FALSE(shell.app.api_keys.api_key("https://tickets.example"));
    EXPECT_EQ(call("key_hint").value(), "null");
    EXPECT_FALSE(fs::exists(shared() / "reminders.json"));
    // The record stays as an empty object, so the resolved status saved above is gone along with
    // the address and the kind.
    EXPECT_EQ(instance(), Value::parse("{}"));
    EXPECT_FALSE(qo_core::server_kind::server_is_redmine());
    EXPECT_FALSE(state().tray.base_url);
    EXPECT_FALSE(state().tray.me);
    EXPECT_TRUE(state().tray.issues.empty());
    // The whole reset is written in one save.
    EXPECT_EQ(static_cast<int>(shell.saves.size()), saves + 1);
    EXPECT_EQ(state().account_generation, generation + 1);
    EXPECT_EQ(app::sync_status(shell.app).kind, Kind::needsKey);
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(state().poll_wake->try_take());
}

TEST_F(AccountCommands, KeyHintNeverShowsAShortKey) {
    EXPECT_EQ(call("key_hint").value(), "null");
    // The limit is 12 characters: 11 give an empty hint, 12 give the last four. Characters count,
    // not bytes: the Polish key has 12 letters in 24 bytes, and its hint must not cut a letter in
    // half. An empty string says a key exists but is too short to show, while null says there is
    // none, which is also the answer for blanks.
    const std::pair<const char*, const char*> rows[] = {
        {"abc", R"("")"},     {"abcdefghijk", R"("")"},      {"abcdefghijkl", R"("ijkl")"},
        {key20, R"("1234")"}, {"ąęśćżźńółĄĘŚ", R"("łĄĘŚ")"}, {"   ", "null"},
    };
    for (const auto& [key, hint] : rows) {
        save_key(key, std::nullopt);
        EXPECT_EQ(call("key_hint").value(), hint) << key;
    }
}

TEST_F(AccountCommands, KeyHintSaysWhenTheKeyringIsMissingOrLockedInTheUsersLanguage) {
    using K = qo_platform::CredentialError::Kind;
    struct Row {
        K kind;
        app::Lang lang;
        const char* starts;
    } rows[] = {
        {K::Unavailable, app::Lang::En, "No system keychain is running"},
        {K::Unavailable, app::Lang::Pl, "Nie działa systemowy pęk kluczy"},
        {K::Locked, app::Lang::En, "Your system keychain is locked"},
        {K::Locked, app::Lang::Pl, "Systemowy pęk kluczy jest zablokowany"},
    };
    // The key is there throughout, so a null further down comes from the failed read and not from
    // an empty store.
    save_key(key20, std::nullopt);
    for (const auto& r : rows) {
        shell.credentials.fail_reads("from the keyring", r.kind);
        app::set_language_flag(r.lang);
        const std::string text = error("key_hint");
        // The error is a JSON string, so its text begins after an opening quote.
        EXPECT_EQ(text.rfind(std::string("\"") + r.starts, 0), 0u) << text;
    }
    app::set_language_flag(app::Lang::En);
    // Any other failure of the store is no saved key, as before.
    shell.credentials.fail_reads("odd", K::Other);
    EXPECT_EQ(call("key_hint").value(), "null");
    shell.credentials.fail_reads(std::nullopt);
    // Once reads work again the hint is back: a failed read neither changes the key nor is
    // remembered.
    EXPECT_EQ(call("key_hint").value(), R"("1234")");
}

// No key is saved anywhere in this test, yet the call at the end succeeds. Having an address is
// enough here; command_client is the one that also needs a key.
TEST_F(AccountCommands, RequireKeyLooksAtTheAddressOnly) {
    auto r = account::require_key(shell.app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Connect your API key first");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(account::require_key(shell.app).error(), "Najpierw podłącz klucz API");

    (void)qo_core::instance::instance_update_tray({shared()}, "https://tickets.example",
                                                  qo_core::server_kind::ServerKind::Easy8);
    state().tray.base_url = "https://tickets.example";
    EXPECT_EQ(account::require_key(shell.app).value(), "https://tickets.example");
}

TEST_F(AccountCommands, CommandClientTakesOnlyTheKeyOfItsServer) {
    shell.app.transport = nullptr;
    EXPECT_EQ(account::command_client(shell.app).error(), "Connect your API key first");

    (void)qo_core::instance::instance_update_tray({shared()}, "https://tickets.example",
                                                  qo_core::server_kind::ServerKind::Redmine);
    state().tray.base_url = "https://tickets.example";
    // A key entered for another server is not sent here.
    save_key(key20, std::string("https://evil.example"));
    // The address in the entry's comment differs from the tray's, so no client is made, although a
    // key is stored.
    EXPECT_FALSE(account::command_client(shell.app).ok());

    // A key from before addresses were kept is bound to the tray's own server.
    save_key(key20, std::nullopt);
    // Besides making a client, this call writes the tray's address into the entry's comment, as
    // checked below. From then on the key counts as bound to that server.
    auto first = account::command_client(shell.app);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value()->base_url(), "https://tickets.example");
    EXPECT_EQ(first.value()->kind(), qo_core::server_kind::ServerKind::Redmine);
    EXPECT_NE(shell.credentials.entry(target())->credential.comment.find("https://tickets.example"),
              std::string::npos);
    // The client is kept and handed out again while the key and the server stay the same.
    // Replacing the key must lead to a new one, or commands would go on sending the old key.
    EXPECT_EQ(account::command_client(shell.app).value(), first.value());

    ASSERT_TRUE(
        shell.app.api_keys.replace_api_key("https://tickets.example", "new-key-0123456").ok());
    EXPECT_NE(account::command_client(shell.app).value(), first.value());
}

TEST_F(AccountCommands, AnUnboundKeyIsNotGivenToAServerOnlyTheSharedRecordNames) {
    // The tray has no address of its own here; only the shared record names a server. That isn't
    // enough to bind a key, because a bound key is then sent to that server.
    save_key(key20, std::nullopt);
    (void)qo_core::instance::instance_update_tray({shared()}, "https://evil.example",
                                                  qo_core::server_kind::ServerKind::Easy8);
    EXPECT_FALSE(account::load_credentials(shell.app));
    // The refusal must leave no trace: an address written into the comment now would make later
    // calls accept the key for it.
    EXPECT_EQ(shell.credentials.entry(target())->credential.comment.find("evil"),
              std::string::npos);
}

TEST_F(AccountCommands, SaveSettingsClampsAndReplacesWhole) {
    // Both differ from their defaults, so the checks after the loop can see that saving replaces
    // the settings and doesn't merge into them.
    state().tray.settings.roles = {{1, 2}};
    state().tray.settings.notifications = false;
    // Minutes are held between 1 and 60, so 0 becomes 1 and 61 becomes 60. Keep the row with 7
    // last, since the checks after the loop expect that value.
    const std::pair<const char*, std::uint32_t> rows[] = {
        {R"({"pollMinutes":0})", 1},   {R"({"pollMinutes":60})", 60},
        {R"({"pollMinutes":61})", 60}, {R"({"pollMinutes":1000})", 60},
        {R"({"pollMinutes":7})", 7},
    };
    for (const auto& [settings, stored] : rows) {
        ASSERT_EQ(call("save_settings", std::string(R"({"settings":)") + settings + "}").value(),
                  "null");
        EXPECT_EQ(state().tray.settings.poll_minutes, stored) << settings;
    }
    // Only pollMinutes given: every other member takes its default.
    EXPECT_TRUE(state().tray.settings.roles.empty());
    EXPECT_TRUE(state().tray.settings.notifications);
    EXPECT_EQ(shell.saves.back().settings.poll_minutes, 7u);
    EXPECT_TRUE(state().poll_wake->try_take());
    // Compared as text, so the member names, their order and the defaults are all fixed by this
    // line.
    EXPECT_EQ(
        call("get_settings").value(),
        R"({"pollMinutes":7,"notifications":true,"launchAtLogin":true,"hideNames":true,"roles":[],"reminders":{"on":true,"times":["16:30"]},"plan":true})");

    ASSERT_TRUE(
        call(
            "save_settings",
            R"({"settings":{"reminders":{"on":false,"times":["18:00","x","07:30","18:00","12:00","14:00","13:00"]}}})")
            .ok());
    // "x" is dropped, the second 18:00 is dropped, the rest are sorted and the first four kept.
    // Sorting comes before the cut: 18:00 was given first but is the fifth in order, so it goes.
    EXPECT_EQ(Value::parse(call("get_settings").value())["reminders"],
              Value::parse(R"({"on":false,"times":["07:30","12:00","13:00","14:00"]})"));

    // A number in quotes isn't converted. Only the start of the message, which names the argument
    // and the command, is compared.
    auto bad = call("save_settings", R"({"settings":{"pollMinutes":"3"}})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().json.rfind("\"invalid args `settings` for command `save_settings`: ", 0),
              0u)
        << bad.error().json;
}

TEST_F(AccountCommands, ASaveThatFailsFailsTheCommandInTheUsersWords) {
    // The real save takes the place of the fixture's, so the commands meet a true file error.
    shell.app.save_store = app::save_store;
    // A folder in place of store.json: the replacing rename fails, whoever runs the test.
    fs::create_directories(tmp / "store.json" / "x");
    qo_test::LogCapture log;
    serve("https://tickets.example", 404);
    const std::string key_args =
        std::string(R"({"url":"https://tickets.example","key":")") + key20 + R"("})";
    const std::pair<const char*, std::string> commands[] = {
        {"save_settings", R"({"settings":{"pollMinutes":9}})"},
        {"change_server", "{}"},
        {"set_api_key", key_args},
    };
    // The failure's text; signing in tells it in the general field of its record.
    auto said = [this](const char* name, const std::string& args) {
        // Sign-in wraps its message in a record and the other commands answer with a bare JSON
        // string. The message is written back as JSON, quotes included, so one expected text fits
        // all three commands.
        const std::string text = error(name, args);
        // Through string_view the names are compared by content; two plain char pointers would be
        // compared by address.
        if (std::string_view(name) != "set_api_key") return text;
        const auto record = Value::parse(text);
        EXPECT_EQ(record["field"], Value("general")) << text;
        return qo_core::json::to_compact(record["message"]);
    };
    for (const auto& [name, args] : commands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(said(name, args), R"("Couldn't save store.json: is a directory")");
        app::set_language_flag(app::Lang::Pl);
        // The x in the raw string's delimiter is needed: the text contains a closing parenthesis
        // followed by a quote, which would end a plain raw string early.
        EXPECT_EQ(
            said(name, args),
            R"x("Nie udało się zapisać pliku store.json: błąd systemu plików (Is a directory)")x");
        app::set_language_flag(app::Lang::En);
    }
    EXPECT_TRUE(log.contains("saving store failed: ")) << log.out.str();
    // Memory keeps the change, and the next save that can write it does.
    EXPECT_EQ(state().tray.settings.poll_minutes, 9u);
    // With the folder gone, the rename that replaces store.json can succeed.
    fs::remove_all(tmp / "store.json");
    ASSERT_TRUE(call("save_settings", R"({"settings":{"pollMinutes":9}})").ok());
    // Loaded from the file again, so this proves the write and not just the value in memory.
    EXPECT_EQ(state::load_store_data(tmp / "store.json").settings.poll_minutes, 9u);
}

TEST_F(AccountCommands, StartAtLoginFollowsOnlyAChange) {
    // Stored true: saving true again leaves the entry alone.
    ASSERT_TRUE(call("save_settings", R"({"settings":{"launchAtLogin":true}})").ok());
    EXPECT_TRUE(shell.autostart.calls.empty());
    ASSERT_TRUE(call("save_settings", R"({"settings":{"launchAtLogin":false}})").ok());
    EXPECT_FALSE(shell.autostart.calls.empty());
    EXPECT_EQ(shell.autostart.calls.back(), "disable Korvatix Ridi");
    // Nothing is given, so launchAtLogin takes its default, true. The stored value is false by
    // now, which makes this a change, and the entry is enabled again.
    ASSERT_TRUE(call("save_settings", R"({"settings":{}})").ok());
    EXPECT_EQ(shell.autostart.calls.back(), "enable Korvatix Ridi");
    EXPECT_EQ(shell.autostart.entries.count("Korvatix Ridi"), 1u);
}

// The wake is a flag and not a counter: two refreshes before the loop looks leave one wake, and
// taking it clears it, so the loop doesn't poll twice.
TEST_F(AccountCommands, RefreshWakesThePollLoopOnce) {
    EXPECT_EQ(call("refresh").value(), "null");
    EXPECT_EQ(call("refresh").value(), "null");
    EXPECT_TRUE(state().poll_wake->try_take());
    EXPECT_FALSE(state().poll_wake->try_take());
}

}  // namespace
}  // namespace qo_tray_lib::commands
