// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/plan/plan_model_record.h"

namespace qo_core::records {
namespace {

// Reads a model and writes it back compactly. A failed read becomes a text starting with "error:
// ", so a bad row shows its reason in the failed comparison.
std::string rewrite(std::string_view bytes) {
    auto m = plan_model_from_json(bytes);
    if (!m.ok()) return "error: " + m.error().message;
    json::Writer w;
    serialize_plan_model(w, *m);
    return w.take();
}

// The tail written for a model with nothing but a version and a bias. It holds the closing brace,
// so the text before it must supply the opening one.
constexpr const char* empty_rest = R"("weights":{},"examples":[],"days":[],"names":{}})";

TEST(PlanModelRecord, ReadAndWriteBack) {
    struct Row {
        std::string in, out;
    };
    // Objects may also be given as arrays with their members in a fixed order: for an example, on,
    // issueId, x, unshown, row, rank. Output is always in object form. Absent members get
    // defaults, weights are sorted by key so project:7 precedes status:3, and 2 becomes 2.0. A
    // false unshown and null options are left out, unknown members are dropped, and a name given
    // twice keeps its last value, "y".
    const Row rows[] = {
        {R"({"version": 1})", std::string(R"({"version":1,"bias":0.0,)") + empty_rest},
        {R"([1, 0.5])", std::string(R"({"version":1,"bias":0.5,)") + empty_rest},
        {R"({"version": 1, "comment": "x", "bias": 2, "weights": {"status:3": 2, "project:7": -0.5}})",
         R"({"version":1,"bias":2.0,"weights":{"project:7":-0.5,"status:3":2.0},"examples":[],"days":[],"names":{}})"},
        {R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": 4, "x": {}, "unshown": false, "row": null, "note": 1}]})",
         R"({"version":1,"bias":0.0,"weights":{},"examples":[{"on":"2026-03-02","issueId":4,"x":{}}],"days":[],"names":{}})"},
        {R"({"version": 1, "examples": [["2026-03-02", 4, {"a": 1}, true, null, 2]]})",
         R"({"version":1,"bias":0.0,"weights":{},"examples":[{"on":"2026-03-02","issueId":4,"x":{"a":1.0},"unshown":true,"rank":2}],"days":[],"names":{}})"},
        {R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": 4, "x": {"a": 1}, "row": 0, "rank": 1, "outcome": [true, 3]}]})",
         R"({"version":1,"bias":0.0,"weights":{},"examples":[{"on":"2026-03-02","issueId":4,"x":{"a":1.0},"row":0,"rank":1,"outcome":{"acted":true,"weight":3.0}}],"days":[],"names":{}})"},
        {R"({"version": 1, "days": [{"on": "2026-03-02", "mode": {"rules": null}, "checked": false, "explored": null}]})",
         R"({"version":1,"bias":0.0,"weights":{},"examples":[],"days":[{"on":"2026-03-02","mode":"rules","order":[],"model":[],"rules":[]}],"names":{}})"},
        {R"({"version": 1, "days": [["2026-03-02", "model", [3, 1], [3], [1], 3, true]], "names": {"a": "x", "a": "y"}})",
         R"({"version":1,"bias":0.0,"weights":{},"examples":[],"days":[{"on":"2026-03-02","mode":"model","order":[3,1],"model":[3],"rules":[1],"explored":3,"checked":true}],"names":{"a":"y"}})"},
    };
    for (const auto& row : rows) EXPECT_EQ(rewrite(row.in), row.out) << row.in;
}

TEST(PlanModelRecord, UnreadableFiles) {
    // An absent member may take its default, but null in its place is an error. An example needs
    // x, a day needs a mode spelled in lower case, and issueId must be a whole number, not "4" or
    // 4.5. Repeating a known member fails, unlike a repeated key inside names. The array form has
    // six places, so the seventh element in the last row is one too many.
    const char* files[] = {
        R"({})",
        R"([])",
        R"({"version": 1, "examples": null})",
        R"({"version": 1, "bias": null})",
        R"({"version": 1, "weights": {"a": null}})",
        R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": 4}]})",
        R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": "4", "x": {}}]})",
        R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": 4.5, "x": {}}]})",
        R"({"version": 1, "examples": [{"on": "2026-03-02", "issueId": 4, "x": {"a": null}}]})",
        R"({"version": 1, "days": [{"on": "2026-03-02", "mode": "Model"}]})",
        R"({"version": 1, "days": [{"on": "2026-03-02"}]})",
        R"({"version": 1, "version": 1})",
        R"([1, 0, {}, [], [], {}, 7])",
    };
    for (const char* f : files) EXPECT_FALSE(plan_model_from_json(f).ok()) << f;
    // The wording of the error counts here: it must name the type that an empty array failed to
    // fill.
    EXPECT_NE(plan_model_from_json("[]").error().message.find("struct Store"), std::string::npos);
}

}  // namespace
}  // namespace qo_core::records
