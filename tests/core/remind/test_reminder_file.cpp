// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/remind/reminder_record.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

namespace {

std::string pretty(const ReminderFile& f) {
    return store::write_pretty(f);
}

}  // namespace

// Known keys are written in a fixed order and unknown ones follow them sorted, inside nested
// objects too: "zeta" comes first in the input but last in the output, and "x" moves ahead of "y".
// Times are normalised on the way: the space becomes "T" and "+00:00" becomes "Z".
TEST(ReminderFile, KeepsUnknownKeysAndWritesNoneAsNull) {
    auto f = reminder_file_from_json(R"({"zeta":1,"reminders":[{"issueId":7,
        "at":"2025-03-03 09:00:00+01:00","setAt":"2025-03-03T08:00:00+00:00","setIn":"team",
        "subject":"S","project":"P","b":2,"a":{"y":1,"x":2}}],"version":3,"alpha":true})");
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->version, 3u);
    EXPECT_EQ(pretty(*f), R"({
  "version": 3,
  "reminders": [
    {
      "issueId": 7,
      "at": "2025-03-03T09:00:00+01:00",
      "setAt": "2025-03-03T08:00:00Z",
      "setIn": "team",
      "subject": "S",
      "project": "P",
      "notifiedAt": null,
      "seenAt": null,
      "a": {
        "x": 2,
        "y": 1
      },
      "b": 2
    }
  ],
  "alpha": true,
  "zeta": 1
})");
    // A missing list reads as empty, while a null one is refused in the test below.
    auto only_version = reminder_file_from_json(R"({"version":3})");
    ASSERT_TRUE(only_version.ok());
    EXPECT_TRUE(only_version->reminders.empty());
}

TEST(ReminderFile, RefusesBadFiles) {
    // Holds the valid remaining fields of a reminder, so that issueId is the one thing wrong in
    // the cases that use it.
    const std::string entry =
        R"("at":"2025-03-03T09:00:00Z","setAt":"2025-03-03T09:00:00Z","setIn":"tray",)"
        R"("subject":"s","project":"p")";
    struct Case {
        std::string text;
        const char* needle;
    };
    // The version must fit 32 unsigned bits: 4294967296 is 2^32, one too many. An issueId of 42.0
    // is refused although its value is whole, and a time without an offset ends too early. The
    // case starting with a byte order mark has an empty needle, which matches any message, so it
    // checks just the refusal.
    const Case cases[] = {
        {R"({"version":1,"reminders":null})", "invalid type: null"},
        {R"({"reminders":[]})", "missing field `version`"},
        {R"({"version":1.5})", "invalid type"},
        {R"({"version":-1})", "invalid value"},
        {R"({"version":4294967296})", "invalid value"},
        {R"({"version":1,"version":1})", "duplicate field `version`"},
        {R"([1,[]])", "struct ReminderFile"},
        {R"({"version":1,"reminders":[{"issueId":"42",)" + entry + "}]}", "invalid type"},
        {R"({"version":1,"reminders":[{"issueId":42.0,)" + entry + "}]}", "invalid type"},
        {R"({"version":1,"reminders":[{"issueId":4,"at":"2025-03-03T09:00:00",)"
         R"("setAt":"2025-03-03T09:00:00Z","setIn":"","subject":"","project":""}]})",
         "premature end"},
        {"\xEF\xBB\xBF{\"version\":1}", ""},
        {R"({"version":1} x)", "trailing"},
        {"", "EOF"},
    };
    for (const auto& c : cases) {
        auto f = reminder_file_from_json(c.text);
        ASSERT_FALSE(f.ok()) << c.text;
        EXPECT_NE(f.error().text().find(c.needle), std::string::npos)
            << c.text << " -> " << f.error().text();
    }
}

}  // namespace qo_core::records
