// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/account.h"

#include <fmt/format.h>

#include <mutex>

#include "qo_core/calendar/calendar_store.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/error_texts.h"

namespace qo_tray_lib::account {

namespace {

using qo_core::Err;
using qo_core::server_kind::ServerKind;
namespace qc = qo_core::qo_client;
namespace instance = qo_core::instance;

// Checks a typed login, signs in with it, and keeps the API key, the shared server record and the
// tray's own address in step. What validate_login_input accepts is the input of sign_in, and
// store_login records the address and key; forget_login removes them again. Work that needs the
// server starts from current_base_url, which follows the shared record and corrects the tray under
// tray_mutex; require_key, load_credentials and command_client build on it. Input and sign-in
// errors name the field they belong to, while the storing steps answer with plain text.
KeyError address_error() {
    return {KeyField::Address, error_texts::check_address_text()};
}

KeyError paste_key() {
    return {KeyField::Key, error_texts::paste_key_text()};
}

KeyError unreachable(const std::string& label) {
    return {KeyField::Address, error_texts::unreachable_text(label)};
}

KeyError sign_in_error(const qc::ClientError& e, const std::string& label) {
    using K = qc::ClientError::Kind;
    // These two are answers from the server itself, so the address was right and the key field is
    // marked. Every other kind is laid to the address.
    if (e.kind == K::KeyRejected) return {KeyField::Key, error_texts::key_rejected_text()};
    if (e.kind == K::Forbidden) return {KeyField::Key, error_texts::key_refused_text(label)};
    // One text for every other failure; the log keeps the transport's reason (a refused
    // certificate, a name that does not resolve, a closed port).
    log::warn(app::log_target, "signing in to {} failed: {}", label,
              qo_core::qo_client::client_error_text(e));
    return unreachable(label);
}

std::string_view field_name(KeyField f) {
    switch (f) {
        case KeyField::Address:
            return "address";
        case KeyField::Key:
            return "key";
        case KeyField::General:
            return "general";
    }
    return "general";
}

// The keyring's own words go to the log; the user reads what they mean for the key.
std::string keyring_failure(const qo_platform::CredentialError& e) {
    log::warn("qo_tray_lib", "keyring: {}", e.text);
    return error_texts::keyring_write_text(e.kind);
}

// Puts the key stored before back and answers the store's failure.
std::string undo_key(qo_core::secret::ApiKeys& keys,
                     const std::optional<qo_core::secret::StoredKey>& previous,
                     std::string failure) {
    // A failed restore is only logged. The caller still gets the failure that stopped the login.
    if (auto put = keys.set_or_clear_api_key(previous); !put.ok())
        log::warn("qo_tray_lib", "keyring: putting the earlier key back failed: {}",
                  put.error().text);
    return failure;
}

}  // namespace

std::string key_error_json(const KeyError& e) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("field");
    w.string(field_name(e.field));
    w.key("message");
    w.string(e.message);
    w.end_object();
    return w.take();
}

// stored_key is called last, only when no key was typed and the address is no change from current.
// With no current address it is still asked.
qo_core::Result<LoginInput, KeyError> validate_login_input(
    std::string_view typed, const std::optional<std::string>& key,
    const std::optional<std::string>& current,
    const std::function<std::optional<std::string>()>& stored_key) {
    auto address = instance::normalize_server_url(typed);
    if (!address) return Err{address_error()};
    if (key) return LoginInput{*address, *key};
    // Another server needs its own key: without this line the key stored for the current server
    // would be sent to the new one.
    if (current && *current != *address) return Err{paste_key()};
    auto stored = stored_key();
    if (!stored) return Err{paste_key()};
    return LoginInput{*address, *stored};
}

// The user request comes first because it tries both the address and the key. Easy8 is the preset
// kind, so a user with a working time needs no second request; a probe without an answer fails the
// whole sign-in as unreachable.
qo_core::Result<SignedIn, KeyError> sign_in(
    const LoginInput& input, std::shared_ptr<qo_core::http_transport::HttpTransport> transport) {
    const std::string label = instance::server_label(input.address);
    auto client = qc::build_client_default(input.address, input.key, std::move(transport));
    auto user = qc::current_user(*client);
    if (!user.ok()) return Err{sign_in_error(user.error(), label)};
    SignedIn out{{user->id, user->login, user->name}, ServerKind::Easy8};
    // Easy8 tells of itself by the working-time calendar; otherwise its API description does.
    if (user->working_time) return out;
    auto kind = qc::probe_server_kind(*client);
    if (!kind) return Err{unreachable(label)};
    out.kind = *kind;
    return out;
}

qo_core::Result<bool, std::string> store_login(qo_core::secret::ApiKeys& keys,
                                               const std::filesystem::path& shared,
                                               const std::string& address, bool redmine,
                                               const std::optional<std::string>& current,
                                               const std::string& key) {
    // The new key goes in before the stores are touched, and the earlier one is held in previous
    // so that each later failure can put it back. The rollback covers the key alone.
    auto previous = keys.replace_api_key(address, key);
    if (!previous.ok()) return Err{keyring_failure(previous.error())};
    const qo_core::store_catalogue::StoreAccess access{shared};
    const auto recorded = instance::stored_server_url(access);
    // Either source naming another server is enough. With the record on A, and current and address
    // both on B, the result is true; with neither known, as at a first login, it is false and no
    // store is dropped.
    const bool changed = (recorded && *recorded != address) || (current && *current != address);
    if (changed) {
        // The stored data and the status id belong to the earlier server. They go before the new
        // address is written, so a failure here leaves the record as it was.
        if (auto st = qo_core::calendar_store::forget_server_stores(shared); !st.ok())
            return Err{undo_key(keys, *previous, st.error().text)};
        if (auto st = instance::save_resolved_status_id(access, std::nullopt); !st.ok())
            return Err{undo_key(keys, *previous, st.error().text)};
    }
    if (auto st = instance::instance_update_tray(access, address,
                                                 redmine ? ServerKind::Redmine : ServerKind::Easy8);
        !st.ok())
        return Err{undo_key(keys, *previous, st.error().text)};
    return changed;
}

qo_core::Status<std::string> forget_login(qo_core::secret::ApiKeys& keys,
                                          const std::filesystem::path& shared) {
    // A keyring failure stops here with the stores and the record untouched. The record goes last,
    // so a failure halfway still leaves the server named there.
    if (auto cleared = keys.clear_api_key(); !cleared.ok())
        return Err{keyring_failure(cleared.error())};
    const qo_core::store_catalogue::StoreAccess access{shared};
    if (auto st = qo_core::calendar_store::forget_server_stores(shared); !st.ok())
        return Err{st.error().text};
    if (auto st = instance::save_resolved_status_id(access, std::nullopt); !st.ok())
        return Err{st.error().text};
    if (auto st = instance::forget_server(access); !st.ok()) return Err{st.error().text};
    return {};
}

// Gives the address to work with after bringing the tray in line with the shared record. No value
// means there is no app state, no usable address, or a server that has just replaced another.
std::optional<std::string> current_base_url(app::App& a) {
    auto* s = a.state();
    if (!s) return std::nullopt;
    const qo_core::store_catalogue::StoreAccess shared{s->shared_dir};
    const auto read = instance::read_instance(shared);
    if (!read.ok()) {
        // A damaged record neither adopts nor forgets a server: the tray's address stays.
        log::warn(app::log_target, "reading the server instance failed: {}", read.error().text);
        std::lock_guard lock(s->tray_mutex);
        return s->tray.base_url;
    }
    // A record without an address and one whose address can't be normalized are treated alike, as
    // no server.
    const auto address = read->url ? qo_core::instance::normalize_server_url(*read->url)
                                   : std::optional<std::string>{};
    std::lock_guard lock(s->tray_mutex);
    if (!address) {
        // Reset and save only when the tray still has an address, so repeated calls without a
        // server write nothing.
        if (s->tray.base_url) {
            app::reset_server_data(a, s->tray);
            (void)a.save_store(s->store_path, s->tray);
        }
        return std::nullopt;
    }
    // The usual case: both agree, and nothing is written.
    if (s->tray.base_url == address) return address;
    const bool replaced = app::set_base_url(a, s->tray, *address);
    // Logged by the saver; the snapshot is drawn from memory either way.
    (void)a.save_store(s->store_path, s->tray);
    // The tray has just moved to another server, so the poll loop is woken and this call gives no
    // address; its caller stops instead of going on with the new server.
    if (replaced) {
        s->poll_wake->notify_one();
        return std::nullopt;
    }
    return address;
}

qo_core::Result<std::string, std::string> require_key(app::App& app) {
    auto address = current_base_url(app);
    if (!address || address->empty()) return Err{error_texts::connect_first_text()};
    return std::move(*address);
}

std::optional<SavedCredentials> load_credentials(app::App& app) {
    auto* s = app.state();
    if (!s) return std::nullopt;
    std::optional<std::string> before;
    {
        // Read before current_base_url, which can set the tray's address from the shared record.
        // Read afterwards, it could no longer show whether the tray had this server on its own.
        std::lock_guard lock(s->tray_mutex);
        before = s->tray.base_url;
    }
    auto address = current_base_url(app);
    if (!address) return std::nullopt;
    auto key = app.api_keys.api_key(*address);
    // A key from before addresses were recorded belongs to the tray's own server, never to
    // one that only the shared record names.
    if (!key && before == address && app.api_keys.bind_unbound_key(*address))
        key = app.api_keys.api_key(*address);
    if (!key) return std::nullopt;
    return SavedCredentials{*address, *key};
}

qo_core::Result<qc::ClientPtr, std::string> command_client(app::App& app) {
    auto creds = load_credentials(app);
    if (!creds) return Err{error_texts::connect_first_text()};
    // load_credentials answers only when there is a state, so state() is used here without a
    // check.
    const bool redmine = instance::stored_server_is_redmine(
        qo_core::store_catalogue::StoreAccess{app.state()->shared_dir});
    const auto kind = redmine ? ServerKind::Redmine : ServerKind::Easy8;
    // With a transport set on the app, each call builds a new client over it and sets the kind by
    // hand. Otherwise shared_client gets the kind as an argument.
    if (app.transport) {
        auto client = qc::build_client_default(creds->url, creds->key, app.transport);
        client->set_kind(kind);
        return client;
    }
    return qc::shared_client(creds->url, creds->key, kind);
}

}  // namespace qo_tray_lib::account
