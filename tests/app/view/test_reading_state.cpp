// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include "qo_tray_lib/view/reading_state.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::reading_state {
namespace {

namespace records = qo_core::records;
constexpr std::uint64_t me_id = 5, x_id = 7;

// Journal ids follow from the ticket id: ticket 1 gets 11, 12 and so on, ticket 3 gets 31 and 32.
// The tests use these numbers for the seen and accepted journals. All comments share one creation
// time.
records::Issue ticket(std::uint64_t id, std::vector<std::pair<std::uint64_t, std::string>> comments,
                      std::string updated = "2026-12-10T10:00:00Z") {
    records::Issue t;
    t.id = id;
    t.project = {1, "Web"};
    t.status = {2, "In progress"};
    t.author = {x_id, "X"};
    t.assigned_to = records::Named{me_id, "Me"};
    t.created_on = "2026-12-01T09:00:00Z";
    t.updated_on = std::move(updated);
    std::uint64_t jid = id * 10;
    for (auto& [user, notes] : comments) {
        records::Journal j;
        j.id = ++jid;
        j.user = {user, user == me_id ? "Me" : "X"};
        j.notes = notes;
        j.created_on = "2026-12-02T09:00:00Z";
        t.journals.push_back(std::move(j));
    }
    return t;
}

state::StoreData signed_in() {
    auto d = state::store_data_default();
    d.me = records::Me{me_id, "me", "Me"};
    return d;
}

const qo_core::mention::PersonMap logins = {{me_id, "me"}, {x_id, "x"}};

TEST(ReadingState, OpeningATicketSeesAllAndEndsTheAcceptance) {
    auto d = signed_in();
    auto old = ticket(1, {{me_id, "hi"}, {x_id, "question?"}});
    old.easy_story_points = 3.0;
    d.issues[1] = state::IssueRecord{old, 11, 12};
    // The stored ticket was accepted up to journal 12. This copy adds journal 13 from the other
    // user, so opening it marks 13 as seen, clears the acceptance and puts the ticket back among
    // those that need the user.
    auto fresh = ticket(1, {{me_id, "hi"}, {x_id, "question?"}, {x_id, "again?"}});
    store_opened_issue(d, fresh, logins);
    EXPECT_EQ(d.issues[1].last_seen_journal_id, 13u);
    EXPECT_EQ(d.issues[1].accepted_journal_id, 0u);
    // The fresh copy carries no story points, so the stored 3.0 is kept; a value passed
    // explicitly, as in the next call, replaces it.
    EXPECT_EQ(d.issues[1].issue.easy_story_points, 3.0);
    EXPECT_TRUE(d.needs_you.contains(1));
    store_opened_issue(d, fresh, logins, std::optional<double>(8.0));
    EXPECT_EQ(d.issues[1].issue.easy_story_points, 8.0);

    auto nobody = state::store_data_default();
    store_opened_issue(nobody, fresh, logins);
    EXPECT_TRUE(nobody.issues.empty());
}

TEST(ReadingState, AcceptingOnlyCommentsAndMentions) {
    auto d = signed_in();
    d.issues[1] = state::IssueRecord{ticket(1, {{x_id, "please check"}}), 0, 0};
    d.issues[2] = state::IssueRecord{ticket(2, {}), 0, 0};  // assigned from the start
    // Ticket 2 concerns the user through its assignment alone, and with no comment there is no
    // journal to accept.
    EXPECT_EQ(accept_comment(d, 2, true, logins).error(), AcceptError::NoCommentToAccept);
    EXPECT_EQ(accept_comment(d, 3, true, logins).error(), AcceptError::UnknownTicket);
    ASSERT_TRUE(accept_comment(d, 1, true, logins).ok());
    EXPECT_EQ(d.issues[1].accepted_journal_id, 11u);
    EXPECT_FALSE(d.needs_you.contains(1));
    // Passing false takes the acceptance back, and the ticket needs the user again.
    ASSERT_TRUE(accept_comment(d, 1, false, logins).ok());
    EXPECT_TRUE(d.needs_you.contains(1));
    auto nobody = state::store_data_default();
    EXPECT_EQ(accept_comment(nobody, 1, true, logins).error(), AcceptError::NotSignedIn);
}

TEST(ReadingState, SharedAcceptsGoBothWays) {
    qo_test::TempDir tmp;
    // Issue 5 is listed twice and the larger journal, 20, wins. The extra "x" member is there to
    // prove that rewriting the file keeps members it does not know.
    qo_test::write_file(
        tmp / "accepted.json",
        R"({"version":1,"accepted":[{"issueId":5,"journalId":10},{"issueId":5,"journalId":20},{"issueId":1,"journalId":11,"by":"team"}],"x":1})");
    auto shared = load_accepted_journals(tmp.path());
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(shared->at(5), 20u);

    auto d = signed_in();
    d.issues[1] = state::IssueRecord{ticket(1, {{x_id, "a"}}), 11, 0};
    d.issues[2] =
        state::IssueRecord{ticket(2, {{x_id, "b"}}), 21, 21};  // local acceptance to publish
    d.issues[3] =
        state::IssueRecord{ticket(3, {{x_id, "c"}, {x_id, "d"}}), 31, 31};  // overtaken: becomes 0
    // Merges in both directions: ticket 1 takes journal 11 from the file, ticket 2's journal 21 is
    // written to it, and ticket 3 loses its acceptance of 31 because comment 32 came later.
    sync_shared_accepts(d, tmp.path(), logins);
    EXPECT_EQ(d.issues[1].accepted_journal_id, 11u);
    EXPECT_EQ(d.issues[2].accepted_journal_id, 21u);
    EXPECT_EQ(d.issues[3].accepted_journal_id, 0u);
    const std::string file = qo_test::read_file(tmp / "accepted.json");
    EXPECT_NE(file.find("\"issueId\": 2"), std::string::npos) << file;
    EXPECT_NE(file.find("\"x\": 1"), std::string::npos) << file;

    ASSERT_TRUE(unmark_accepted_shared(tmp.path(), 2, d).ok());
    EXPECT_FALSE(load_accepted_journals(tmp.path())->contains(2));
    EXPECT_TRUE(load_accepted_journals(tmp.path())->contains(5));  // not mirrored here: kept

    // A file that cannot be parsed must not wipe out local acceptances.
    qo_test::write_file(tmp / "accepted.json", "{broken");
    auto before = d;
    sync_shared_accepts(d, tmp.path(), logins);
    EXPECT_EQ(d.issues[2].accepted_journal_id, before.issues[2].accepted_journal_id);
}

}  // namespace
}  // namespace qo_tray_lib::reading_state
