// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace qo_test {

/// One seeded user of the test server. The password is "<login>-secret", the mail
/// "<login>@example.net".
struct RedmineUser {
    std::uint64_t id = 0;
    std::string login;
    std::string password;
    std::string api_key;
};

/// The seeded Redmine 5.0 the `redmine` tests run against. scripts/redmine-test-server starts it
/// (CTest does so before the first `redmine` test, state dir <build>/redmine) and writes
/// <state dir>/server.env: one KEY=VALUE a line, `#` lines are comments, values hold no spaces,
/// so the file can also be sourced by a shell. Keys:
///
///   REDMINE_URL=http://127.0.0.1:<port>   REDMINE_PORT, REDMINE_PID
///   REDMINE_USERS=admin,carol,alice,bob,dave
///   REDMINE_<LOGIN>_ID / _LOGIN / _PASSWORD / _KEY   for each user (LOGIN upper-cased)
///   REDMINE_GROUP_ID                      group "Support Team" (carol, bob)
///   REDMINE_PROJECT_<ALPHA|BETA|GAMMA>_ID / _IDENTIFIER
///   REDMINE_ROLE_MEMBER_ID, REDMINE_CUSTOM_FIELD_CUSTOMER_ID
///   REDMINE_ACTIVITY_DEFAULT_ID           "Development": default and active
///   REDMINE_ACTIVITY_INACTIVE_DEFAULT_ID  "Meeting": listed first, default, inactive
///   REDMINE_ATTACHMENT_LOG_ID, REDMINE_ATTACHMENT_IMAGE_ID, REDMINE_RELATION_ID
///   REDMINE_ISSUE_<NAME>_ID               the tickets below
///   REDMINE_SEED_BULK                     number of bulk tickets (120 under CTest; the script
///                                         takes it from env REDMINE_SEED_BULK, default 0)
///
/// Users (API keys are fixed; the server listens on 127.0.0.1 only):
///   admin  Redmine Admin  ad00000000000000000000000000000000000001  administrator
///   carol  Carol Clark    ca20100000000000000000000000000000000002  the main user; time zone
///                                                    Berlin; hides her mail
///   alice  Alice Anders   a11ce00000000000000000000000000000000003  shows her mail
///   bob    Bob Brown      b0b0000000000000000000000000000000000004  shows his mail
///   dave   Dave Locked    da7e000000000000000000000000000000000005  locked: his key gets 401
///
/// Settings: REST API on, login required, CommonMark text formatting, group assignment on,
/// English, no mail. Trackers Bug, Feature, Support; statuses New, In Progress, Resolved,
/// Feedback, Closed and Rejected (both closed); priorities Low, Normal (default), High, Urgent,
/// Immediate; activities Meeting (inactive default), Design, Development (active default).
/// Redmine itself takes the first default, so a time entry sent without `activity_id` gets 422
/// "Activity is not included in the list".
///
/// Projects:
///   alpha (public)   carol Member, alice Developer, bob Reporter, Support Team Reporter;
///                    categories Backend and Frontend, version 1.0, custom field "Customer"
///   beta (private)   carol Member, alice Manager, bob Developer
///   gamma (private)  alice Manager only: carol gets 403
/// Role "Member": view, add and edit tickets, add and edit own notes, private notes, relations,
/// subtasks, view/add/delete watchers, log and view time; sees private tickets only when
/// involved; Developer's workflow.
///
/// Tickets (name: project, tracker "subject", author -> assignee, what it is for):
///   RICH           alpha Bug "Login form rejects valid passwords", In Progress, High,
///                  bob -> carol. Journals in order: alice reassigns alice -> carol with a note
///                  mentioning @carol; carol New -> In Progress with "@bob"; bob attaches
///                  server.log (text) and screenshot.png (image); carol's private note; carol's
///                  done_ratio 0 -> 30 without notes (notes null); alice's "Customer" ACME Corp
///                  -> Globex; carol's relation journal (notes ""). carol logged 1.5 h
///                  (Development). Blocks BLOCKED.
///   BLOCKED        alpha Feature "Dark mode for the settings page", alice -> bob; carol watches
///   UNASSIGNED     alpha Support "How do I export issues to CSV?", carol -> nobody
///   PARENT         alpha Feature "Release 1.0", alice -> carol; parent of CHILD
///   CHILD          alpha Feature "Write release notes", carol -> carol; note with "\n"
///   CLOSED         alpha Bug "Crash when the window is resized", bob -> carol, Closed by carol
///   PRIVATE        alpha Bug "Private: security report", bob -> bob, private: carol gets 403
///   BETA           beta Feature "Beta: internal roadmap", Urgent, overdue, alice -> carol
///   GROUP_ASSIGNED alpha Support "Printer queue stuck on the second floor", alice -> Support Team
///   WATCHED_BETA   beta Bug "Beta: unassigned crash report", bob -> nobody; carol watches
///   UNICODE        alpha Feature with non-ASCII, emoji and markup in subject and description
///                  (CRLF), alice -> carol, Feedback; carol's quoted reply mentioning @alice
///   RESOLVED       alpha Bug "Wrong total in the time report", carol -> alice, Resolved
///   REJECTED       beta Feature "Beta: export to spreadsheet", carol -> carol, Rejected
///   HIDDEN         gamma Bug "Gamma: members only", alice -> alice
///   bulk           alpha Feature "Bulk ticket 0001"..., alice -> carol, New; ids after the
///                  named tickets, so the named ones keep ids 1..14
///
/// On the pristine seed, carol's open tickets: assigned 11, 9 (via her group), 8, 5, 4, 1, then
/// the bulk ones (126 under CTest: two pages of 100); written 12, 5, 3; watched 11, 10, 5, 4, 2, 1
/// (2 and 10 explicitly, the rest because her role makes a contributor a watcher). Timestamps are
/// whole UTC minutes from three days before the seed on, 20 minutes per change.
///
/// All `redmine` tests share one server and run in parallel: a test that writes should work on a
/// ticket it creates itself, and a test that reads the seed should not count on exact totals.
struct RedmineServer {
    std::string url;
    RedmineUser admin;
    RedmineUser carol;
    RedmineUser alice;
    RedmineUser bob;
    RedmineUser dave;
    std::map<std::string, std::string, std::less<>> values;

    /// A value of the env file; aborts the test program when the key is missing.
    const std::string& value(std::string_view key) const;
    /// A numeric value such as "REDMINE_ISSUE_RICH_ID"; aborts when missing or not a number.
    std::uint64_t number(std::string_view key) const;
    /// The id of a seeded ticket by its name above, e.g. issue_id("RICH").
    std::uint64_t issue_id(std::string_view name) const;
};

/// Where the env file of the CTest-started server lives.
std::filesystem::path redmine_env_file();

/// The running test server, read once from redmine_env_file() (or $QO_REDMINE_ENV). Aborts the
/// test program with a message naming the file when it is absent or incomplete: a `redmine` test
/// must never pass without its server.
const RedmineServer& redmine_server();

}  // namespace qo_test
