// SPDX-License-Identifier: MIT
// test-label: app
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/command_call.h"
#include "app/shell_fixture.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/update/update_status.h"
#include "qo_tray_lib/update/update_task.h"
#include "support/fake_transport.h"
#include "support/minisign_signer.h"

namespace qo_tray_lib::update {
namespace {

using Kind = app::UpdateStatus::Kind;
using namespace std::chrono_literals;

// Runs UpdateTask against a fake transport and checks the status it reports, the addresses it asks
// and whether it installs or restarts. A test first sets the service's answers, usually through
// offer(), then builds a task from env() and polls with settled() until the status leaves
// checking. The task and the test share the application's status and the fixture's install
// records. The order matters: env() copies the transport and the installer, so both must be in
// place before it is called.
const std::string check = "https://updates.example/update/linux-x86_64/0.140.1";
// The part after the last slash is the file name that the signed comment has to carry and that the
// installer receives.
const std::string package_url = "https://downloads.example/files/Korvatix-Ridi_0.141.0.exe";
const std::string package = "MZ the installer of 0.141.0";

// A fake update service: the check's answer and the package, each replaceable.
struct UpdateService : ::testing::Test {
    qo_test::ShellFixture shell;
    std::shared_ptr<qo_test::FakeTransport> service = std::make_shared<qo_test::FakeTransport>();
    qo_test::MinisignSigner signer;
    // Guards installed and restarts, which the task's callbacks change while a test is still
    // waiting. The reads that skip the lock come after the task's scope has closed.
    std::mutex mutex;
    std::vector<Package> installed;
    int restarts = 0;
    // Records the package and reports success. A test that wants another outcome has to assign
    // this before calling env(), because env() takes a copy.
    std::function<qo_platform::Status(const Package&)> install = [this](const Package& p) {
        std::lock_guard lock(mutex);
        installed.push_back(p);
        return qo_platform::Status{};
    };

    // Settings under which a task runs fully: a https address, a key matching the fixture's
    // signer, and an installer. Tests change single members of the returned value to see what each
    // one does.
    TaskEnv env() {
        TaskEnv e;
        // Address, target and running version together give the address in `check`: the base, then
        // update/linux-x86_64/0.140.1. Changing one of them here without changing `check` leaves
        // the task asking for an address that has no answer.
        e.base_url = "https://updates.example/";
        e.public_key = signer.public_key();
        e.running = {0, 140, 1};
        e.target = "linux-x86_64";
        e.transport = service;
        e.install = install;
        e.restart = [this] {
            std::lock_guard lock(mutex);
            ++restarts;
        };
        // An hour is far longer than the five seconds settled() waits, so a second check within a
        // test can only come from an explicit request. The exact address list in
        // ThePagesCheckWakesTheTask depends on that.
        e.check_interval = 1h;
        e.failed_interval = 1h;
        // Short, so that an install held back by an open sheet is tried again soon after the sheet
        // closes.
        e.install_retry = 10ms;
        return e;
    }

    // The values go into the JSON without escaping, so they must hold no quotes, backslashes or
    // line breaks. The signature meets this because it arrives as base64, although a minisign file
    // has several lines. Doubled braces are fmt's way of writing one brace.
    static std::string offer_json(const std::string& version, const std::string& url,
                                  const std::string& signature) {
        return fmt::format(R"({{"version":"{}","url":"{}","signature":"{}","notes":"x"}})", version,
                           url, signature);
    }
    // Without `by` the fixture's own signer is used, the one whose public key env() hands to the
    // task. Passing another signer gives a well-formed signature that does not match that key.
    std::string signature(const std::string& bytes, const std::string& comment,
                          const qo_test::MinisignSigner* by = nullptr) const {
        return qo_test::base64_of((by ? *by : signer).sign(bytes, comment));
    }
    // Offers `version` at `url`, serving `bytes`, signed over `signed_bytes` with `comment`.
    void offer(const std::string& version, const std::string& url = package_url,
               const std::string& bytes = package, std::string comment = "",
               const qo_test::MinisignSigner* by = nullptr) {
        // An empty comment stands for the matching one: for package_url and 0.141.0 it names the
        // file after the last slash and version 0.141.0. Tests of a mismatch therefore have to
        // pass their own text.
        if (comment.empty())
            comment = fmt::format("timestamp:1700000000\tfile:{}\tversion:{}",
                                  url.substr(url.rfind('/') + 1), version);
        service->reply(check, 200, offer_json(version, url, signature(bytes, comment, by)));
        service->reply(url, 200, bytes);
    }

    app::UpdateStatus status() { return update::update_status(shell.app); }
    // Waits until the task reports something other than checking.
    app::UpdateStatus settled() {
        // Waits at most 500 times 10 ms, about five seconds, then returns whatever the status is,
        // so a stuck task fails the comparison and does not hang the test. A status left from an
        // earlier run is returned at once, which is why loops set it back to checking first.
        for (int i = 0; i < 500; ++i) {
            if (auto s = status(); s.kind != Kind::checking) return s;
            std::this_thread::sleep_for(10ms);
        }
        return status();
    }
    bool downloaded(const std::string& url = package_url) const {
        for (const auto& u : service->urls())
            if (u == url) return true;
        return false;
    }
    std::vector<std::string> update_events() const {
        std::vector<std::string> out;
        for (const auto& e : shell.host.events())
            if (e.name == "update") out.push_back(e.payload);
        return out;
    }
};

// The events must be exactly these two in this order, so a repeated or skipped status change fails
// the test as well. Finding a package only makes it ready; installing needs a separate request.
TEST_F(UpdateService, ANewerSignedPackageIsReadyAndTheStatusReachesThePage) {
    offer("0.141.0");
    {
        // The inner scope ends the task before the events and the install list are read.
        UpdateTask task(shell.app, env());
        EXPECT_EQ(settled(), (app::UpdateStatus{Kind::ready, "0.141.0"}));
    }
    EXPECT_EQ(update_events(),
              (std::vector<std::string>{R"({"kind":"checking"})",
                                        R"({"kind":"ready","version":"0.141.0"})"}));
    EXPECT_TRUE(installed.empty());  // nobody asked for it
}

// Each row gives the service's answers, the status they lead to and whether the package was asked
// for. The last column separates offers refused from the check's answer alone, such as a missing
// signature or a plain http address, from those refused after asking for the package, such as a
// wrong key or changed bytes.
TEST_F(UpdateService, WhatEachAnswerOfTheServiceGives) {
    qo_test::MinisignSigner stranger;
    // A correct offer for the unmodified package, used by rows that then serve different bytes or
    // no package at all.
    const std::string signed_offer = [&] {
        return offer_json("0.141.0", package_url,
                          signature(package, "file:Korvatix-Ridi_0.141.0.exe\tversion:0.141.0"));
    }();
    struct Row {
        const char* what;
        std::function<void(UpdateService&)> setup;
        app::UpdateStatus expected;
        bool downloads;
    };
    const app::UpdateStatus failed{Kind::failed, {}};
    const app::UpdateStatus up_to_date{Kind::upToDate, {}};
    const Row rows[] = {
        {"nothing newer", [](UpdateService& t) { t.service->reply(check, 204, ""); }, up_to_date,
         false},
        {"the same version", [](UpdateService& t) { t.offer("0.140.1"); }, up_to_date, false},
        {"an older version, signed", [](UpdateService& t) { t.offer("0.139.9"); }, up_to_date,
         false},
        {"a newer patch compares as a number",
         [](UpdateService& t) {
             t.offer("0.140.10", "https://downloads.example/Korvatix-Ridi_0.140.10.exe");
         },
         {Kind::ready, "0.140.10"},
         false},
        {"signed with another key",
         [&](UpdateService& t) { t.offer("0.141.0", package_url, package, "", &stranger); }, failed,
         true},
        {"the package changed after signing",
         [&](UpdateService& t) {
             t.service->reply(check, 200, signed_offer);
             // The signature covers the package without the added character, so only the served
             // bytes are wrong here.
             t.service->reply(package_url, 200, package + "!");
         },
         failed, true},
        {"an older package's signature for a newer version",
         [](UpdateService& t) {
             // The signature fits both key and bytes; only its signed comment names 0.139.0 while
             // the offer says 0.141.0. This keeps an old signed package from being passed off as a
             // new one.
             t.offer("0.141.0", package_url, package,
                     "file:Korvatix-Ridi_0.141.0.exe\tversion:0.139.0");
         },
         failed, true},
        {"a signature for another file",
         [](UpdateService& t) {
             t.offer("0.141.0", package_url, package, "file:other.exe\tversion:0.141.0");
         },
         failed, true},
        {"a signature naming neither",
         [](UpdateService& t) { t.offer("0.141.0", package_url, package, "timestamp:1"); }, failed,
         true},
        {"no signature",
         [](UpdateService& t) {
             t.service->reply(check, 200, offer_json("0.141.0", package_url, ""));
             t.service->reply(package_url, 200, package);
         },
         failed, false},
        {"a signature that is no minisign file",
         [](UpdateService& t) {
             // The text decodes as base64 but has no minisign structure, so the offer fails before
             // the package is asked for.
             t.service->reply(check, 200,
                              offer_json("0.141.0", package_url, qo_test::base64_of("sig")));
         },
         failed, false},
        {"a package over the size limit",
         [](UpdateService& t) { t.offer("0.141.0", package_url, std::string(2048, 'x')); }, failed,
         true},
        {"the package is not there",
         [&](UpdateService& t) { t.service->reply(check, 200, signed_offer); }, failed, true},
        {"a package over plain http",
         [](UpdateService& t) { t.offer("0.141.0", "http://downloads.example/Korvatix-Ridi.exe"); },
         failed, false},
        {"not a version", [](UpdateService& t) { t.offer("v0.141"); }, failed, false},
        {"an answer without the package's address",
         [](UpdateService& t) { t.service->reply(check, 200, R"({"version":"0.141.0"})"); }, failed,
         false},
        {"a server error", [](UpdateService& t) { t.service->reply(check, 500, "oops"); }, failed,
         false},
        {"no answer",
         [](UpdateService& t) {
             t.service->handler([](const qo_test::FakeTransport::Request&) {
                 return qo_test::FakeTransport::Result{
                     qo_core::Err{qo_core::http_transport::TransportError{
                         qo_core::http_transport::FailureKind::Connect, "refused"}}};
             });
         },
         failed, false},
    };
    for (const auto& row : rows) {
        // A new transport drops the previous row's answers and recorded addresses. It has to come
        // before setup, which fills it, and before env(), which copies the pointer.
        service = std::make_shared<qo_test::FakeTransport>();
        row.setup(*this);
        auto e = env();
        // The sample package fits within 1024 bytes, while the 2048 bytes of the oversized row do
        // not.
        e.package_limit = 1024;
        // Without this, settled() could return the previous row's result before the new task has
        // reported anything.
        update::set_update_status(shell.app, {Kind::checking, {}});
        {
            UpdateTask task(shell.app, e);
            EXPECT_EQ(settled(), row.expected) << row.what;
        }
        // The ready row serves its package from an address of its own, which downloaded() does not
        // look for by default, so the column is compared for the other rows only.
        if (row.expected.kind != Kind::ready) EXPECT_EQ(downloaded(), row.downloads) << row.what;
        EXPECT_TRUE(installed.empty()) << row.what;
    }
}

TEST_F(UpdateService, ThePagesCheckWakesTheTask) {
    service->reply(check, 204, "");
    auto table = commands::feedback_commands();
    commands::CommandContext ctx{shell.app};
    UpdateTask task(shell.app, env());
    ASSERT_EQ(settled().kind, Kind::upToDate);

    offer("0.141.0");
    ASSERT_TRUE(qo_test::call_command(table, ctx, "check_updates", "{}").ok());
    // settled() would return the earlier upToDate at once, so this also needs the command to have
    // moved the status on before it returned.
    EXPECT_EQ(settled(), (app::UpdateStatus{Kind::ready, "0.141.0"}));
    // The first check got 204 and led to no download; the second check and the package request
    // follow from the command.
    EXPECT_EQ(service->urls(), (std::vector<std::string>{check, check, package_url}));
}

TEST_F(UpdateService, TheRequestedInstallWaitsUntilNoComposeSheetIsOpen) {
    offer("0.141.0");
    UpdateTask task(shell.app, env());
    ASSERT_EQ(settled().kind, Kind::ready);
    shell.state().updating = true;
    // With a package ready, the same call that otherwise starts a check asks for the install.
    ASSERT_TRUE(update::check_updates(shell.app));
    // Covers about ten retry periods, enough for an install that ignored the flag to show up.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(installed.empty());
    }
    shell.state().updating = false;
    // Waits for the restart, not the install, because the restart is the last step. The lock is
    // taken for each read only, so the callbacks can get in between.
    for (int i = 0; i < 500 &&
                    [&] {
                        std::lock_guard l(mutex);
                        return restarts == 0;
                    }();
         ++i)
        std::this_thread::sleep_for(10ms);
    // Declared after the task, so it is released before the task is destroyed.
    std::lock_guard lock(mutex);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].bytes, package);
    EXPECT_EQ(installed[0].file_name, "Korvatix-Ridi_0.141.0.exe");
    EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateService, AFailedInstallReportsFailedAndRestartsNothing) {
    offer("0.141.0");
    install = [](const Package&) {
        return qo_platform::Status{qo_core::Err{std::string("denied")}};
    };
    UpdateTask task(shell.app, env());
    ASSERT_EQ(settled().kind, Kind::ready);
    ASSERT_TRUE(update::check_updates(shell.app));
    // settled() would return ready at once here, so this loop waits for the status to leave ready.
    for (int i = 0; i < 500 && status().kind == Kind::ready; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(status().kind, Kind::failed);
    std::lock_guard lock(mutex);
    EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateService, WithoutAnInstallerAddressOrKeyTheTaskIsOffAndAsksNothing) {
    // The offer is valid, so a row can only end in off through the setting it changes.
    offer("0.141.0");
    struct Row {
        const char* what;
        std::function<void(TaskEnv&)> change;
    };
    const Row rows[] = {
        {"no installer on this platform", [](TaskEnv& e) { e.install = nullptr; }},
        {"no service address", [](TaskEnv& e) { e.base_url.clear(); }},
        {"a plain http service", [](TaskEnv& e) { e.base_url = "http://updates.example/"; }},
        {"a service under a path", [](TaskEnv& e) { e.base_url = "https://updates.example/u/"; }},
        {"no key", [](TaskEnv& e) { e.public_key.clear(); }},
        {"a key that is no minisign key",
         [](TaskEnv& e) { e.public_key = qo_test::base64_of("untrusted comment: x\nabcd\n"); }},
    };
    for (const auto& row : rows) {
        auto e = env();
        row.change(e);
        update::set_update_status(shell.app, {Kind::checking, {}});
        {
            UpdateTask task(shell.app, e);
            EXPECT_EQ(settled().kind, Kind::off) << row.what;
        }
        // The transport is shared by all rows, so a request made in one row would also fail the
        // rows after it.
        EXPECT_TRUE(service->requests().empty()) << row.what;
        // The page's check leaves off alone.
        EXPECT_FALSE(update::check_updates(shell.app)) << row.what;
    }
    // The application's own task: Linux has no installer.
    EXPECT_EQ(why_off(app_task_env(shell.app, "https://updates.example/")),
              std::optional<std::string>("this platform has no installer"));
}

}  // namespace
}  // namespace qo_tray_lib::update
