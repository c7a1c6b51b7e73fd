// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/record.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/list_items.h"
#include "qo_core/records/reference.h"

namespace qo_core::records {

/// The signed-in user of "users/current.json".
struct User {
    std::uint64_t id = 0;
    std::string login;
    std::string firstname;
    std::string lastname;
    std::optional<std::string> mail;
    std::optional<json::Value> working_time_calendar;  ///< kept whole; none for null
    bool operator==(const User&) const = default;
};

/// Another user, read for the login and the mail; servers may leave out either.
struct UserMail {
    std::optional<std::string> mail;
    std::optional<std::string> login;
};

/// The signed-in user's memberships.
struct UserMemberships {
    std::vector<ProjectMembership> memberships;
};

/// The id of a created ticket or time entry.
struct Created {
    std::uint64_t id = 0;
};

/// The statuses the user may set on a ticket.
struct Allowed {
    std::vector<Named> allowed_statuses;
};

/// The token of an uploaded file.
struct Token {
    std::string token;
};

/// One page of a list reply.
template <class T>
struct Page {
    std::vector<T> items;
    std::uint64_t total_count = 0;
};

json::Status read_user(json::Reader& r, User& out);
json::Status read_user_mail(json::Reader& r, UserMail& out);
json::Status read_user_memberships(json::Reader& r, UserMemberships& out);
json::Status read_created(json::Reader& r, Created& out);
json::Status read_allowed(json::Reader& r, Allowed& out);
json::Status read_token(json::Reader& r, Token& out);

/// A whole reply {key: record}, named "struct Wrap" in failures.
template <class T, class Read>
json::Result<T> read_wrap(std::string_view body, std::string_view key, Read&& read) {
    const std::string_view keys[] = {key};
    const json::StructInfo info{"Wrap", keys, 0b1};
    return json::parse_whole<T>(body, [&](json::Reader& r, T& out) {
        return json::read_struct(r, info, [&](std::size_t) { return read(r, out); });
    });
}

/// A whole reply {list_key: [items], "total_count": n}, named "struct Page".
template <class T, class Read>
json::Result<Page<T>> read_page(std::string_view body, std::string_view list_key, Read&& read) {
    const std::string_view keys[] = {list_key, "total_count"};
    const json::StructInfo info{"Page", keys, 0b1};
    return json::parse_whole<Page<T>>(body, [&](json::Reader& r, Page<T>& out) {
        return json::read_struct(r, info, [&](std::size_t i) -> json::Status {
            if (i == 0) return json::read_list(r, out.items, read);
            return json::read_u64(r, out.total_count);
        });
    });
}

/// A whole reply {key: [items]} with the list required, named "struct {name}".
template <class T, class Read>
json::Result<std::vector<T>> read_list_reply(std::string_view body, std::string_view name,
                                             std::string_view key, Read&& read) {
    const std::string_view keys[] = {key};
    const json::StructInfo info{name, keys, 0b1};
    return json::parse_whole<std::vector<T>>(body, [&](json::Reader& r, std::vector<T>& out) {
        return json::read_struct(r, info,
                                 [&](std::size_t) { return json::read_list(r, out, read); });
    });
}

json::Result<std::vector<IssueStatus>> read_statuses(std::string_view body);
json::Result<std::vector<Priority>> read_priorities(std::string_view body);
json::Result<std::vector<Activity>> read_activities(std::string_view body);
json::Result<std::vector<Tracker>> read_trackers(std::string_view body);
json::Result<std::vector<Hit>> read_found(std::string_view body);
/// The recent-issues reply {"issues": […]}.
json::Result<std::vector<Issue>> read_recent_issues(std::string_view body);
/// {"upload": {"token": …}}
json::Result<Token> read_uploaded(std::string_view body);
/// The validation failure {"errors": [texts]}; the list is empty when absent.
json::Result<std::vector<std::string>> read_errors(std::string_view body);

}  // namespace qo_core::records
