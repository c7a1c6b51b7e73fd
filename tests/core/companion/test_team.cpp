// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_core/base/time_text.h"
#include "qo_core/companion/team.h"
#include "support/temp_dir.h"

namespace qo_core::team {
namespace {

using qo_test::TempDir;
using qo_test::write_file;

// Checks two readers of small team files: team_reply_days(), which takes a number of days from
// replies.json or falls back to 2, and standing_ids(), which reads a set of ids from
// standing.json. Both give a usable default and no error when their file is absent or incomplete.
date::year_month_day day(std::string_view text) {
    return *time_text::parse_date(text);
}

TEST(Team, ReplyDays) {
    struct Row {
        const char* file;
        const char* today;
        std::uint32_t days;
    };
    // The figure is used up to seven days after its date: one from 1 March still gives 4 on the
    // 8th, but on the 9th the default 2 returns. A date ahead of today is accepted, and 0 is
    // raised to 1. Without a date or a figure the default applies.
    const Row rows[] = {
        {nullptr, "2026-03-02", 2},
        {R"({"version": 1, "teamP75Days": 0, "on": "2026-03-01"})", "2026-03-02", 1},
        {R"({"version": 1, "teamP75Days": 4, "on": "2026-03-01"})", "2026-03-08", 4},
        {R"({"version": 1, "teamP75Days": 4, "on": "2026-03-01"})", "2026-03-09", 2},
        {R"({"version": 1, "teamP75Days": 4, "on": "2026-03-05"})", "2026-03-02", 4},
        {R"({"version": 1, "teamP75Days": 4})", "2026-03-02", 2},
        {R"({"version": 1, "on": "2026-03-01"})", "2026-03-02", 2},
        {R"([1, 3, "2026-03-01"])", "2026-03-02", 3},
    };
    for (const auto& row : rows) {
        // A new folder for each row keeps an earlier replies.json from being read by a later one.
        TempDir tmp;
        if (row.file) write_file(tmp / "replies.json", row.file);
        EXPECT_EQ(team_reply_days(StoreAccess{tmp.path()}, day(row.today)), row.days)
            << (row.file ? row.file : "none");
    }
}

TEST(Team, StandingIds) {
    TempDir tmp;
    StoreAccess store{tmp.path()};
    EXPECT_TRUE(standing_ids(store).empty());
    write_file(tmp / "standing.json", R"({"ids": [10, 9, 10]})");
    EXPECT_EQ(standing_ids(store), (std::set<std::uint64_t>{9, 10}));
    // A negative id doesn't fit the unsigned type, and the result is an empty set instead of the
    // ids read before.
    write_file(tmp / "standing.json", R"({"ids": [-1]})");
    EXPECT_TRUE(standing_ids(store).empty());
}

}  // namespace
}  // namespace qo_core::team
