// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/json/record.h"
#include "qo_tray_lib/state/lookups.h"
#include "qo_tray_lib/state/settings.h"

namespace qo_tray_lib::state {

namespace json = qo_core::json;

namespace {

// Pins down the JSON forms of the settings, the language and the lookups: what is read, what is
// refused and what is written back. Settings have two readers with different rules. The stored
// form goes through `parse_whole` and refuses a repeated field, while the page's argument lets the
// later one win. Accepted stored forms are compared as written JSON, so reading and writing are
// checked together, and refusals by a part of their message.
json::Result<Settings> stored(std::string_view text) {
    return json::parse_whole<Settings>(text, read_settings_stored);
}

// `QO_TRY` returns a read error to the caller at once. This helper does not itself check that the
// text ends after the value, which is left to the reader.
json::Result<Settings> arg(std::string_view text) {
    json::Reader r(text);
    Settings s;
    QO_TRY(read_settings_arg(r, s));
    return s;
}

json::Result<Lookups> lookups(std::string_view text) {
    return json::parse_whole<Lookups>(text, read_lookups);
}

// The compact layout puts no spaces between tokens, which the literal texts compared below rely
// on.
std::string written(const Lookups& l) {
    json::Writer w(json::Layout::Compact);
    write_lookups(w, l);
    return w.take();
}

}  // namespace

TEST(Settings, DefaultFormAndReading) {
    // The whole text is compared, so the order of the keys counts as well as the default values.
    EXPECT_EQ(settings_json(Settings{}),
              R"({"pollMinutes":3,"notifications":true,"launchAtLogin":true,"hideNames":true,)"
              R"("roles":[],"reminders":{"on":true,"times":["16:30"]},"plan":true})");
    struct Case {
        const char* text;
        std::string want;
    };
    // Each expected value starts from the defaults and changes only what its text sets, so every
    // field left out must come back as its default.
    Settings five;
    five.poll_minutes = 5;
    Settings ten;
    ten.poll_minutes = 10;
    ten.notifications = false;
    Settings zero;
    zero.poll_minutes = 0;
    Settings roles;
    roles.roles = {{4, 2}, {7, 3}};
    Settings old_reminder;
    old_reminder.reminders.times = {"07:45"};
    // An array gives the fields in their written order, so [10,false] sets the poll minutes and
    // the notifications. An unknown key is skipped with its nested value. The single `at` time
    // becomes a list of one, and an empty list with a null `at` falls back to the default time.
    const Case cases[] = {
        {"{}", settings_json(Settings{})},
        {"[]", settings_json(Settings{})},
        {R"({"pollMinutes":5,"theme":{"x":[1]}})", settings_json(five)},
        {"[10,false]", settings_json(ten)},
        {R"({"pollMinutes":0})", settings_json(zero)},
        {R"({"roles":[{"projectId":4,"statusId":2},[7,3]]})", settings_json(roles)},
        {R"({"reminders":{"at":"07:45"}})", settings_json(old_reminder)},
        {R"({"reminders":{"times":[],"at":null}})", settings_json(Settings{})},
    };
    for (const auto& c : cases) {
        auto s = stored(c.text);
        ASSERT_TRUE(s.ok()) << c.text << ": " << s.error().text();
        EXPECT_EQ(settings_json(*s), c.want) << c.text;
    }
}

TEST(Settings, RefusedForms) {
    struct Case {
        const char* text;
        const char* needle;
    };
    // The needle makes each text fail for the expected reason and not just somehow. Settings have
    // seven fields, so the eighth array element is too many. 4294967296 is one more than the
    // largest u32, and 3.0 is refused although its value is whole.
    const Case cases[] = {
        {R"({"plan":true,"plan":false})", "duplicate field `plan`"},
        {"[1,true,true,true,[],{},true,8]", "trailing"},
        {R"({"pollMinutes":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"pollMinutes":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"pollMinutes":4294967296})", "invalid value"},
        {R"({"pollMinutes":"3"})", "invalid type"},
        {R"({"reminders":null})", "struct StoredSettings"},
        {R"({"reminders":{"times":null}})", "invalid type: null"},
        {R"({"reminders":{"times":[9]}})", "invalid type"},
        {R"({"roles":[{"projectId":4}]})", "missing field `statusId`"},
        {R"({"roles":[{}]})", "missing field `projectId`"},
        {R"({"roles":[[7]]})", "invalid length 1, expected struct RoleRule with 2 elements"},
        {R"({"roles":[{"projectId":4,"statusId":-2}]})", "invalid value"},
        {R"({"roles":null})", "invalid type: null, expected a sequence"},
        {"null", "invalid type: null, expected struct Settings"},
    };
    for (const auto& c : cases) {
        auto s = stored(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        EXPECT_NE(s.error().text().find(c.needle), std::string::npos)
            << c.text << " -> " << s.error().text();
    }
}

TEST(Settings, PageArgumentTakesDefaultsAndTheLaterRepeatedKey) {
    auto s = arg(R"({"hideNames":false,"hideNames":true,"pollMinutes":7})");
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_TRUE(s->hide_names);
    EXPECT_EQ(s->poll_minutes, 7u);
    // Comparing whole objects shows that the fields left out took their defaults.
    auto only = arg(R"({"hideNames":false})");
    ASSERT_TRUE(only.ok());
    Settings want;
    want.hide_names = false;
    EXPECT_EQ(*only, want);
    // The same text as in the refused stored forms, but this reader reports the length of the
    // array instead of trailing content.
    auto long_array = arg("[1,true,true,true,[],{},true,8]");
    ASSERT_FALSE(long_array.ok());
    EXPECT_NE(long_array.error().text().find("invalid length 8, expected fewer elements in array"),
              std::string::npos);
    // The looser rule covers repeated keys only: null and a number with a fraction part are
    // refused here as well.
    EXPECT_FALSE(arg("null").ok());
    EXPECT_FALSE(arg(R"({"pollMinutes":3.0})").ok());
}

TEST(Settings, Language) {
    struct Case {
        const char* text;
        std::optional<Lang> want;
    };
    // A language is either its lower-case name or an object with that name as key and null as
    // value. Other cases of letters, unknown names and any other value under the key are refused.
    const Case cases[] = {{R"("pl")", Lang::Pl},     {R"({"en":null})", Lang::En},
                          {R"("PL")", std::nullopt}, {R"("de")", std::nullopt},
                          {"null", std::nullopt},    {R"({"en":1})", std::nullopt}};
    for (const auto& c : cases) {
        json::Reader r(c.text);
        Lang l{};
        auto st = read_lang(r, l);
        EXPECT_EQ(st.ok(), c.want.has_value()) << c.text;
        // The language is compared only after a successful read, so nothing depends on what a
        // failed one leaves in `l`.
        if (c.want && st.ok()) {
            EXPECT_EQ(l, *c.want);
        }
    }
}

TEST(Lookups, DefaultFormNullApartFromEmptyAndOrder) {
    // Single ids that are not set are written as null and plain collections as empty. The closed
    // ids and the tracker map can be unset too, so they start as null.
    EXPECT_EQ(written(lookups_default()),
              R"({"statuses":{},"priorities":{},"priority_order":[],"users":{},)"
              R"("resolved_status_id":null,"initial_status_id":null,"closed_status_ids":null,)"
              R"("default_priority_id":null,"learned_resolved_status_id":null,)"
              R"("resolved_override":null,"tracker_initial":null,"time_activity_id":null,)"
              R"("members":{},"members_at":{},"members_failed_at":{},"issue_people":[],)"
              R"("sprints":{}})");
    // Map keys are read as numbers: "07" becomes 7, the later "2" wins, and 10 is written after 7.
    // The closed ids and the members lose duplicates and are sorted, while the priority order
    // keeps both its order and its repeats. The unknown key is read past and not written back.
    auto l = lookups(
        R"({"statuses":{"2":"New","1":"Open","2":"Fresh","10":"Ten","07":"Seven"},)"
        R"("closed_status_ids":[5,3,5],"priority_order":[3,1,3],"tracker_initial":{"004":5},)"
        R"("members":{"7":[3,1,3],"8":[],"009":[2]},"x":1})");
    // Ids written with leading zeros are taken as the numbers: such a key never costs the file.
    ASSERT_TRUE(l.ok()) << l.error().text();
    const std::string text = written(*l);
    for (const char* part :
         {R"("statuses":{"1":"Open","2":"Fresh","7":"Seven","10":"Ten"})",
          R"("closed_status_ids":[3,5])", R"("priority_order":[3,1,3])",
          R"("tracker_initial":{"4":5})", R"("members":{"7":[1,3],"8":[],"9":[2]})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("\"x\""), std::string::npos);
    // An empty list comes back as [] and not as null, so "none" stays distinct from "not set".
    auto empty_closed = lookups(R"({"closed_status_ids":[]})");
    ASSERT_TRUE(empty_closed.ok());
    EXPECT_NE(written(*empty_closed).find(R"("closed_status_ids":[])"), std::string::npos);
    // By position the third element is the priority order; the fields after the end of the array
    // keep their defaults.
    auto array = lookups(R"([{"1":"a"},{},[4]])");
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array->priority_order, std::vector<std::uint64_t>{4});
}

TEST(Lookups, UnreadableForms) {
    // Ids must be whole and not negative, whether as keys or as values. Repeating a whole field is
    // refused, although repeating a key inside a map is not. The last array has 18 elements for 17
    // fields.
    for (const char* bad :
         {R"({"statuses":{"abc":"x"}})", R"({"statuses":{"-1":"x"}})",
          R"({"statuses":{"1.5":"x"}})", R"({"statuses":{"1":null}})",
          R"({"resolved_status_id":4.0})", R"({"resolved_status_id":"4"})",
          R"({"members_at":{},"members_at":{}})", R"({"issue_people":null})",
          R"({"priority_order":null})", "null",
          "[{},{},[],{},null,null,null,null,null,null,null,null,{},{},{},[],{},1]"}) {
        EXPECT_FALSE(lookups(bad).ok()) << bad;
    }
    // Null is fine for a value that can be unset, unlike for the lists refused above.
    auto nulls = lookups(R"({"resolved_status_id":null,"tracker_initial":null})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls->resolved_status_id);
}

}  // namespace qo_tray_lib::state
