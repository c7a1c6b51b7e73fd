// SPDX-License-Identifier: MIT
// test-label: store
// The credential store against a real keyring daemon on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/child_process.h"
#include "qo_platform_linux/linux_platform.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qo_platform::Credential;
using qo_platform::CredentialError;

TEST(LibsecretStore, WritesReadsAndReplacesOneCredentialPerTarget) {
    qo_test::TempDir dir;
    const fs::path out = dir / "processes.log";
    const fs::path bus_socket = dir / "bus";
    const std::string bus = "unix:path=" + bus_socket.string();
    qo_test::Child dbus({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, {}, out);
    // Clients can connect only once the bus has made its socket, so nothing that needs the bus
    // starts before.
    ASSERT_TRUE(qo_test::eventually(10s, [&] { return fs::exists(bus_socket); }));
    fs::create_directories(dir / "runtime");
    // The runtime folder must belong to its user alone, as the XDG base directory rules ask.
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    std::map<std::string, std::string> env = {
        {"DBUS_SESSION_BUS_ADDRESS", bus},
        {"HOME", dir.path().string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
    };
    // A login keyring made and unlocked with a password read from standard input.
    qo_test::write_file(dir / "empty", "qo-test");
    // With exec the shell becomes the daemon, and --foreground keeps it from detaching, so this
    // child is the daemon itself and running() below speaks of it.
    qo_test::Child keyring(
        {"sh", "-c",
         "exec gnome-keyring-daemon --foreground --unlock --components=secrets < " +
             (dir / "empty").string()},
        env, out);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(keyring.running()) << qo_test::read_file(out);
    // The daemon got the address through its own environment; the store runs in this process, so
    // it must be set here too, before the store first looks for the bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    auto store = qo_platform_linux::make_libsecret_store();
    auto missing = store->read("zq-apps");
    ASSERT_FALSE(missing.ok());
    // A target never written is an error of its own kind, which a caller can tell from a keyring
    // that fails.
    EXPECT_EQ(missing.error().kind, CredentialError::Kind::NotFound) << missing.error().text;

    auto written = store->write("zq-apps", "anna", {"key one", "https://a.example"});
    ASSERT_TRUE(written.ok()) << written.error().text << "\n" << qo_test::read_file(out);
    auto first = store->read("zq-apps");
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(first.value(), (Credential{"key one", "https://a.example"}));

    // The same target and user again: the read after it must give the second key and address, not
    // the first pair, while a target with another name is still not found.
    ASSERT_TRUE(store->write("zq-apps", "anna", {"key two", "https://b.example"}).ok());
    EXPECT_EQ(store->read("zq-apps").value(), (Credential{"key two", "https://b.example"}));
    EXPECT_EQ(store->read("other").error().kind, CredentialError::Kind::NotFound);
}

}  // namespace
