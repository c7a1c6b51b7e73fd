// SPDX-License-Identifier: MIT
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "qo_core/base/unicode.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_core::qo_client {

namespace {

using unicode::trim_ascii_space;

// Asks the server about users: who the caller is, a user's mail by id, and the caller's
// memberships. Each request gives get_json an endpoint and a parser that unwraps the "user" object
// of the answer. get_current_user turns that record into a CurrentUser through current_user_of;
// current_user and current_me then narrow the result, so both share its handling of name, mail and
// working time.
json::Result<records::User> parse_user(std::string_view body) {
    return records::read_wrap<records::User>(body, "user", records::read_user);
}

}  // namespace

std::optional<UserWorkingTime> working_time_of(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    UserWorkingTime wt;
    if (auto it = v.find("default_working_hours"); it != v.end()) {
        std::optional<double> hours;
        if (it->is_number()) {
            hours = it->get<double>();
        } else if (it->is_string()) {
            hours = records::parse_lenient_hours(it->get_ref<const std::string&>());
        }
        // Zero, negative, infinite and NaN hours leave the field unset, whether they came as a
        // number or as text. The rest of the calendar is still read.
        if (hours && std::isfinite(*hours) && *hours > 0) wt.hours = hours;
    }
    if (auto it = v.find("name"); it != v.end() && it->is_string())
        wt.name = it->get<std::string>();
    if (auto it = v.find("time_from"); it != v.end() && it->is_string()) {
        wt.time_from = it->get<std::string>();
    }
    return wt;
}

CurrentUser current_user_of(const records::User& user) {
    CurrentUser out;
    out.id = user.id;
    out.login = user.login;
    // The trim removes the joining space when one part is empty: "" and "Admin" give "Admin", and
    // two empty parts give an empty name.
    out.name = std::string(trim_ascii_space(user.firstname + " " + user.lastname));
    // A mail of only spaces counts as no mail; any other is kept as sent, untrimmed.
    if (user.mail && !trim_ascii_space(*user.mail).empty()) out.mail = user.mail;
    if (user.working_time_calendar) out.working_time = working_time_of(*user.working_time_calendar);
    return out;
}

ClientResult<CurrentUser> get_current_user(const Client& client) {
    QO_TRY_ASSIGN(records::User user, get_json<records::User>(client, endpoints::current_user,
                                                              parse_user, lookup_answer_limit));
    return current_user_of(user);
}

ClientResult<CurrentUser> current_user(const Client& client) {
    QO_TRY_ASSIGN(CurrentUser user, get_current_user(client));
    // The mail is dropped here, so a caller that needs it must use get_current_user.
    user.mail.reset();
    return user;
}

ClientResult<records::Me> current_me(const Client& client) {
    QO_TRY_ASSIGN(CurrentUser user, get_current_user(client));
    return records::Me{user.id, user.login, user.name};
}

ClientResult<records::UserMail> get_user_mail(const Client& client, std::uint64_t user_id) {
    return get_json<records::UserMail>(
        client, fmt::format(endpoints::user, user_id),
        [](std::string_view body) {
            return records::read_wrap<records::UserMail>(body, "user", records::read_user_mail);
        },
        lookup_answer_limit);
}

ClientResult<records::UserMemberships> get_my_memberships(const Client& client) {
    return get_json<records::UserMemberships>(
        client, endpoints::current_user_memberships, [](std::string_view body) {
            return records::read_wrap<records::UserMemberships>(body, "user",
                                                                records::read_user_memberships);
        });
}

}  // namespace qo_core::qo_client
