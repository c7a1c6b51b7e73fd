// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/commands/command_table.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

// Runs the calendar commands by name with JSON arguments and checks the answer, the snapshot count
// and the installed calendar side by side. SetUp fixes the date and the region, so the default
// choice and the counts do not depend on the machine. An accepted change answers with the new view
// and emits one snapshot, while a plain read emits none. The current calendar is reached without
// the shell and would outlive the fixture, so TearDown puts an empty one back before the next
// test.
struct CalendarCommands : qo_test::CommandFixture {
    int snapshots = 0;

    CalendarCommands() : CommandFixture(calendar_commands()) {}

    void SetUp() override {
        shell.app.emit_snapshot = [this] { ++snapshots; };
        // 2025-06-10, midday UTC.
        shell.clock = std::chrono::system_clock::time_point{std::chrono::seconds(1'749'556'800)};
        shell.locale.language = "pl-PL";
    }
    void TearDown() override { qo_core::calendar::install_calendar({}); }
};

TEST_F(CalendarCommands, ViewFollowsTheSystemRegionAndTheStoredChoice) {
    auto view = call("get_calendar", "{}");
    ASSERT_TRUE(view.ok());
    auto v = nlohmann::json::parse(view.value());
    EXPECT_EQ(v["choice"], "country");  // no file: the default from pl-PL
    EXPECT_EQ(v["country"], "PL");
    EXPECT_EQ(v["publicCount"], 12);
    EXPECT_EQ(snapshots, 0);

    auto none = call("set_calendar_choice", R"({"choice":"none"})");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(nlohmann::json::parse(none.value())["choice"], "none");
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(qo_core::calendar::current_calendar()->days_off.kind,
              qo_core::calendar::DaysOff::Kind::none);

    // Case matters here: "days" is the spelling the import view reports, while "Days" is refused
    // and leaves the snapshot count at 1.
    auto bad = call("set_calendar_choice", R"({"choice":"Days"})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().json, "\"unknown holiday choice\"");
    EXPECT_EQ(snapshots, 1);
    auto country = call("set_calendar_country", R"({"country":"P1","region":null})");
    ASSERT_FALSE(country.ok());
    EXPECT_EQ(country.error().json, "\"unknown country code\"");
}

TEST_F(CalendarCommands, ImportAnswersTheViewOrACode) {
    auto empty = call("import_ics", R"({"name":"a.ics","text":""})");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().json, "\"no-days\"");
    EXPECT_EQ(snapshots, 0);

    // An event with a start and no end covers one day, so count is 1 and last equals the start,
    // 2025-06-12. In the raw string each \n is a JSON escape that turns into a line break when the
    // arguments are parsed.
    auto ok = call("import_ics",
                   R"({"name":"Urlop.ics","text":"BEGIN:VEVENT\nDTSTART:20250612\nEND:VEVENT\n"})");
    ASSERT_TRUE(ok.ok());
    auto v = nlohmann::json::parse(ok.value());
    EXPECT_EQ(v["choice"], "days");
    EXPECT_EQ(v["source"], "Urlop.ics");
    EXPECT_EQ(v["count"], 1);
    EXPECT_EQ(v["last"], "2025-06-12");
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(qo_core::calendar::is_day_off(*qo_core::calendar::current_calendar(),
                                              *qo_core::records::parse_date("2025-06-12")));

    auto link = call("subscribe_ics", R"({"url":"file:///etc/passwd"})");
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().json, "\"not an http or https link\"");
}

}  // namespace
}  // namespace qo_tray_lib::commands
