// SPDX-License-Identifier: MIT
// The libraries' areas stack: a file includes headers of its own area and of the areas below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Library {
    std::string name;                ///< the include prefix, "qo_tray_lib"
    fs::path root;                   ///< holds include/<name>/ and src/
    std::vector<std::string> order;  ///< its areas from the bottom up; "" for the top-level files
};

// The area of a file below the library's root: include/<name>/<area>/… or src/<area>/…; a file
// directly in include/<name>/ or src/ is the library's top.
std::string area_of(const Library& lib, const fs::path& file) {
    const auto rel = fs::relative(file, lib.root);
    std::vector<std::string> parts;
    for (const auto& p : rel) parts.push_back(p.string());
    const std::size_t at = parts.front() == "include" ? 2 : 1;
    return parts.size() > at + 1 ? parts[at] : "";
}

std::ptrdiff_t rank_of(const Library& lib, const std::string& area) {
    const auto it = std::find(lib.order.begin(), lib.order.end(), area);
    return it == lib.order.end() ? -1 : it - lib.order.begin();
}

// Every include that points up the stack, or into an area the order does not name.
std::vector<std::string> wrong_includes(const Library& lib) {
    const std::regex include("#include \"" + lib.name + "/(([a-z_]+)/)?[a-z_]+\\.h\"");
    std::vector<std::string> wrong;
    for (const auto& entry : fs::recursive_directory_iterator(lib.root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const auto from = area_of(lib, entry.path());
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string to = m[2].str();
            const auto from_rank = rank_of(lib, from), to_rank = rank_of(lib, to);
            if (from_rank < 0 || to_rank < 0 || to_rank > from_rank)
                wrong.push_back(fs::relative(entry.path(), lib.root).string() + ": " + line);
        }
    }
    return wrong;
}

TEST(Layers, EveryAreaOfTheAppLibraryIncludesOnlyItsOwnAndTheAreasBelow) {
    const Library app{"qo_tray_lib",
                      fs::path(QO_SOURCE_DIR) / "app",
                      {"base", "state", "shell", "view", "editing", "sync", "update", "feedback",
                       "commands", ""}};
    for (const auto& w : wrong_includes(app)) ADD_FAILURE() << "up the stack: " << w;
}

TEST(Layers, EveryAreaOfTheCoreLibraryIncludesOnlyItsOwnAndTheAreasBelow) {
    // The private helpers in src/detail use base and json at most.
    const Library core{"qo_core",
                       fs::path(QO_SOURCE_DIR) / "core",
                       {"base", "json", "detail", "records", "store", "text", "redmine", "calendar",
                        "plan", "remind", "companion", "editing", "notice", "update"}};
    for (const auto& w : wrong_includes(core)) ADD_FAILURE() << "up the stack: " << w;
}

TEST(Layers, AnIncludeUpTheStackIsFound) {
    qo_test::TempDir root;
    qo_test::write_file(root / "src/low/a.cpp", "#include \"lib/high/b.h\"\n");
    qo_test::write_file(root / "src/high/b.cpp", "#include \"lib/low/a.h\"\n");
    const auto wrong = wrong_includes({"lib", root.path(), {"low", "high", ""}});
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong.front(), "src/low/a.cpp: #include \"lib/high/b.h\"");
}

}  // namespace
