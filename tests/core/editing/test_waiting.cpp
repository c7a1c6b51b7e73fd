// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/editing/waiting.h"

namespace qo_core::records {

namespace {

// Reads outbox files and the held state of their items from JSON text, then checks the values, the
// error texts and the text written back. held_of reads one held value and requires the text to end
// after it, so leftover characters fail as well. entry wraps further members in a file with one
// item, which lets a case spell out just what it is about. Results are asserted before they are
// dereferenced, since a failed one holds an error in place of a value.
json::Result<std::optional<Held>> held_of(std::string_view text) {
    json::Reader r(text);
    std::optional<Held> h;
    QO_TRY(json::read_optional_held(r, h));
    QO_TRY(r.finish());
    return h;
}

// The fixed part ends in a comma, so members must hold at least one member; an empty argument
// would leave a comma before the closing brace and fail as a syntax error. The fixed id, issueId
// and subject must not be repeated unless a duplicate is wanted.
std::string entry(std::string_view members) {
    return std::string(R"({"next":1,"items":[{"id":1,"issueId":2,"subject":"S",)") +
           std::string(members) + "}]}";
}

}  // namespace

TEST(HeldReading, AcceptsWhatEitherProgramWrites) {
    struct Case {
        const char* text;
        std::optional<Held> want;
    };
    // In the object form kind may come after message, and unknown members are passed over. For
    // changed the message is not looked at, so the number 1 does no harm. The array form puts the
    // kind first and the message second.
    const Case cases[] = {
        {"null", std::nullopt},
        {R"({"kind":"changed","message":1,"x":[1]})", Held::changed()},
        {R"({"message":"no","kind":"refused"})", Held::refused("no")},
        {R"(["unsure"])", Held::unsure()},
        {R"(["refused","no"])", Held::refused("no")},
    };
    for (const auto& c : cases) {
        auto h = held_of(c.text);
        ASSERT_TRUE(h.ok()) << c.text << ": " << h.error().text();
        EXPECT_EQ(*h, c.want) << c.text;
    }
    struct Bad {
        const char* text;
        const char* needle;
    };
    // A null message counts as a wrong type, not as a missing one, and kinds are case-sensitive.
    // The array form must have exactly the length its kind needs, and a bare string is no held
    // value.
    const Bad bad[] = {
        {R"({"kind":"refused"})", "missing field `message`"},
        {R"({"kind":"refused","message":null})", "invalid type: null"},
        {R"({"kind":"refused","message":"a","message":"b"})", "duplicate field `message`"},
        {R"({"kind":"Changed"})", "unknown variant `Changed`"},
        {R"({"kind":"changed","kind":"changed"})", "duplicate field `kind`"},
        {R"({"message":"x"})", "missing field `kind`"},
        {R"({"kind":1})", "invalid type"},
        {R"(["unsure","x"])", "invalid length"},
        {R"(["refused"])", "invalid length"},
        {R"([])", "missing field `kind`"},
        {R"("changed")", "internally tagged enum Held"},
    };
    for (const auto& b : bad) {
        auto h = held_of(b.text);
        ASSERT_FALSE(h.ok()) << b.text;
        EXPECT_NE(h.error().text().find(b.needle), std::string::npos)
            << b.text << " -> " << h.error().text();
    }
}

TEST(OutboxFileForm, DefaultsAndWrittenForm) {
    // The time is given with an offset of two hours and written as its UTC instant, 10:15 becoming
    // 08:15. The unknown member x is read over and does not come back in the output.
    auto f = outbox_file_from_json(entry(R"("queuedAt":"2025-03-31T10:15:00+02:00","x":{})"));
    ASSERT_TRUE(f.ok()) << f.error().text();
    const Waiting& w = f->items[0];
    EXPECT_FALSE(w.checked);
    EXPECT_EQ(w.text, "");
    EXPECT_FALSE(w.held);
    EXPECT_FALSE(w.change);
    EXPECT_EQ(store::write_pretty(*f), R"({
  "next": 1,
  "items": [
    {
      "id": 1,
      "issueId": 2,
      "subject": "S",
      "change": null,
      "text": "",
      "hours": null,
      "activity": null,
      "seen": null,
      "queuedAt": "2025-03-31T08:15:00Z",
      "checked": false,
      "held": null
    }
  ]
})");
    // Both next and items may be absent, which gives the default file.
    auto empty = outbox_file_from_json("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, OutboxFile{});
}

TEST(OutboxFileForm, ChangesHoursAndHeldRoundTrip) {
    // An empty due_date is a request to clear the date, which differs from leaving the member out.
    // The whole number 2 for hours comes back as 2.0, and the quarter second is kept as .250.
    auto f = outbox_file_from_json(entry(
        R"("change":{"due_date":"","easy_story_points":3,"estimated_hours":1.5},)"
        R"("hours":2,"queuedAt":"2025-03-31T08:15:00.250Z","held":{"kind":"refused","message":"m"})"));
    ASSERT_TRUE(f.ok()) << f.error().text();
    ASSERT_TRUE(f->items[0].change);
    ASSERT_TRUE(f->items[0].change->due_date);
    EXPECT_TRUE(f->items[0].change->due_date->is_clear());
    const std::string text = store::write_pretty(*f);
    for (const char* part :
         {R"("due_date": "")", R"("easy_story_points": 3,)", R"("estimated_hours": 1.5)",
          R"("hours": 2.0,)", R"("queuedAt": "2025-03-31T08:15:00.250Z")", R"("message": "m")"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    auto again = outbox_file_from_json(text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *f);

    // An empty change object is a present change with nothing in it; it must stay {} and not
    // collapse into null.
    auto empty_change =
        outbox_file_from_json(entry(R"("change":{},"queuedAt":"2025-03-31T08:15:00Z")"));
    ASSERT_TRUE(empty_change.ok());
    ASSERT_TRUE(empty_change->items[0].change);
    EXPECT_NE(store::write_pretty(*empty_change).find(R"("change": {},)"), std::string::npos);

    // Items given as arrays follow the member order of the written form. This one stops after
    // queuedAt, so checked and held at the end may be left out.
    auto array_form =
        outbox_file_from_json(R"([3,[[1,2,"S",null,"t",null,null,null,"2025-03-31T08:15:00Z"]]])");
    ASSERT_TRUE(array_form.ok()) << array_form.error().text();
    EXPECT_EQ(array_form->next, 3u);
}

TEST(OutboxFileForm, UnreadableFiles) {
    // The first entry lacks queuedAt, and the one with a further id repeats the id that entry
    // already writes. Absent text defaults to an empty string, yet a null text is refused;
    // likewise a due_date is cleared by "" and not by null. A time without an offset names no
    // instant.
    for (const std::string& bad :
         {entry(R"("text":"t")"),
          entry(R"("change":{"due_date":null},"queuedAt":"2025-03-31T08:15:00Z")"),
          entry(R"("change":{"due_date":"soon"},"queuedAt":"2025-03-31T08:15:00Z")"),
          entry(R"("text":null,"queuedAt":"2025-03-31T08:15:00Z")"),
          entry(R"("queuedAt":"2025-03-31T08:15:00")"),
          entry(R"("id":1,"queuedAt":"2025-03-31T08:15:00Z")"), std::string(R"([1,[[1,2,"S"]]])"),
          std::string(R"({"next":-1})")}) {
        EXPECT_FALSE(outbox_file_from_json(bad).ok()) << bad;
    }
}

TEST(OutboxFileForm, EqualityCountsEveryMember) {
    Waiting a;
    a.id = 1;
    Waiting b = a;
    EXPECT_TRUE(waiting_lists_equal({a}, {b}));
    b.checked = true;
    EXPECT_FALSE(waiting_lists_equal({a}, {b}));
    // Resetting b removes the difference in checked, so the two refusal messages alone decide the
    // next comparison.
    b = a;
    b.held = Held::refused("x");
    a.held = Held::refused("y");
    EXPECT_FALSE(waiting_lists_equal({a}, {b}));
    EXPECT_FALSE(waiting_lists_equal({a}, {}));
}

}  // namespace qo_core::records
