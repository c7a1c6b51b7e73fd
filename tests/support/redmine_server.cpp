// SPDX-License-Identifier: MIT
#include "support/redmine_server.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qo_test {
namespace {

// Loads the env file of the running Redmine test server into one shared object and aborts the test
// program when something needed is missing. The first call of redmine_server() locates the file,
// parses it into a map and fills the URL and the users through the same lookups that tests use
// later. Those lookups end in one function that never returns on failure, so they can hand out
// plain values and references with no error case.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr,
                 "\n*** redmine test server: %s\n"
                 "*** Run the tests through CTest (which starts it), or start it by hand:\n"
                 "***   scripts/redmine-test-server start %s/redmine\n\n",
                 message.c_str(), QO_BINARY_DIR);
    std::fflush(stderr);
    std::abort();
}

std::map<std::string, std::string, std::less<>> parse(std::istream& in) {
    std::map<std::string, std::string, std::less<>> values;
    std::string line;
    while (std::getline(in, line)) {
        // Lets a file with CRLF line ends give the same values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // Only the first `=` splits, so `A=b=c` gives the key `A` and the value `b=c`. When a key
        // comes twice, emplace keeps the first value.
        values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return values;
}

RedmineServer load() {
    std::filesystem::path path = redmine_env_file();
    std::ifstream in(path);
    if (!in) fail("no env file at " + path.string());
    RedmineServer server;
    // Must come before the lookups below, which read from this map.
    server.values = parse(in);
    server.url = server.value("REDMINE_URL");
    const auto user = [&](const std::string& upper) {
        return RedmineUser{server.number("REDMINE_" + upper + "_ID"),
                           server.value("REDMINE_" + upper + "_LOGIN"),
                           server.value("REDMINE_" + upper + "_PASSWORD"),
                           server.value("REDMINE_" + upper + "_KEY")};
    };
    server.admin = user("ADMIN");
    server.carol = user("CAROL");
    server.alice = user("ALICE");
    server.bob = user("BOB");
    server.dave = user("DAVE");
    return server;
}

}  // namespace

std::filesystem::path redmine_env_file() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("QO_REDMINE_ENV"); env != nullptr && *env != '\0') {
        return env;
    }
    return std::filesystem::path(QO_BINARY_DIR) / "redmine" / "server.env";
}

const std::string& RedmineServer::value(std::string_view key) const {
    const auto it = values.find(key);
    if (it == values.end()) {
        fail("key " + std::string(key) + " missing in " + redmine_env_file().string());
    }
    return it->second;
}

std::uint64_t RedmineServer::number(std::string_view key) const {
    const std::string& text = value(key);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars stops at the first character that is no digit, so the end is compared too: `12x`
    // yields 12 but stops one short and is refused. A number beyond 64 bits sets `ec`.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        fail("key " + std::string(key) + " is not a number: " + text);
    }
    return n;
}

std::uint64_t RedmineServer::issue_id(std::string_view name) const {
    return number("REDMINE_ISSUE_" + std::string(name) + "_ID");
}

const RedmineServer& redmine_server() {
    // Initialised on the first call only, even when several threads arrive together; later calls
    // return the same object without reading the file again.
    static const RedmineServer server = load();
    return server;
}

}  // namespace qo_test
