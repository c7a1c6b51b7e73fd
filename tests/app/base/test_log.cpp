// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "qo_tray_lib/base/log.h"
#include "support/temp_dir.h"

namespace {

using qo_tray_lib::log::SizeLimitedFileSink;

// Feeds records straight to the log sink, with no logger between, and reads the file back to check
// its size, mode and text. Each test gives a SizeLimitedFileSink a path in a temporary folder and
// the program's formatter before the first record. Where the text is compared, an inner block
// destroys the sink first, so that nothing is left unwritten. A log_msg keeps views of the logger
// name and text, so both must outlive the record; the literals used here do.
spdlog::details::log_msg message(std::string_view logger, spdlog::level::level_enum level,
                                 std::string_view text) {
    return spdlog::details::log_msg(logger, level, text);
}

struct SinkCase {
    const char* name;
    std::size_t existing;  ///< bytes already in the file
    std::size_t limit;
    int lines;
    bool starts_anew;  ///< the old content is gone
};

TEST(SizeLimitedFileSink, KeepsOneFileBelowTheLimit) {
    // 100 bytes leave room for a line and 1000 leave none. At 990 the ten bytes left are too few,
    // as the bracketed date and time alone take 22 characters.
    const SinkCase cases[] = {
        {"appends_below_the_limit", 100, 1000, 1, false},
        {"file_at_the_limit_is_started_anew", 1000, 1000, 1, true},
        {"write_that_would_pass_the_limit_starts_anew", 990, 1000, 1, true},
    };
    for (const auto& c : cases) {
        qo_test::TempDir dir;
        auto path = dir / "Korvatix Ridi.log";
        qo_test::write_file(path, std::string(c.existing, 'x'));
        {
            SizeLimitedFileSink sink(path, c.limit);
            sink.set_formatter(qo_tray_lib::log::make_formatter());
            for (int i = 0; i < c.lines; ++i)
                sink.log(message("qo_tray_lib::poll", spdlog::level::warn, "poll failed: x"));
        }
        auto text = qo_test::read_file(path);
        // The logged line holds a single x, so a run of three can come only from the old content.
        EXPECT_EQ(text.find("xxx") == std::string::npos, c.starts_anew) << c.name;
        EXPECT_LE(text.size(), std::max(c.limit, c.existing)) << c.name;
    }
}

TEST(SizeLimitedFileSink, NeverGrowsPastTheLimitOverManyLines) {
    qo_test::TempDir dir;
    auto path = dir / "log";
    SizeLimitedFileSink sink(path, 500);
    sink.set_formatter(qo_tray_lib::log::make_formatter());
    // 200 lines of more than 22 characters come to over 4400 bytes, so a limit of 500 is reached
    // several times; the size is checked after each write, not just at the end.
    for (int i = 0; i < 200; ++i) {
        sink.log(message("qo_tray_lib", spdlog::level::info, "line"));
        ASSERT_LE(std::filesystem::file_size(path), 500u);
    }
}

TEST(SizeLimitedFileSink, TheLogAndItsNewFoldersArePrivate) {
    qo_test::TempDir dir;
    const auto path = dir / "state" / "app" / "logs" / "Korvatix Ridi.log";
    ::chmod(dir.path().c_str(), 0755);
    // An empty text means that the log was opened.
    EXPECT_EQ(qo_tray_lib::log::init(path), "");
    qo_tray_lib::log::init(std::nullopt);
    EXPECT_EQ(qo_test::mode_of(dir.path()), 0755);  // not the program's own
    // Each level that had to be created is checked, not just the innermost folder.
    for (const auto& folder : {dir / "state", dir / "state" / "app", path.parent_path()}) {
        EXPECT_EQ(qo_test::mode_of(folder), 0700) << folder;
    }
    EXPECT_EQ(qo_test::mode_of(path), 0600);
    // A log an earlier run left readable by others, kept or started anew.
    for (std::size_t existing : {10, 600}) {
        // Against the limit of 500, 10 bytes leave room for the line, while 600 are already past
        // it.
        qo_test::write_file(path, std::string(existing, 'x'));
        ::chmod(path.c_str(), 0644);
        SizeLimitedFileSink sink(path, 500);
        sink.set_formatter(qo_tray_lib::log::make_formatter());
        sink.log(message("qo_tray_lib", spdlog::level::info, "line"));
        EXPECT_EQ(qo_test::mode_of(path), 0600) << existing;
    }
}

TEST(LogFormat, DateTimeTargetAndLevelInBracketsInUtc) {
    qo_test::TempDir dir;
    auto path = dir / "log";
    {
        SizeLimitedFileSink sink(path, 1'000'000);
        sink.set_formatter(qo_tray_lib::log::make_formatter());
        sink.log(message("qo_tray_lib::poll", spdlog::level::warn, "poll failed: timeout"));
        sink.log(message("qo_tray_lib::app", spdlog::level::err, "saving store failed: x"));
        sink.log(message("qo_tray_lib", spdlog::level::info, "presence: 0 observers registered"));
    }
    auto text = qo_test::read_file(path);
    // Only the target, the level and the text are captured; date and time are checked for their
    // shape alone, so the result does not depend on the clock.
    std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([a-z_:]+)\]\[([A-Z]+)\] (.*))");
    std::istringstream in(text);
    std::string l;
    std::vector<std::string> seen;
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        seen.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
    // The level names are the formatter's own: spdlog itself would write warning and error in
    // lower case.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"qo_tray_lib::poll WARN poll failed: timeout",
                                        "qo_tray_lib::app ERROR saving store failed: x",
                                        "qo_tray_lib INFO presence: 0 observers registered"}));
}

}  // namespace
