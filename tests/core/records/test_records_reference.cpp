// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>

#include "qo_core/json/record.h"
#include "qo_core/records/reference.h"

namespace qo_core::records {
namespace {

// Checks how the readers of small reference records accept or refuse JSON, and what the matching
// writers print. `outcome` turns a parse into one string, "ok" or the error message, so that a
// table can hold both results in one column. ReadRules chooses a reader by the name in its row.
// The two later tests look at what "ok" hides, the values given to fields left out, and at the
// exact text written.
template <class T, class Read>
std::string outcome(std::string_view text, Read read) {
    auto r = json::parse_whole<T>(text, read);
    return r.ok() ? std::string("ok") : r.error().message;
}

TEST(ReferenceRecords, ReadRules) {
    struct Row {
        std::string record;
        std::string text;
        std::string expected;
    };
    // A field with a default may be left out but not be null, unless it is optional like
    // `due_date`. An array gives the fields by position and may stop early once the required ones
    // are there: `[7]` is a whole Named. The length messages still count all elements, hence 2 for
    // `[]`. Unknown keys may even repeat, as `x` does, while a known key given twice is refused.
    const Row rows[] = {
        {"Named", R"({"id":7})", "ok"},
        {"Named", R"({"id":7,"name":null})", "invalid type: null, expected a string"},
        {"Named", R"({"name":"x"})", "missing field `id`"},
        {"Named", R"({"id":7,"id":7})", "duplicate field `id`"},
        {"Named", R"({"id":7,"x":1,"x":2,"y":{"z":[]}})", "ok"},
        {"Named", R"({"id":"7"})", "invalid type: string \"7\", expected u64"},
        {"Named", R"({"id":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {"Named", R"({"id":-1})", "invalid value: integer `-1`, expected u64"},
        {"Named", R"({"id":18446744073709551615})", "ok"},
        {"Named", R"([7])", "ok"},
        {"Named", R"([])", "invalid length 0, expected struct Named with 2 elements"},
        {"Named", R"([7,"a",1])", "trailing characters"},
        {"Named", "null", "invalid type: null, expected struct Named"},
        {"Named", "\"x\"", "invalid type: string \"x\", expected struct Named"},
        {"Sprint", R"({"id":1,"due_date":null})", "ok"},
        {"Sprint", R"([1])", "ok"},
        {"Me", R"({"id":1,"name":"n"})", "missing field `login`"},
        {"Me", R"({"id":1})", "missing field `login`"},
        {"Me", R"([1,"l"])", "invalid length 2, expected struct Me with 3 elements"},
        {"Upload", R"({"token":"t"})", "missing field `filename`"},
        {"Upload", R"(["t","f"])", "ok"},
        {"Upload", "3", "invalid type: integer `3`, expected struct Upload"},
    };
    for (const auto& row : rows) {
        // Stays empty when no branch knows the record name, which fails the row, since no expected
        // text is empty. A new record type needs its own branch here.
        std::string got;
        if (row.record == "Named") got = outcome<Named>(row.text, read_named);
        if (row.record == "Sprint") got = outcome<Sprint>(row.text, read_sprint);
        if (row.record == "Me") got = outcome<Me>(row.text, read_me);
        if (row.record == "Upload") got = outcome<Upload>(row.text, read_upload);
        EXPECT_EQ(got, row.expected) << row.record << " " << row.text;
    }
}

TEST(ReferenceRecords, ValuesAndDefaults) {
    EXPECT_EQ(json::parse_whole<Named>(R"([7])", read_named).value(), (Named{7, ""}));
    EXPECT_EQ(json::parse_whole<Sprint>(R"({"id":2})", read_sprint).value(), (Sprint{2, "", {}}));
    EXPECT_EQ(json::parse_whole<Upload>(R"(["t","f"])", read_upload).value(),
              (Upload{"t", "f", std::nullopt}));
    // Here null is a successful read of an empty optional, so the result and the optional inside
    // it are checked one after the other.
    auto opt = json::parse_whole<std::optional<Named>>("null", read_optional_named);
    ASSERT_TRUE(opt.ok());
    EXPECT_FALSE(opt->has_value());
}

TEST(ReferenceRecords, WritersReadBack) {
    json::Writer w;
    // The array lets three records share one writer and one comparison. A missing content type
    // leaves its key out instead of writing null.
    w.begin_array();
    write_upload(w, {"t", "f", std::nullopt});
    write_upload(w, {"t", "f", "image/png"});
    write_me(w, {3, "ann", "Ann N"});
    w.end_array();
    EXPECT_EQ(
        w.str(),
        R"([{"token":"t","filename":"f"},{"token":"t","filename":"f","content_type":"image/png"},{"id":3,"login":"ann","name":"Ann N"}])");
    // The value form puts `filename` before `token`, unlike write_upload above, so the two texts
    // cannot stand in for each other.
    EXPECT_EQ(json::to_compact(upload_value({"t", "f", std::nullopt})),
              R"({"filename":"f","token":"t"})");
}

}  // namespace
}  // namespace qo_core::records
