// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <fstream>

#include "qo_core/companion/proposals.h"
#include "support/temp_dir.h"

namespace qo_core::proposals {
namespace {

using records::Proposal;

// Runs JSON proposals through the reader, the writer and the functions that work on
// proposals.json. entry() completes these six shared members with the ones under test, outcome()
// sorts one entry into read, set aside or failed, and written() reads an entry and serializes it
// again. The central rule is that an unknown kind or field name costs only its own entry, while a
// malformed entry fails the whole list. The store tests write files into a temporary folder and
// check which proposals are loaded, shown or reported as needing attention.
constexpr std::string_view k_head =
    R"("id":7,"createdAt":"2025-03-03T10:00:00Z","source":"team","issueId":42,"subject":"S","why":"W")";

// `rest` is the inside of an object without its braces. The comma is added only when there is
// something to follow, since a trailing comma would make the JSON invalid and hide the case under
// test.
std::string entry(std::string_view rest) {
    std::string s = "{";
    s += k_head;
    if (!rest.empty()) s += ",";
    s += rest;
    s += "}";
    return s;
}

// "ok", "aside" or the failure's message for one entry in a list of its own.
std::string outcome(const std::string& one) {
    // The list has exactly one entry, so a successful parse with no proposals can only mean that
    // this entry was set aside.
    auto parsed = parse_proposals({one});
    if (!parsed.ok()) return parsed.error().message;
    return parsed->proposals.empty() ? "aside" : "ok";
}

// The page's form of one entry read back.
std::string written(const std::string& one) {
    auto p = records::read_proposal_value(one);
    if (!p.ok()) return "error: " + p.error().message;
    json::Writer w;
    records::serialize_proposal(w, p.value());
    std::string s = w.take();
    const std::string head = "{" + std::string(k_head) + ",";
    // Cuts off the shared opening so that the tables list only what differs. If the writer changed
    // that opening, the whole text is returned and the comparison fails with the difference in
    // view.
    return s.starts_with(head) ? s.substr(head.size()) : s;
}

TEST(ProposalRead, OutcomeByEntry) {
    struct Row {
        std::string entry;
        std::string expected;
    };
    // A kind may be a name or an index: 3 reads as handOff, while 12 is the first index past the
    // twelve kinds. Names are case-sensitive, so "Comment" is set aside like any unknown name.
    // Numbers aren't converted: 12.0, -1 and "5" are all refused as an assigneeId. Null is fine
    // for revisedAt and previous but not for masked, and an unknown member such as "extra" is
    // ignored. A roadmap change may also be an array, whose length must fit its tag: "reorder"
    // takes three elements, counting the tag itself.
    const Row rows[] = {
        // kind anywhere; unknown texts set the entry aside, other faults fail the whole list
        {entry(R"("text":"x","kind":"comment")"), "ok"},
        {entry(R"("kind":"Comment","text":"x")"), "aside"},
        {entry(R"("kind":"archive")"), "aside"},
        {entry(R"("text":"x")"), "missing field `kind`"},
        {entry(R"("kind":12)"), "invalid value: integer `12`, expected variant index 0 <= i < 12"},
        {entry(R"("kind":3,"assigneeId":5,"assignee":"Ann")"), "ok"},
        {entry(R"("kind":"handOff","assigneeId":12.0,"assignee":"Ann")"),
         "invalid type: floating point `12.0`, expected u64"},
        {entry(R"("kind":"handOff","assigneeId":-1,"assignee":"Ann")"),
         "invalid value: integer `-1`, expected u64"},
        {entry(R"("kind":"handOff","assigneeId":"5","assignee":"Ann")"),
         "invalid type: string \"5\", expected u64"},
        {entry(R"("kind":"logTime","hours":1,"spentOn":"2025-03-03")"), "missing field `comment`"},
        {entry(R"("kind":"newIssue","projectId":1,"project":"P","title":"T","description":"")"),
         "missing field `parent`"},
        {entry(
             R"("kind":"newIssue","projectId":1,"project":"P","title":"T","description":"","parent":null)"),
         "invalid type: null, expected a boolean"},
        {entry(R"("kind":"comment","text":"a","text":"b")"), "duplicate field `text`"},
        {entry(R"("kind":"set","field":"colour")"), "aside"},
        {entry(R"("kind":"set","field":{"due":null})"), "ok"},
        {entry(R"("kind":"reminder","at":"2025-03-03")"),
         "invalid local date and time `2025-03-03`"},
        // own members
        {"[1]", "invalid type: sequence, expected struct Proposal"},
        {R"("text")", "invalid type: string \"text\", expected struct Proposal"},
        {R"({"id":7,"createdAt":"","source":"","issueId":1,"subject":"","kind":"quiet"})",
         "missing field `why`"},
        {R"({"id":12.0,"createdAt":"","source":"","issueId":1,"subject":"","why":"","kind":"quiet"})",
         "invalid type: floating point `12.0`, expected u64"},
        {entry(R"("kind":"quiet","id":8)"), "duplicate field `id`"},
        {entry(R"("kind":"quiet","masked":null)"), "invalid type: null, expected a map"},
        {entry(R"("kind":"quiet","revisedAt":null,"previous":null,"extra":[1])"), "ok"},
        // roadmap changes
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"Move"})"), "aside"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"from":"a","kind":"archive"})"),
         "aside"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":5})"),
         "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":3.0})"),
         "invalid value: floating point `3.0`, expected variant index 0 <= i < 5"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"add","team":"A"})"),
         "missing field `title`"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"reorder"})"),
         "missing field `team`"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":"PM","value":"x","was":""})"),
         "aside"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":{},"value":"x","was":""})"),
         "invalid type: map, expected string or map"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":{"pm":1},"value":"x","was":""})"),
         "invalid type: integer `1`, expected unit variant"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":"pm","value":"x"})"),
         "missing field `was`"},
        // the members of an "edit" are read in file order: which fault comes first decides
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","value":1,"field":"nope","was":""})"),
         "invalid type: integer `1`, expected a string"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":"nope","value":1,"was":""})"),
         "aside"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"link","issueId":"12"})"),
         "invalid type: string \"12\", expected u64"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"move","from":"a","from":"b"})"),
         "duplicate field `from`"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"move","kind":"move"})"),
         "duplicate field `kind`"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":["reorder","A"])"),
         "invalid length 2, expected 3"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":["reorder","A",null,"B"])"),
         "invalid length, expected 3"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":[])"),
         "invalid length 0, expected a tag and the members"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":null)"),
         "invalid type: null, expected internally tagged enum RoadmapChange"},
    };
    // The exact message is compared, so rewording an error in the reader breaks these rows. The
    // entry is printed on failure because the rows share one assertion.
    for (const auto& row : rows) EXPECT_EQ(outcome(row.entry), row.expected) << row.entry;
}

// Different accepted spellings of a proposal must come out in one form. The writer puts `kind`
// first and the other members in a fixed order, whatever order they were read in.
TEST(ProposalWrite, PageForm) {
    struct Row {
        std::string entry;
        std::string tail;  // what follows the six proposal members
    };
    // Members that don't belong to the kind are dropped, as is an empty `masked`. Absent optional
    // members of an action are written as null, but revisedAt, previous and masked appear only
    // when they hold something. Hours are written as a floating-point number, so 2 becomes 2.0.
    // Free JSON values keep their content with sorted keys: {"b":1e2,"a":[1]} becomes
    // {"a":[1],"b":100.0}. Index 3 of a roadmap change is written as "add", and an array form as
    // an object. revisedAt is passed on as text, since "later" survives.
    const Row rows[] = {
        {entry(R"("kind":"quiet","hours":2,"masked":{})"), R"("kind":"quiet"})"},
        {entry(R"("kind":"logTime","hours":2,"spentOn":"2025-03-03","comment":"")"),
         R"("kind":"logTime","hours":2.0,"spentOn":"2025-03-03","comment":""})"},
        {entry(R"("kind":"handOff","assigneeId":5,"assignee":"Ann","statusId":null)"),
         R"("kind":"handOff","assigneeId":5,"assignee":"Ann","statusId":null,"status":null,"note":null})"},
        {entry(R"("hours":1,"kind":"comment","text":"hi","zzz":true)"),
         R"("kind":"comment","text":"hi"})"},
        {entry(R"("kind":"set","field":"due","value":{"b":1e2,"a":[1]},"current":3)"),
         R"("kind":"set","field":"due","value":{"a":[1],"b":100.0},"label":null,"current":3,"currentLabel":null})"},
        {entry(R"("kind":"reminder","at":"2025-03-03T16:30:00.250")"),
         R"("kind":"reminder","at":"2025-03-03T16:30:00.250"})"},
        {entry(R"("kind":"reminder","at":"2025-03-03T16:30:00")"),
         R"("kind":"reminder","at":"2025-03-03T16:30:00"})"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"title":"x","kind":"move"})"),
         R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"move","from":null,"to":null,"wasFrom":null,"wasTo":null}})"},
        {entry(R"("kind":"roadmap","rowId":"r","row":"R","change":["reorder","A",null])"),
         R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"reorder","team":"A","before":null}})"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":3,"team":"A","title":"T"})"),
         R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"add","team":"A","title":"T","from":null,"to":null,"issueId":null}})"},
        {entry(
             R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":{"pmBackup":{}},"value":"x","was":""})"),
         R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"edit","field":"pmBackup","value":"x","was":""}})"},
        {entry(
             R"("kind":"note","text":"n","revisedAt":"later","previous":{"z":1,"a":null},"masked":{"k":"v"})"),
         R"("kind":"note","text":"n","revisedAt":"later","previous":{"a":null,"z":1},"masked":{"k":"v"}})"},
    };
    for (const auto& row : rows) EXPECT_EQ(written(row.entry), row.tail) << row.entry;
}

TEST(ProposalList, SetAsideAndWholeFailures) {
    const std::string good1 = entry(R"("kind":"comment","text":"a")");
    const std::string unknown = entry(R"("kind":"teleport")");
    const std::string good2 = entry(R"("kind":"note","text":"b")");
    // The kind is known but its required text is absent, which is a fault in the entry and not an
    // unknown name.
    const std::string broken = entry(R"("kind":"comment")");
    // The unknown entry sits between two good ones, which shows that reading goes on after it and
    // that the order of the rest is kept.
    auto parsed = parse_proposals({good1, unknown, good2});
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->proposals.size(), 2u);
    EXPECT_EQ(action_kind(parsed->proposals[0].action), "comment");
    EXPECT_EQ(action_kind(parsed->proposals[1].action), "note");
    // What is set aside is the entry's text exactly as it came in, so nothing of it is lost by not
    // being understood.
    EXPECT_EQ(parsed->set_aside, std::vector<std::string>{unknown});
    // One broken entry takes the good ones down with it, even the one already read before it.
    EXPECT_FALSE(parse_proposals({good1, broken, good2}).ok());

    // The outer object may also be an array with its members in order: 5 becomes `next`, and the
    // absent list reads as empty. An empty object is accepted too, while JSON that breaks off in
    // the middle is an error.
    auto wire = wire_from_json("[5]");
    ASSERT_TRUE(wire.ok());
    EXPECT_EQ(wire->next, 5u);
    EXPECT_TRUE(wire->list.empty());
    EXPECT_TRUE(wire_from_json("{}").ok());
    EXPECT_FALSE(wire_from_json(R"({"list":[1,)").ok());
}

TEST(ProposalStore, CurrentLeavesOutQuietAndRoadmapAndFailures) {
    qo_test::TempDir dir;
    const auto file = dir.path() / "proposals.json";
    // A folder without proposals.json counts as having no proposals, not as a failure.
    EXPECT_TRUE(current_proposals(dir.path()).empty());
    ASSERT_TRUE(load_proposals(dir.path()).ok());

    const std::string list =
        "{\"next\":9,\"list\":[" + entry(R"("kind":"quiet")") + "," +
        entry(R"("kind":"roadmap","rowId":"r","row":"R","change":{"kind":"link"})") + "," +
        entry(R"("kind":"comment","text":"keep")") + "," + entry(R"("kind":"unheardOf")") + "]}";
    qo_test::write_file(file, list);
    // Four entries are stored and three are loaded, because only the unknown kind is set aside
    // while reading. Quiet and roadmap proposals are loaded normally and are left out later, by
    // current_proposals(), which leaves one.
    EXPECT_EQ(load_proposals(dir.path())->size(), 3u);
    const auto shown = current_proposals(dir.path());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(serialize_proposal_list(shown),
              "[{" + std::string(k_head) + R"(,"kind":"comment","text":"keep"}])");

    // A bare number isn't a proposal, so the whole list fails. load_proposals() reports that as an
    // error, whereas current_proposals() turns the same failure into an empty list; a caller that
    // must tell the two apart needs the first.
    qo_test::write_file(file, "{\"list\":[1]}");
    EXPECT_FALSE(load_proposals(dir.path()).ok());
    EXPECT_TRUE(current_proposals(dir.path()).empty());
}

TEST(ProposalStore, AttentionLeavesOutLaterTimeAndDampedKinds) {
    qo_test::TempDir dir;
    const records::Date today = date::year(2026) / 3 / 4;
    // Replaces the whole proposals.json, so each check below sees only the entries it has just
    // stored.
    auto store = [&](std::string entries) {
        qo_test::write_file(dir / "proposals.json", "{\"list\":[" + entries + "]}");
    };
    EXPECT_FALSE(proposals_need_attention(dir.path(), today));
    // Time to be logged on 5 March is still ahead when today is the 4th, so it needs no attention
    // yet. The next case moves it to today itself, which is already enough.
    store(entry(R"("kind":"logTime","hours":1,"spentOn":"2026-03-05","comment":"")"));
    EXPECT_FALSE(proposals_need_attention(dir.path(), today));
    store(entry(R"("kind":"logTime","hours":1,"spentOn":"2026-03-04","comment":"")"));
    EXPECT_TRUE(proposals_need_attention(dir.path(), today));

    // The comment is first checked without a signals file, to show that it does ask for attention
    // before anything has been dismissed.
    store(entry(R"("kind":"comment","text":"x")"));
    EXPECT_TRUE(proposals_need_attention(dir.path(), today));
    std::string dismissed;
    // Four dismissals of comment proposals for issue 42, dated three days before `today`, make up
    // the history that damps this kind.
    for (int i = 0; i < 4; ++i) {
        if (i) dismissed += ",";
        dismissed +=
            R"({"feature":"proposal","kind":"comment","outcome":"dismissed","issueId":42,"at":"2026-03-01T10:00:00Z"})";
    }
    qo_test::write_file(dir / "signals.json", "{\"version\":1,\"entries\":[" + dismissed + "]}");
    // proposals.json hasn't changed since the check that gave true, so the recorded dismissals
    // alone account for the different answer.
    EXPECT_FALSE(proposals_need_attention(dir.path(), today));
}

}  // namespace
}  // namespace qo_core::proposals
