// SPDX-License-Identifier: MIT
// test-label: app
// The page's command list (ui/src/bridge/commands.ts) against the C++ command table.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qo_tray_lib/commands/command_table.h"

namespace qo_tray_lib::commands {

namespace {

// What the page's list says: the keys of `interface CommandTable` and the names in
// `SYNC_COMMANDS`, or what of that shape was not found.
struct PageList {
    std::vector<std::string> names;
    std::set<std::string> sync;
    std::string error;
};

bool is_name(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// A key of the interface: a line `  name: …` at its first depth of indentation.
std::string_view interface_key(std::string_view line) {
    const auto colon = line.find(':');
    if (!line.starts_with("  ") || colon == std::string_view::npos) return {};
    return line.substr(2, colon - 2);
}

// An item of the array: a line `  "name",`.
std::string_view quoted(std::string_view line) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string_view::npos || close == open) return {};
    return line.substr(open + 1, close - open - 1);
}

// The names that `name_of` finds in the lines between the one that is `opening` and the first
// after it that starts with `closing`; nothing when either line is missing.
std::optional<std::vector<std::string>> names_in(std::string_view text, std::string_view opening,
                                                 std::string_view closing,
                                                 std::string_view (*name_of)(std::string_view)) {
    std::optional<std::vector<std::string>> names;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!names) {
            if (line == opening) names.emplace();
        } else if (line.starts_with(closing)) {
            return names;
        } else if (const auto name = name_of(line); is_name(name)) {
            names->emplace_back(name);
        }
    }
    return std::nullopt;
}

PageList read_page_list(std::string_view ts) {
    PageList out;
    auto names = names_in(ts, "export interface CommandTable {", "}", interface_key);
    if (!names) {
        out.error = "no `export interface CommandTable { … }`";
        return out;
    }
    auto sync = names_in(ts, "export const SYNC_COMMANDS = [", "]", quoted);
    if (!sync) {
        out.error = "no `export const SYNC_COMMANDS = [ … ]`";
        return out;
    }
    out.names = std::move(*names);
    out.sync.insert(sync->begin(), sync->end());
    return out;
}

const char* mode_text(Mode m) {
    return m == Mode::Sync ? "Sync" : "Async";
}

// Each way the page's list differs from the table, in words that name the command.
std::vector<std::string> differences(const PageList& page, std::span<const CommandName> table) {
    std::vector<std::string> out;
    auto in_table = [&](std::string_view name) {
        return std::any_of(table.begin(), table.end(),
                           [&](const CommandName& n) { return n.name == name; });
    };
    for (const auto& n : table) {
        if (std::find(page.names.begin(), page.names.end(), n.name) == page.names.end()) {
            out.push_back(
                fmt::format("{} is in the C++ table but missing from the page's list", n.name));
            continue;
        }
        const Mode on_page = page.sync.contains(std::string(n.name)) ? Mode::Sync : Mode::Async;
        if (on_page != n.mode) {
            out.push_back(fmt::format("{} is {} in the C++ table but {} on the page", n.name,
                                      mode_text(n.mode), mode_text(on_page)));
        }
    }
    for (const auto& name : page.names) {
        if (!in_table(name)) {
            out.push_back(fmt::format("{} is in the page's list but not in the C++ table", name));
        }
    }
    for (const auto& name : page.sync) {
        if (!in_table(name)) {
            out.push_back(fmt::format("{} is in SYNC_COMMANDS but not in the C++ table", name));
        }
    }
    return out;
}

TEST(PageCommandList, NamesExactlyTheTablesCommandsWithTheirModes) {
    std::ifstream in(QO_PAGE_COMMAND_LIST);
    ASSERT_TRUE(in) << "can't read " << QO_PAGE_COMMAND_LIST;
    std::stringstream text;
    text << in.rdbuf();
    const PageList page = read_page_list(text.str());
    ASSERT_EQ(page.error, "") << QO_PAGE_COMMAND_LIST;
    ASSERT_FALSE(page.names.empty()) << QO_PAGE_COMMAND_LIST;
    for (const auto& d : differences(page, command_names()))
        ADD_FAILURE() << QO_PAGE_COMMAND_LIST << ": " << d;
}

// A small list in the file's shape, with one command missing, one extra and one mode that
// differs: each is told by name.
TEST(PageCommandList, TellsEachDifferenceByName) {
    constexpr std::string_view ts = R"(export interface CommandTable {
  get_plan: { args: None; result: R.Plan };
  hide_window: { args: None; result: null };
  note_habit: {
    args: { kind: R.HabitKind; issueId: R.Id; extra: string | null };
    result: null;
  };
  wash_dishes: { args: None; result: null };
}

export const SYNC_COMMANDS = [
  "get_plan",
  "hide_window",
] as const satisfies readonly CommandName[];
)";
    const CommandName table[] = {
        {"get_plan", Mode::Async},
        {"hide_window", Mode::Sync},
        {"note_habit", Mode::Async},
        {"refresh", Mode::Async},
    };
    const PageList page = read_page_list(ts);
    EXPECT_EQ(page.names,
              (std::vector<std::string>{"get_plan", "hide_window", "note_habit", "wash_dishes"}));
    EXPECT_EQ(differences(page, table),
              (std::vector<std::string>{
                  "get_plan is Async in the C++ table but Sync on the page",
                  "refresh is in the C++ table but missing from the page's list",
                  "wash_dishes is in the page's list but not in the C++ table",
              }));
    EXPECT_EQ(read_page_list("export interface CommandTable {\n}\n").error,
              "no `export const SYNC_COMMANDS = [ … ]`");
    EXPECT_EQ(read_page_list("").error, "no `export interface CommandTable { … }`");
}

}  // namespace
}  // namespace qo_tray_lib::commands
