// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/calendar/my_time_settings.h"

namespace qo_core::records {

TEST(ReminderTimes, Normalise) {
    struct Case {
        std::vector<std::string> times;
        std::optional<std::string> at;
        bool on;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{"16:30", "9:05", "09:05", "25:00"}, "08:00", true, {"08:00", "09:05", "16:30"}},
        {{"18:00", "09:30", "18:00", "25:00", "x"}, "09:30", false, {"09:30", "18:00"}},
        {{"10:00", "09:00", "11:00", "08:00", "12:00"},
         {},
         true,
         {"08:00", "09:00", "10:00", "11:00"}},
        {{"16:30:00"}, {}, false, {"16:30"}},
        {{}, {}, false, {"16:30"}},
        {{}, "07:45", true, {"07:45"}},
        {{" 7: 5", "24:00", "", "7:60", "123:00"}, {}, true, {"07:05"}},
    };
    for (const auto& c : cases) {
        auto got = normalize_reminder_times(StoredSettings{c.on, c.times, c.at});
        EXPECT_EQ(got.times, c.want);
        EXPECT_EQ(got.on, c.on);
    }
}

}  // namespace qo_core::records
