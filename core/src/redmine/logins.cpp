// SPDX-License-Identifier: MIT
#include "qo_core/redmine/logins.h"

#include <fmt/format.h>

#include "qo_core/json/number_keys.h"
#include "qo_core/json/record.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/text/mention.h"

namespace qo_core::logins {

namespace {

// Finds the login for a user id, using stored answers before asking the server, and saves what it
// finds. resolve_login tries the logins file, then the ids LoginState remembers as having no
// login, then the user's account on the server, where a hidden login may be derived from the mail.
// The people file and logins_update both guard against giving one login to two ids. LoginState
// holds what is learned in memory, its id set and its mail flag each under their own mutex.
json::Status read_logins(json::Reader& r, LoginsFile& out) {
    // The decimal text of the id and nothing else: no sign, no leading zero, no blank.
    return json::read_number_map(
        r, out, json::NumberKey::Canonical, json::read_text, [](std::string_view key) {
            const auto text = json::Value(std::string(key));
            return fmt::format("invalid value: string {}, expected u64", json::to_compact(text));
        });
}

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The user's own entry is skipped, so holding the login oneself is no conflict. The comparison is
// exact, including case.
bool held_by_other_person(const PeopleFile& people, std::uint64_t user_id, std::string_view login) {
    for (const auto& p : people) {
        if (p.id != user_id && p.login == login) return true;
    }
    return false;
}

// Settles once whether this server's logins are the local parts of the mails, from the
// signed-in user's own account; false while that can't be read, the flag staying unknown.
bool mail_logins_known(const qo_client::Client& client, LoginState& state) {
    // Tests whether the flag has been settled, not its value: a stored false also returns true
    // here.
    if (state.mail_logins()) return true;
    auto me = qo_client::get_json<records::User>(
        client, endpoints::current_user,
        [](std::string_view body) {
            return records::read_wrap<records::User>(body, "user", records::read_user);
        },
        qo_client::lookup_answer_limit);
    // The flag isn't touched, so the next call asks the server again.
    if (!me.ok()) return false;
    // An account without a usable mail settles the flag as false.
    bool yes = false;
    if (me->mail && !blank(*me->mail)) {
        std::string login = me->login;
        for (char& c : login) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        // Only the login was lowered: for "JDoe" the mail's key must be exactly "jdoe".
        yes = mention::mention_key(*me->mail) == login;
    }
    set_login_flag(state, yes);
    return true;
}

}  // namespace

json::Result<LoginsFile> logins_from_json(std::string_view bytes) {
    return json::parse_whole<LoginsFile>(bytes, read_logins);
}

void write_logins(json::Writer& w, const LoginsFile& logins) {
    w.begin_object();
    for (const auto& [id, login] : logins) {
        // Plain decimal, the one key form read_logins accepts.
        w.key(std::to_string(id));
        w.string(login);
    }
    w.end_object();
}

json::Result<PeopleFile> people_from_json(std::string_view bytes) {
    return json::parse_whole<PeopleFile>(bytes, [](json::Reader& r, PeopleFile& out) {
        return json::read_list(r, out, records::read_me);
    });
}

// Returns a copy made under the lock, so the caller can go through it while other threads add ids.
std::set<std::uint64_t> LoginState::no_login_copy() const {
    std::lock_guard lock(m_no_login_mutex);
    return m_no_login;
}
bool LoginState::in_no_login(std::uint64_t id) const {
    std::lock_guard lock(m_no_login_mutex);
    return m_no_login.contains(id);
}
void LoginState::add_no_login(std::uint64_t id) {
    std::lock_guard lock(m_no_login_mutex);
    m_no_login.insert(id);
}
void LoginState::clear_no_login() {
    std::lock_guard lock(m_no_login_mutex);
    m_no_login.clear();
}
// None means not yet settled, which is different from a settled false.
std::optional<bool> LoginState::mail_logins() const {
    std::lock_guard lock(m_flag_mutex);
    return m_mail_logins;
}
void LoginState::set_mail_logins(bool yes) {
    std::lock_guard lock(m_flag_mutex);
    m_mail_logins = yes;
}

void set_login_flag(LoginState& state, bool yes) {
    state.set_mail_logins(yes);
}
std::set<std::uint64_t> logins_cache_copy(const LoginState& state) {
    return state.no_login_copy();
}
void clear_logins_cache(LoginState& state) {
    state.clear_no_login();
}

LoginsFile load_logins(const store_catalogue::StoreAccess& access) {
    auto r = store::store_read<LoginsFile>(access.folder, store_catalogue::names::logins);
    // A failed read gives an empty map, so resolve_login goes on as if no login were stored.
    return r.ok() ? std::move(r).value() : LoginsFile{};
}

PeopleFile load_people(const store_catalogue::StoreAccess& access) {
    auto r = store::store_read<PeopleFile>(access.folder, store_catalogue::names::people);
    return r.ok() ? std::move(r).value() : PeopleFile{};
}

// The people file wins: with 7 as "a" in logins and "b" in people, the result is "b". Taking
// people by value lets the strings be moved out.
void merge_people_logins(PeopleFile people, LoginsFile& logins) {
    for (auto& p : people) logins[p.id] = std::move(p.login);
}

LoginsFile load_logins_and_people(const store_catalogue::StoreAccess& access) {
    LoginsFile logins = load_logins(access);
    merge_people_logins(load_people(access), logins);
    return logins;
}

store::FsResult<std::pair<LoginsFile, bool>> logins_update(
    const store_catalogue::StoreAccess& access, std::uint64_t user_id, const std::string& login) {
    return store::store_update<LoginsFile>(
        access.folder, store_catalogue::names::logins, store::LoadMode::Lenient,
        store::WriteMode::Always, [&](LoginsFile& map) {
            // The check and the insertion share one update callback, so both see the same map.
            // With 5 holding "ann", saving "ann" for 7 returns false and changes nothing; a new
            // login for 5 replaces the old one.
            for (const auto& [id, l] : map) {
                if (id != user_id && l == login) return std::pair<LoginsFile, bool>(map, false);
            }
            map[user_id] = login;
            return std::pair<LoginsFile, bool>(map, true);
        });
}

// An error means the update failed; a plain false means another id already holds the login.
store::FsResult<bool> save_login(const store_catalogue::StoreAccess& access, std::uint64_t user_id,
                                 const std::string& login) {
    QO_TRY_ASSIGN(auto result, logins_update(access, user_id, login));
    return result.second;
}

std::pair<std::uint64_t, qo_client::ClientResult<std::optional<std::string>>> resolve_login(
    const qo_client::Client& client, const store_catalogue::StoreAccess& access,
    std::uint64_t user_id, LoginState& state) {
    using Answer = qo_client::ClientResult<std::optional<std::string>>;
    // A successful answer without a login, as distinct from an error.
    auto none = [&] { return std::pair{user_id, Answer(std::optional<std::string>{})}; };

    LoginsFile known = load_logins(access);
    if (auto it = known.find(user_id); it != known.end()) {
        // Not remembered in the state, so the stored login is used again once the people file no
        // longer shows the conflict.
        if (held_by_other_person(load_people(access), user_id, it->second)) return none();
        return {user_id, Answer(std::optional<std::string>(it->second))};
    }
    // Asked after the logins file, so a login saved there later overrides a remembered "none".
    if (state.in_no_login(user_id)) return none();

    auto user = qo_client::get_user_mail(client, user_id);
    // A failed request says nothing about the user, so the id isn't remembered and a later call
    // tries again.
    if (!user.ok()) return {user_id, Answer(Err{std::move(user).error()})};
    std::string key;
    if (user->login && !user->login->empty()) {
        // The server's own login is the one a mention must name.
        key = *user->login;
    } else {
        // Servers that hide logins: where this one's logins are mail local parts, the mail
        // gives it.
        if (!mail_logins_known(client, state)) return none();
        // Here the answer is settled: the server's logins don't follow the mails, or this user
        // shows no mail. The id is remembered to spare further requests.
        if (!state.mail_logins().value_or(false) || !user->mail || user->mail->empty()) {
            state.add_no_login(user_id);
            return none();
        }
        key = mention::mention_key(*user->mail);
    }
    // Checks the key against the people file; the logins file is checked by save_login below,
    // inside its update.
    if (!mention::is_login_text(key) || held_by_other_person(load_people(access), user_id, key)) {
        state.add_no_login(user_id);
        return none();
    }
    auto saved = save_login(access, user_id, key);
    // The login was found, but a failed save is still returned as an error, and the id isn't
    // marked as having no login.
    if (!saved.ok()) {
        return {user_id, Answer(Err{qo_client::ClientError::refused(
                             fmt::format("saving the login failed: {}", saved.error().text))})};
    }
    // Another id in the logins file already has this login, so it can't name this user.
    if (!*saved) {
        state.add_no_login(user_id);
        return none();
    }
    return {user_id, Answer(std::optional<std::string>(std::move(key)))};
}

}  // namespace qo_core::logins
