// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::logins {

/// The shared `logins` store: user id → login, in id order.
using LoginsFile = std::map<std::uint64_t, std::string>;
/// The read-only `people` store.
using PeopleFile = std::vector<records::Me>;

json::Result<LoginsFile> logins_from_json(std::string_view bytes);
void write_logins(json::Writer& w, const LoginsFile& logins);
json::Result<PeopleFile> people_from_json(std::string_view bytes);

/// What the program learned about logins on this server, kept for the application's life.
class LoginState {
public:
    /// The user ids for which no usable login was found.
    std::set<std::uint64_t> no_login_copy() const;
    bool in_no_login(std::uint64_t id) const;
    void add_no_login(std::uint64_t id);
    void clear_no_login();
    /// Whether logins are the local part of the mail here; none while not yet known.
    std::optional<bool> mail_logins() const;
    void set_mail_logins(bool yes);

private:
    mutable std::mutex m_no_login_mutex;
    std::set<std::uint64_t> m_no_login;
    mutable std::mutex m_flag_mutex;
    std::optional<bool> m_mail_logins;
};

void set_login_flag(LoginState& state, bool yes);
std::set<std::uint64_t> logins_cache_copy(const LoginState& state);
/// Empties the ids without login; the mail flag stays.
void clear_logins_cache(LoginState& state);

/// The stored logins; empty when missing or unreadable.
LoginsFile load_logins(const store_catalogue::StoreAccess& access);
/// The people list; empty when missing or unreadable.
PeopleFile load_people(const store_catalogue::StoreAccess& access);
/// Puts every person's login into the map, people winning over stored entries.
void merge_people_logins(PeopleFile people, LoginsFile& logins);
LoginsFile load_logins_and_people(const store_catalogue::StoreAccess& access);

/// Records the login of a user unless another user holds it; always rewrites the file.
/// Gives the whole map and whether the login was recorded.
store::FsResult<std::pair<LoginsFile, bool>> logins_update(
    const store_catalogue::StoreAccess& access, std::uint64_t user_id, const std::string& login);
store::FsResult<bool> save_login(const store_catalogue::StoreAccess& access, std::uint64_t user_id,
                                 const std::string& login);

/// The login to mention a user by: from the store, else the login the server's answer for the
/// user carries, else, where the server leaves logins out and its logins are mail local parts,
/// from the mail. None when there is no usable login.
std::pair<std::uint64_t, qo_client::ClientResult<std::optional<std::string>>> resolve_login(
    const qo_client::Client& client, const store_catalogue::StoreAccess& access,
    std::uint64_t user_id, LoginState& state);

/// Records the names of a ticket's people and its sprint into the lookups (members `users`,
/// `issue_people` (set) and `sprints`).
template <class Lookups>
void note_issue_people(Lookups& lookups, const records::Issue& issue) {
    lookups.users[issue.author.id] = issue.author.name;
    if (issue.assigned_to) {
        lookups.users[issue.assigned_to->id] = issue.assigned_to->name;
        lookups.issue_people.insert(issue.assigned_to->id);
    }
    for (const records::Journal& j : issue.journals) lookups.users[j.user.id] = j.user.name;
    if (issue.easy_sprint && !issue.easy_sprint->name.empty()) {
        lookups.sprints[issue.easy_sprint->id] = issue.easy_sprint->name;
    }
}

}  // namespace qo_core::logins

namespace qo_core::store {
template <>
struct RecordCodec<logins::LoginsFile> {
    /// One login per person the user mentions: 10,000 people fit in 1 MB.
    static constexpr std::uint64_t max_bytes = 8'000'000;
    static logins::LoginsFile make_default() { return {}; }
    static json::Result<logins::LoginsFile> parse(std::string_view bytes) {
        return logins::logins_from_json(bytes);
    }
    static void write(json::Writer& w, const logins::LoginsFile& v) { logins::write_logins(w, v); }
};
template <>
struct RecordCodec<logins::PeopleFile> {
    /// The people of the server: 10,000 people fit in 1 MB.
    static constexpr std::uint64_t max_bytes = 8'000'000;
    static logins::PeopleFile make_default() { return {}; }
    static json::Result<logins::PeopleFile> parse(std::string_view bytes) {
        return logins::people_from_json(bytes);
    }
    static void write(json::Writer& w, const logins::PeopleFile& v) {
        w.begin_array();
        for (const auto& me : v) records::write_me(w, me);
        w.end_array();
    }
};
}  // namespace qo_core::store
