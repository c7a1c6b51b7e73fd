// SPDX-License-Identifier: MIT
// test-label: redmine
// Creating and updating a ticket against the seeded Redmine, as alice (carol's own time and
// tickets stay as seeded), through the command bodies; then reading back what landed on the
// server and removing it again.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/shell_fixture.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/editing/create.h"
#include "qo_tray_lib/editing/ticket_update.h"
#include "qo_tray_lib/editing/update_options.h"
#include "support/redmine_server.h"
#include "support/temp_dir.h"

namespace qo_tray_lib {
namespace {

namespace qc = qo_core::qo_client;
namespace records = qo_core::records;
using qo_test::redmine_server;

// The smallest PNG: one transparent pixel.
const std::string k_png = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\rIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\x0d\x0a\x2d\xb4\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Creates a ticket, reads its form options and updates it through the command bodies, then asks
// the server directly what was stored. The fixture gives the app a state in a temporary directory
// and hands the test's own client to each command environment. Files are staged first and then
// named by id in the forms. The long test depends on its order: create, repeat the create, copy
// the ticket into the mirror, update, read back, delete. The second test only reads, as carol.
std::uint64_t id_named(const std::vector<records::IssueStatus>& list, std::string_view name) {
    for (const auto& s : list)
        if (s.name == name) return s.id;
    // Records a failure without ending the test; the 0 returned next only lets the caller go on.
    ADD_FAILURE() << "no status " << name;
    return 0;
}

struct EditingRedmine : ::testing::Test {
    // Members are destroyed in reverse order, so the directory, declared first, outlasts the app
    // whose state has its paths in it.
    qo_test::TempDir dir;
    qo_test::ShellFixture f;
    // The environments read this member when a command asks for a client, so a test can replace it
    // after SetUp.
    qc::ClientPtr client;

    void SetUp() override {
        const auto& s = redmine_server();
        client = qc::build_client_default(s.url, s.alice.api_key);
        client->set_kind(qo_core::server_kind::ServerKind::Redmine);
        state::StoreData data = state::store_data_default();
        data.me = records::Me{s.alice.id, "alice", "Alice Anders"};
        data.base_url = s.url;
        std::filesystem::create_directories(dir / "shared");
        f.app.manage(std::make_unique<app::AppState>(dir / "store.json", dir / "shared", data));
        // The app runs on the real clock, the same one the create test takes its `before` from.
        f.app.now = [] { return std::chrono::system_clock::now(); };
    }
    // Puts the bytes into the app's staged files under their mutex and returns the id that a form
    // lists in `files`. The result is unwrapped unchecked, so it is meant for files that staging
    // accepts.
    std::uint64_t stage(std::string name, std::string bytes) {
        std::lock_guard lock(f.state().staged_mutex);
        return staged::stage_pasted_file(f.state().staged, name, std::move(bytes)).value().id;
    }
    create::CreateEnv create_env() {
        create::CreateEnv env;
        // The lambda captures the fixture, not the environment, so it may be copied elsewhere but
        // must not outlive the fixture.
        env.client = [this]() -> qo_core::Result<qc::ClientPtr, std::string> { return client; };
        return env;
    }
};

TEST_F(EditingRedmine, CreateThenOneUpdateLandsAsOneJournalOneFileOneTimeEntry) {
    const auto& s = redmine_server();
    const std::uint64_t alpha = s.number("REDMINE_PROJECT_ALPHA_ID");
    auto trackers = qc::get_trackers(*client).value();
    // The tracker is looked up by name because its id is the server's choice.
    const auto bug = std::find_if(trackers.begin(), trackers.end(),
                                  [](const records::Tracker& t) { return t.name == "Bug"; });
    // `bug` is dereferenced below, which the end iterator would not allow.
    ASSERT_NE(bug, trackers.end());
    // The milliseconds set the subject apart from those of earlier runs, so the repeated create
    // can find exactly this ticket.
    const std::string subject = fmt::format("Editing test {}", f.app.now_ms());

    // Created with a file.
    forms::NewTicket ticket;
    ticket.project_id = alpha;
    ticket.tracker_id = bug->id;
    // The padding is deliberate: the subject read back below must equal the one without spaces.
    ticket.subject = "  " + subject + " ";
    ticket.description = "Steps to reproduce";
    ticket.files = {stage("log.txt", "line one\n")};
    // Taken before the create, so the ticket made next cannot be older than the time the repeat
    // searches from.
    const auto before = records::Instant(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()));
    auto created = create::create_ticket_run(f.app, ticket, create_env());
    ASSERT_TRUE(created.ok()) << create::create_error_json(created.error());
    EXPECT_FALSE(created->found);
    const std::uint64_t id = created->id;

    // A repeated attempt after an unknown outcome finds it instead of making a second one.
    ticket.check = forms::Earlier{before, alpha, subject};
    // The repeat brings no file; the single attachment counted below comes from the first create.
    ticket.files.clear();
    auto again = create::create_ticket_run(f.app, ticket, create_env());
    ASSERT_TRUE(again.ok()) << create::create_error_json(again.error());
    // Doubled braces are fmt's escape for one: id 57 gives {"id":57,"found":true}.
    EXPECT_EQ(create::create_result_json(again.value()),
              fmt::format(R"({{"id":{},"found":true}})", id));

    auto fresh = qc::get_issue_detail(*client, id);
    ASSERT_TRUE(fresh.ok()) << qc::client_error_text(fresh.error());
    EXPECT_EQ(fresh->subject, subject);
    ASSERT_TRUE(fresh->attachments);
    EXPECT_EQ(fresh->attachments->size(), 1u);
    // Kept to show later that the update added exactly one journal.
    const std::size_t journals_before = fresh->journals.size();
    {
        // The mirror is filled by hand, under its mutex. The block ends the lock before the
        // commands below work on the same state.
        std::lock_guard lock(f.state().tray_mutex);
        f.state().tray.issues[id] = state::IssueRecord{fresh.value(), 0, 0};
    }

    // The update form offers the workflow's statuses and the project's people.
    auto options_env = options::options_env(f.app);
    // Only the client function is taken from the temporary environment; it refers to the fixture
    // and so stays valid.
    options_env.client = create_env().client;
    auto offered = options::update_options_run(f.app, id, options_env);
    ASSERT_TRUE(offered.ok()) << offered.error().json;
    EXPECT_FALSE(offered->statuses.empty());
    EXPECT_TRUE(std::any_of(offered->members.begin(), offered->members.end(),
                            [&](const records::Named& m) { return m.id == s.carol.id; }));
    // back() needs at least one element, so an empty list ends the test here.
    ASSERT_FALSE(offered->suggested.empty());
    EXPECT_EQ(offered->suggested.back().why, "you");

    // One update: note with a mention and a picture, status, assignee, time and a file.
    const std::uint64_t in_progress = id_named(qc::get_statuses(*client).value(), "In Progress");
    forms::TicketUpdate update;
    update.note = "Looks fine @carol\n\n![shot](shot.png)";
    update.status_id = in_progress;
    update.assignee_id = s.carol.id;
    update.hours = 0.5;
    // The staged name is the one the note's picture refers to.
    update.files = {stage("shot.png", k_png)};
    auto env = ticket_update::update_env(f.app);
    env.client = [this]() -> qo_core::Result<qc::ClientPtr, std::string> { return client; };
    auto result = ticket_update::update_ticket_run(f.app, id, update, true, env);
    ASSERT_TRUE(result.ok()) << result.error().json;
    EXPECT_FALSE(result->queued);
    // The message is read only when the check fails, which is when the optional holds one.
    EXPECT_FALSE(result->time_error) << *result->time_error;
    EXPECT_NE(result->detail_json.find("In Progress"), std::string::npos) << result->detail_json;

    auto after = qc::get_issue_detail(*client, id);
    ASSERT_TRUE(after.ok()) << qc::client_error_text(after.error());
    // Note, status, assignee and file must share one journal: with none before, there is one now.
    // The check also guards the back() that follows.
    ASSERT_EQ(after->journals.size(), journals_before + 1);
    const auto& journal = after->journals.back();
    ASSERT_TRUE(journal.source);
    EXPECT_NE(journal.source->find("@carol"), std::string::npos) << *journal.source;
    EXPECT_EQ(after->status.id, in_progress);
    ASSERT_TRUE(after->assigned_to);
    EXPECT_EQ(after->assigned_to->id, s.carol.id);
    ASSERT_TRUE(after->attachments);
    // log.txt from the create and shot.png from the update.
    EXPECT_EQ(after->attachments->size(), 2u);
    auto entries =
        qc::time_entry_page(*client, fmt::format("time_entries.json?issue_id={}&limit=100", id));
    ASSERT_TRUE(entries.ok()) << qc::client_error_text(entries.error());
    // Exactly one entry, so the repeated create and the update did not book time twice.
    ASSERT_EQ(entries->items.size(), 1u);
    EXPECT_DOUBLE_EQ(entries->items[0].hours, 0.5);
    // The update names no activity, so the entry must carry the default one.
    EXPECT_EQ(entries->items[0].activity.id, s.number("REDMINE_ACTIVITY_DEFAULT_ID"));
    // The mirror holds the ticket as the server has it now.
    {
        std::lock_guard lock(f.state().tray_mutex);
        // The update itself must have refreshed this copy, which was stored with the status from
        // before.
        EXPECT_EQ(f.state().tray.issues.at(id).issue.status.id, in_progress);
    }

    // Leave the seeded data as it was for the other tests.
    auto admin = qc::build_client_default(s.url, s.admin.api_key);
    // The time entries are deleted by their own ids before the ticket they belong to.
    for (const auto& e : entries->items) {
        EXPECT_TRUE(qc::send_checked(
                        *admin, admin->request("DELETE", fmt::format("time_entries/{}.json", e.id)))
                        .ok());
    }
    EXPECT_TRUE(
        qc::send_checked(*admin, admin->request("DELETE", fmt::format("issues/{}.json", id))).ok());
}

TEST_F(EditingRedmine, NewTicketOptionsOfAlpha) {
    const auto& s = redmine_server();
    client = qc::build_client_default(s.url, s.carol.api_key);  // gamma refuses carol
    // Without a project the answer is checked for the list of projects alone.
    auto answer = create::new_ticket_options_run(f.app, std::nullopt, create_env(),
                                                 std::chrono::steady_clock::now());
    ASSERT_TRUE(answer.ok()) << answer.error().json;
    EXPECT_GE(answer->projects.size(), 2u);
    auto gamma = create::new_ticket_options_run(f.app, s.number("REDMINE_PROJECT_GAMMA_ID"),
                                                create_env(), std::chrono::steady_clock::now());
    ASSERT_TRUE(gamma.ok()) << gamma.error().json;
    // A project the user can't read doesn't fail the whole answer: it succeeds and names that
    // project's id.
    EXPECT_EQ(gamma->failed_project, s.number("REDMINE_PROJECT_GAMMA_ID"));
    auto alpha = create::new_ticket_options_run(f.app, s.number("REDMINE_PROJECT_ALPHA_ID"),
                                                create_env(), std::chrono::steady_clock::now());
    // Both conditions are needed before `project` is dereferenced below.
    ASSERT_TRUE(alpha.ok() && alpha->project);
    std::vector<std::string> names;
    for (const auto& t : alpha->project->trackers) names.push_back(t.name);
    // Compares the order as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Bug", "Feature", "Support"}));
    EXPECT_EQ(alpha->project->identifier, s.value("REDMINE_PROJECT_ALPHA_IDENTIFIER"));
    EXPECT_TRUE(std::any_of(alpha->project->members.begin(), alpha->project->members.end(),
                            [&](const records::Named& m) { return m.id == s.alice.id; }));
}

}  // namespace
}  // namespace qo_tray_lib
