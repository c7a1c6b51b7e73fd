// SPDX-License-Identifier: MIT
#include "qo_core/records/replies.h"

namespace qo_core::records {

using json::Reader;
using json::Status;
using json::StructInfo;

namespace {

// Reads whole server replies: single records such as users, tokens and created ids, and lists
// wrapped in an object under a fixed key. The record readers work on a Reader that is already open
// and can be nested, while the functions taking a body start from the full text and return a
// Result. List replies share read_list_reply, which is given a name for the reply, the key of the
// list and the reader for one item. As in the other records, the mask marks the required keys and
// the callback index follows the key table.
constexpr std::string_view user_keys[] = {"id",       "login", "firstname",
                                          "lastname", "mail",  "working_time_calendar"};
// Only id and login are required; the names, mail and calendar may be missing.
constexpr StructInfo user_info{"User", user_keys, 0b11};
// Here mail comes first and login second, and read_user_mail relies on that order. Neither is
// required.
constexpr std::string_view user_mail_keys[] = {"mail", "login"};
constexpr StructInfo user_mail_info{"User", user_mail_keys, 0};
constexpr std::string_view user_memberships_keys[] = {"memberships"};
constexpr StructInfo user_memberships_info{"User", user_memberships_keys, 0};
constexpr std::string_view created_keys[] = {"id"};
constexpr StructInfo created_info{"Created", created_keys, 0b1};
// A reply without this key reads as an empty list, not as an error.
constexpr std::string_view allowed_keys[] = {"allowed_statuses"};
constexpr StructInfo allowed_info{"Allowed", allowed_keys, 0};
constexpr std::string_view token_keys[] = {"token"};
constexpr StructInfo token_info{"Token", token_keys, 0b1};
constexpr std::string_view uploaded_keys[] = {"upload"};
constexpr StructInfo uploaded_info{"Uploaded", uploaded_keys, 0b1};
// Not required, so a reply without the key gives an empty list of messages.
constexpr std::string_view errors_keys[] = {"errors"};
constexpr StructInfo errors_info{"Errors", errors_keys, 0};

}  // namespace

Status read_user(Reader& r, User& out) {
    out = User{};
    return json::read_struct(r, user_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.login);
            case 2:
                // The two name parts may be missing, but when present they are read as plain text,
                // not through read_optional as the mail is.
                return json::read_text(r, out.firstname);
            case 3:
                return json::read_text(r, out.lastname);
            case 4:
                return json::read_optional(r, out.mail, json::read_text);
            default:
                return json::read_optional(r, out.working_time_calendar, json::read_raw);
        }
    });
}

Status read_user_mail(Reader& r, UserMail& out) {
    out = UserMail{};
    return json::read_struct(r, user_mail_info, [&](std::size_t i) {
        // The index chooses the target: 0 is mail and 1 is login. Both are optional texts, so one
        // call serves them both.
        return json::read_optional(r, i == 0 ? out.mail : out.login, json::read_text);
    });
}

Status read_user_memberships(Reader& r, UserMemberships& out) {
    out = UserMemberships{};
    return json::read_struct(r, user_memberships_info, [&](std::size_t) {
        // Entries are read in their project form, so a membership without a project makes the read
        // fail.
        return json::read_list(r, out.memberships, read_membership_project);
    });
}

// Takes just the id of a new record, and without it the read fails.
Status read_created(Reader& r, Created& out) {
    out = Created{};
    return json::read_struct(r, created_info,
                             [&](std::size_t) { return json::read_u64(r, out.id); });
}

Status read_allowed(Reader& r, Allowed& out) {
    out = Allowed{};
    return json::read_struct(r, allowed_info,
                             [&](std::size_t) { return read_named_list(r, out.allowed_statuses); });
}

Status read_token(Reader& r, Token& out) {
    out = Token{};
    return json::read_struct(r, token_info,
                             [&](std::size_t) { return json::read_text(r, out.token); });
}

// The list is expected under "issue_statuses". This key, not the name "Statuses" beside it, has to
// match the reply.
json::Result<std::vector<IssueStatus>> read_statuses(std::string_view body) {
    return read_list_reply<IssueStatus>(body, "Statuses", "issue_statuses", read_status);
}

json::Result<std::vector<Priority>> read_priorities(std::string_view body) {
    return read_list_reply<Priority>(body, "Priorities", "issue_priorities", read_priority);
}

// The key differs from the others in style: the entries are under "time_entry_activities".
json::Result<std::vector<Activity>> read_activities(std::string_view body) {
    return read_list_reply<Activity>(body, "Activities", "time_entry_activities", read_activity);
}

json::Result<std::vector<Tracker>> read_trackers(std::string_view body) {
    return read_list_reply<Tracker>(body, "Trackers", "trackers", read_tracker);
}

// Search hits arrive under "results" and keep only an id and a type.
json::Result<std::vector<Hit>> read_found(std::string_view body) {
    return read_list_reply<Hit>(body, "Found", "results", read_hit);
}

// Returns the issues alone; anything else the reply says about the page is not passed on.
json::Result<std::vector<Issue>> read_recent_issues(std::string_view body) {
    return read_list_reply<Issue>(body, "Page", "issues", read_issue);
}

// Unwraps two levels: the outer object must have `upload`, and read_token then requires `token`
// inside it. {"upload":{"token":"abc"}} gives a Token holding "abc".
json::Result<Token> read_uploaded(std::string_view body) {
    return json::parse_whole<Token>(body, [](Reader& r, Token& out) {
        return json::read_struct(r, uploaded_info, [&](std::size_t) { return read_token(r, out); });
    });
}

// Fills the vector directly, with no record in between. {"errors":["a","b"]} gives two texts, and
// {} gives an empty vector, so an empty result does not mean the request went well.
json::Result<std::vector<std::string>> read_errors(std::string_view body) {
    return json::parse_whole<std::vector<std::string>>(
        body, [](Reader& r, std::vector<std::string>& out) {
            return json::read_struct(r, errors_info, [&](std::size_t) {
                return json::read_list(r, out, json::read_text);
            });
        });
}

}  // namespace qo_core::records
