// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <string>

#include "qo_core/json/record.h"
#include "qo_core/records/issue.h"

namespace qo_core::records {
namespace {

// `T` cannot be deduced from the reader, so callers name it. The whole text has to be consumed,
// which is why a surplus array element below shows up as trailing characters.
template <class T, class Read>
json::Result<T> parse(std::string_view text, Read read) {
    return json::parse_whole<T>(text, read);
}

// The error text without its position, or "ok".
template <class T, class Read>
std::string outcome(std::string_view text, Read read) {
    auto r = parse<T>(text, read);
    return r.ok() ? std::string("ok") : r.error().message;
}

const std::string named = R"({"id":1,"name":"x"})";
// `extra` goes in just before the closing brace, so it must start with a comma when it is not
// empty. It can add a member, or repeat one that is already there to provoke the duplicate error.
std::string minimal_issue(std::string_view extra = "") {
    return R"({"id":5,"project":)" + named + R"(,"tracker":)" + named + R"(,"status":)" + named +
           R"(,"priority":)" + named + R"(,"author":)" + named +
           R"(,"subject":"S","created_on":"c","updated_on":"u")" + std::string(extra) + "}";
}

TEST(IssueRecord, MinimalObjectDefaultsEverythingOptional) {
    auto r = parse<Issue>(minimal_issue(), read_issue);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The expected value starts from a default-constructed issue and sets only what the text
    // contains, so equality also proves that the absent members keep their defaults.
    Issue expected;
    expected.id = 5;
    expected.project = expected.tracker = expected.status = expected.priority = expected.author =
        Named{1, "x"};
    expected.subject = "S";
    expected.created_on = "c";
    expected.updated_on = "u";
    EXPECT_EQ(*r, expected);
}

TEST(IssueRecord, ReadRules) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // The named objects hold only an id, since the rows built from this text must fail on the
    // missing author and not on a missing name.
    const std::string no_author =
        R"({"id":5,"project":{"id":1},"tracker":{"id":1},"status":{"id":1},"priority":{"id":1},"subject":"S","created_on":"c","updated_on":"u"})";
    // With both author and subject missing, the error names the author: missing members are
    // reported in the order of the record, and only the first one.
    const std::string no_author_subject =
        R"({"id":5,"project":{"id":1},"tracker":{"id":1},"status":{"id":1},"priority":{"id":1},"created_on":"c","updated_on":"u"})";
    // Unknown members may repeat, and names are case-sensitive, so "Subject" counts as unknown. In
    // the positional form the length in an error is the zero-based place of the first required
    // element that is missing, not the number given. Six elements report 7 because `assigned_to`
    // at place 6 may be absent while `subject` at 7 may not; nine elements report 11, the place of
    // `created_on`. The row with trailing characters has 23 elements for 22 places.
    const Row rows[] = {
        {no_author, "missing field `author`"},
        {no_author_subject, "missing field `author`"},
        {minimal_issue(R"(,"subject":"T")"), "duplicate field `subject`"},
        {minimal_issue(R"(,"zz":1,"zz":[{}])"), "ok"},
        {minimal_issue(R"(,"Subject":3)"), "ok"},
        {minimal_issue(R"(,"journals":null)"), "invalid type: null, expected a sequence"},
        {minimal_issue(R"(,"attachments":null,"assigned_to":null)"), "ok"},
        {minimal_issue(R"(,"easy_story_points":"3")"), "invalid type: string \"3\", expected f64"},
        {minimal_issue(
             R"(,"relations":[{"issue_id":1,"issue_to_id":2,"relation_type":"relates","x":1}])"),
         "ok"},
        {minimal_issue(R"(,"relations":[{"issue_id":1,"issue_to_id":2}])"),
         "missing field `relation_type`"},
        {minimal_issue(R"(,"children":[{"id":-1,"subject":"a"}])"),
         "invalid value: integer `-1`, expected u64"},
        {R"([5,[1],[1],[1],[1],[1],null,"S","d",null,null,"c","u"])", "ok"},
        {R"([5,[1],[1],[1],[1],[1],null,"S","d",null,null,"c"])",
         "invalid length 12, expected struct Issue with 22 elements"},
        {R"([5,[1],[1],[1],[1],[1]])", "invalid length 7, expected struct Issue with 22 elements"},
        {R"([5,[1],[1],[1],[1],[1],null,"S","d"])",
         "invalid length 11, expected struct Issue with 22 elements"},
        {R"([5,[1],[1],[1],[1],[1],null,"S","d",null,null,"c","u",null,[],null,null,null,null,null,null,null,null])",
         "trailing characters"},
        {"7", "invalid type: integer `7`, expected struct Issue"},
        {"true", "invalid type: boolean `true`, expected struct Issue"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcome<Issue>(row.text, read_issue), row.expected) << row.text;
}

TEST(IssueRecord, IdMustBeAnUnsignedInteger) {
    // The three forms fail with different messages, so only their common ending is compared. The
    // first "5" in the text is the id itself, which makes the replacement hit the right place.
    for (std::string id : {"-3", "1.0", "\"1\""}) {
        std::string text = minimal_issue();
        text.replace(text.find("5"), 1, id);
        EXPECT_NE(outcome<Issue>(text, read_issue).find("expected u64"), std::string::npos) << id;
    }
    auto neg = minimal_issue();
    neg.replace(neg.find("5"), 1, "-3");
    EXPECT_EQ(outcome<Issue>(neg, read_issue), "invalid value: integer `-3`, expected u64");
}

// An absent list means the attachments are not known, an empty one that there are none. Merging
// the two on reading would lose that difference.
TEST(IssueRecord, AttachmentsNoneAndEmptyStayApart) {
    auto none = parse<Issue>(minimal_issue(), read_issue);
    auto empty = parse<Issue>(minimal_issue(R"(,"attachments":[])"), read_issue);
    ASSERT_TRUE(none.ok() && empty.ok());
    EXPECT_FALSE(none->attachments.has_value());
    ASSERT_TRUE(empty->attachments.has_value());
    EXPECT_TRUE(empty->attachments->empty());
}

TEST(IssueRecord, LenientEstimatedHours) {
    struct Row {
        std::string value;
        std::optional<double> expected;
    };
    // A number inside a string is accepted once surrounding white space is trimmed, including the
    // no-break space and the ideographic space. What remains must be a plain finite decimal: a
    // comma, hexadecimal, an inner blank, "inf" and an overflow such as 1e999 all give no value.
    // Other JSON types also give no value instead of an error, so one odd field does not cost the
    // whole issue.
    const Row rows[] = {
        {"2.5", 2.5},
        {"\"2.5\"", 2.5},
        {"\" 2.5\\t\"", 2.5},
        {"\"\\u00a02.5\\u3000\"", 2.5},
        {"\"1e1\"", 10.0},
        {"\"+.5\"", 0.5},
        {"\"3.\"", 3.0},
        {"\"2,5\"", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"\"inf\"", std::nullopt},
        {"\"NaN\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\".\"", std::nullopt},
        {"\"1e\"", std::nullopt},
        {"\"0x10\"", std::nullopt},
        {"\"1 000\"", std::nullopt},
        {"\"1e999\"", std::nullopt},
        {"true", std::nullopt},
        {"{}", std::nullopt},
        {"null", std::nullopt},
        {"-1", -1.0},
        {"2", 2.0},
    };
    for (const auto& row : rows) {
        auto r = parse<Issue>(minimal_issue(",\"estimated_hours\":" + row.value), read_issue);
        ASSERT_TRUE(r.ok()) << row.value << ": " << r.error().text();
        EXPECT_EQ(r->estimated_hours, row.expected) << row.value;
    }
    // Leniency covers the value, not the syntax. An array left open still fails the read, because
    // the parser could not tell where the next member begins.
    EXPECT_FALSE(parse<Issue>(minimal_issue(R"(,"estimated_hours":[1,)"), read_issue).ok());
}

TEST(JournalRecord, ReadRules) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // The members come without braces so that a row can append further ones before it closes the
    // object.
    const std::string base = R"("id":1,"user":{"id":2},"created_on":"c")";
    // The lists and `private_notes` may be absent but not null, whereas the old value of a detail
    // may be null. Two elements report length 5, the place of `created_on`, as the three between
    // them are optional. In the last row the broken detail is met while reading, before the
    // missing id and user could be noticed, so its error wins.
    const Row rows[] = {
        {"{" + base + "}", "ok"},
        {R"({"id":1,"user":{"id":2}})", "missing field `created_on`"},
        {R"({"id":1})", "missing field `user`"},
        {"{" + base + R"(,"private_notes":null})", "invalid type: null, expected a boolean"},
        {"{" + base + R"(,"details":null})", "invalid type: null, expected a sequence"},
        {"{" + base + R"(,"reacted_by":null})", "invalid type: null, expected a sequence"},
        {"{" + base + R"(,"reacted_by":[-4]})", "invalid value: integer `-4`, expected u64"},
        {"{" + base + R"(,"details":[{"property":"attr","name":"x","old_value":null,"q":1}]})",
         "ok"},
        {"{" + base + R"(,"details":[{"property":"attr","name":"x","new_value":3}]})",
         "invalid type: integer `3`, expected a string"},
        {"{" + base + R"(,"details":[{"property":"attr","name":"x","name":"y"}]})",
         "duplicate field `name`"},
        {R"([1,[2]])", "invalid length 5, expected struct Journal with 10 elements"},
        {R"([1,[2],null,null,false,"c"])", "ok"},
        {R"({"details":[["attr"]]})", "invalid length 1, expected struct Detail with 4 elements"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(outcome<Journal>(row.text, read_journal), row.expected) << row.text;
}

TEST(AttachmentRecord, ReadRules) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // `filesize` and `created_on` may be left out but must have the right type when present, so
    // null is an error for them and not for `thumbnail_url`. The last row has nine elements for
    // eight places.
    const Row rows[] = {
        {R"({"id":1,"filename":"a.png","extra":{"x":[]}})", "ok"},
        {R"({"id":1})", "missing field `filename`"},
        {R"({})", "missing field `id`"},
        {R"({"id":1,"filename":"a","filesize":null})", "invalid type: null, expected u64"},
        {R"({"id":1,"filename":"a","filesize":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"id":1,"filename":"a","created_on":null})", "invalid type: null, expected a string"},
        {R"({"id":1,"filename":"a","thumbnail_url":null})", "ok"},
        {R"([1])", "invalid length 1, expected struct Attachment with 8 elements"},
        {R"([1,"a",0,null,null,null,null,"c",9])", "trailing characters"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(outcome<Attachment>(row.text, read_attachment), row.expected) << row.text;
    }
    // The members left out read as size 0 and an empty creation time, not as missing values, while
    // the four between them stay unset.
    auto a = parse<Attachment>(R"({"id":1,"filename":"a"})", read_attachment);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, (Attachment{1, "a", 0, {}, {}, {}, {}, ""}));
}

// Sets the optional members and uses text that is awkward to escape, so that a round trip
// exercises quotes, a slash, letters outside ASCII, a line break, a tab and a control character.
Issue full_issue() {
    Issue i;
    i.id = 42;
    i.project = {1, "Proj"};
    i.tracker = {2, "Bug"};
    i.status = {3, "New"};
    i.priority = {4, "High"};
    i.author = {5, "Ann \"A\" Nowak/żółw"};
    i.assigned_to = Named{6, "Bob"};
    i.subject = "Line\nbreak\t\x01";
    i.description = "<p>hi</p>";
    i.description_source = "hi";
    i.due_date = "2025-03-31";
    i.created_on = "2025-01-01T00:00:00Z";
    i.updated_on = "2025-01-02T00:00:00Z";
    i.closed_on = "2025-01-03T00:00:00Z";
    Journal j;
    j.id = 9;
    j.user = {5, "Ann"};
    j.notes = "n";
    j.source = "s";
    j.private_notes = true;
    j.created_on = "c";
    j.updated_on = "u";
    j.updated_by = Named{6, "Bob"};
    j.details = {{"attr", "status_id", "1", std::nullopt}};
    j.reacted_by = std::vector<std::uint64_t>{5, 9};
    // The second journal leaves its optional members unset, the counterpart to the first one,
    // which fills nearly all of them.
    i.journals = {j, Journal{10, {6, "Bob"}, {}, {}, false, "c2", {}, {}, {}, {}}};
    // Times of the usual form at its edges, and one just outside it.
    for (const char* at :
         {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2025-01-01T00:00:00.5Z"}) {
        Journal more;
        // The list already holds two journals when the loop starts, so the ids are 13, 14 and 15
        // and do not collide with 9 and 10.
        more.id = 11 + i.journals.size();
        more.created_on = at;
        i.journals.push_back(more);
    }
    i.attachments =
        std::vector<Attachment>{{7, "f.txt", 12, "text/plain", "u", {}, Named{5, "A"}, "t"}};
    i.easy_sprint = Sprint{8, "Sprint", std::nullopt};
    i.easy_story_points = 3.0;
    i.parent = Named{40, ""};
    i.estimated_hours = 0.25;
    // An empty list, not an absent one: it has to come back as present and empty after a round
    // trip.
    i.relations = std::vector<Relation>{};
    i.children = std::vector<Child>{{43, "kid"}};
    return i;
}

std::string stored(const Issue& issue) {
    json::Writer w;
    write_stored_issue(w, issue);
    return w.take();
}

TEST(StoredIssue, RoundTripsAndRewritesTheSameText) {
    // The minimal issue covers absent members and the full one covers set members, so both
    // branches of the writer are read back.
    for (const Issue& issue : {full_issue(), parse<Issue>(minimal_issue(), read_issue).value()}) {
        std::string text = stored(issue);
        auto back = parse<Issue>(text, read_issue);
        ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << text;
        EXPECT_EQ(*back, issue);
        // Comparing the text as well catches differences that the value comparison would accept,
        // such as a member written in another order the second time.
        EXPECT_EQ(stored(*back), text);
    }
}

TEST(StoredIssue, WritesNullsAndOmissionsAsStored) {
    auto minimal = parse<Issue>(minimal_issue(), read_issue).value();
    // Some absent members are stored as null, namely `assigned_to`, `description`, `due_date` and
    // `attachments`. The others, such as `closed_on`, `parent` and `relations`, are left out
    // entirely. `journals` is written as an empty list because null would not read back.
    EXPECT_EQ(stored(minimal),
              R"({"id":5,"project":{"id":1,"name":"x"},"tracker":{"id":1,"name":"x"},)"
              R"("status":{"id":1,"name":"x"},"priority":{"id":1,"name":"x"},)"
              R"("author":{"id":1,"name":"x"},"assigned_to":null,"subject":"S",)"
              R"("description":null,"due_date":null,"created_on":"c","updated_on":"u",)"
              R"("journals":[],"attachments":null})");
    std::string full = stored(full_issue());
    // The closing brace in the searched text shows that the reactions are the last member of the
    // journal.
    EXPECT_NE(full.find(R"("reacted_by":[5,9]})"), std::string::npos);
    // An empty list of relations is written, unlike an absent one, which keeps the two apart in
    // the file.
    EXPECT_NE(full.find(R"("relations":[])"), std::string::npos);
    EXPECT_NE(full.find(R"("easy_story_points":3.0,)"), std::string::npos);
    EXPECT_NE(full.find(R"("estimated_hours":0.25,)"), std::string::npos);
    EXPECT_NE(full.find(R"("easy_sprint":{"id":8,"name":"Sprint","due_date":null})"),
              std::string::npos);
    // The second journal has no reactions and no source.
    EXPECT_NE(
        full.find(R"({"id":10,"user":{"id":6,"name":"Bob"},"notes":null,"private_notes":false,)"
                  R"("created_on":"c2","updated_on":null,"updated_by":null,"details":[]})"),
        std::string::npos);
    json::Writer w;
    w.begin_object();
    // This variant writes the key and the value into an object that is already open, so the caller
    // must begin and end that object.
    serialize_stored_issue(w, "issue", minimal);
    w.end_object();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(w.str().rfind(R"({"issue":{"id":5,)", 0), 0u);
}

TEST(StoredIssue, NonFiniteNumbersAreLeftOutSoTheFileStillReads) {
    Issue issue = full_issue();
    // JSON has no form for infinity or NaN. Written as they are, they would make the whole stored
    // issue unreadable, so losing the one value is the smaller harm.
    issue.estimated_hours = std::numeric_limits<double>::infinity();
    issue.easy_story_points = std::numeric_limits<double>::quiet_NaN();
    auto back = parse<Issue>(stored(issue), read_issue);
    ASSERT_TRUE(back.ok());
    // The operands are optionals, so this tests presence and not the number: a value of 0.0 would
    // also count as present here.
    EXPECT_FALSE(back->estimated_hours || back->easy_story_points);
}

}  // namespace
}  // namespace qo_core::records
