// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "qo_core/companion/team_record.h"

namespace qo_core::records {
namespace {

// Reads the team's reply figure from JSON text in object and array form and checks either the
// resulting values or part of the error message. The table's `error` decides which branch a row
// takes.
TEST(TeamReplies, ObjectAndArrayForms) {
    using date::year_month_day;
    struct Case {
        const char* json;
        const char* error;  // nullptr: reads
        std::optional<year_month_day> on;
    };
    // `version` must be present, but its number isn't compared: 7 reads as well as 1. In an
    // object, `on` may be absent or null with the same result. The array form is stricter, since
    // [1,3,null] reads but [1,3] is refused for having two elements instead of three.
    const Case cases[] = {
        {R"({"version":7,"teamP75Days":3})", nullptr, std::nullopt},
        {R"({"version":1,"teamP75Days":3,"on":null})", nullptr, std::nullopt},
        {R"({"version":1,"teamP75Days":3,"on":"2026-03-05"})", nullptr,
         year_month_day{date::year{2026}, date::month{3}, date::day{5}}},
        {R"({"version":1,"teamP75Days":3,"on":""})", "", std::nullopt},
        {R"([1,3,null])", nullptr, std::nullopt},
        {R"([1,3])", "invalid length 2, expected struct TeamReplies with 3 elements", std::nullopt},
        {R"({"teamP75Days":3})", "missing field `version`", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = team_replies_from_json(c.json);
        if (c.error == nullptr) {
            // Stops the test on failure, because the lines below it take the value out of the
            // result.
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().text();
            EXPECT_EQ(r->team_p75_days, 3u) << c.json;
            EXPECT_EQ(r->on, c.on) << c.json;
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            // The expected text only has to occur somewhere in the message, so the reader may add
            // details around it.
            EXPECT_NE(r.error().message.find(c.error), std::string::npos)
                << c.json << ": " << r.error().message;
        }
    }
}

}  // namespace
}  // namespace qo_core::records
