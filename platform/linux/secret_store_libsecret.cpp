// SPDX-License-Identifier: MIT
// Generic credentials in the Secret Service (the desktop keyring), found by their target name.
#include <libsecret/secret.h>

#include <atomic>

#include "qo_platform/secret_store.h"
#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace {

using qo_core::Err;
using qo_platform::Credential;
using qo_platform::CredentialError;

// Static because libsecret is handed a pointer to it. With SECRET_SCHEMA_NONE the schema name
// takes part in the match, so items stored under one name are not found under another. The null
// name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"pl.dravolt.zqtray.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

class LibsecretStore : public qo_platform::CredentialStore {
protected:
    qo_core::Result<Credential, CredentialError> read_impl(std::string_view target) override {
        // The table below borrows these bytes without copying them, so `t` must live until the
        // search is done. The copy also adds the ending zero that a string_view need not have.
        std::string t(target);
        GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(query, const_cast<char*>("target"), t.data());
        GError* raw = nullptr;
        // Never unlocking: a read must not wait for a prompt nobody may answer. A locked
        // keyring is said so; a write, asked for by the user, unlocks it.
        GList* found = secret_password_searchv_sync(schema(), query, SECRET_SEARCH_LOAD_SECRETS,
                                                    nullptr, &raw);
        // Made without free functions, the table releases itself only, not the key or the text in
        // `t`.
        g_hash_table_unref(query);
        GErrorPtr err(raw);
        if (err) return Err{failure(err.get())};
        // No error and no list means that nothing matched, which is a normal answer from
        // libsecret.
        if (!found) {
            // A locked keyring may hold the key without showing it.
            if (any_collection_locked()) return Err{locked()};
            return Err{CredentialError{CredentialError::Kind::NotFound, "not found"}};
        }
        // The search also returns items it may not open. Such an item has no secret loaded, so it
        // is answered as locked before anything is read from it.
        if (SECRET_IS_ITEM(found->data) && secret_item_get_locked(SECRET_ITEM(found->data))) {
            g_list_free_full(found, g_object_unref);
            return Err{locked()};
        }
        // The first match is used; write_impl clears a target's items before it stores, so one is
        // expected.
        auto* item = SECRET_RETRIEVABLE(found->data);
        Credential c;
        if (GHashTable* attrs = secret_retrievable_get_attributes(item)) {
            // The text belongs to the table and is copied before the table is released.
            if (auto* comment = static_cast<const char*>(g_hash_table_lookup(attrs, "comment")))
                c.comment = comment;
            g_hash_table_unref(attrs);
        }
        raw = nullptr;
        SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &raw);
        GErrorPtr value_err(raw);
        // The value holds its own reference, so the items can go before it is checked, and the
        // failure path leaks nothing.
        g_list_free_full(found, g_object_unref);
        if (!value) return Err{failure(value_err.get())};
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        // The length comes from libsecret, so a secret with zero bytes inside is kept whole.
        c.secret.assign(bytes ? bytes : "", size);
        secret_value_unref(value);
        return c;
    }

    qo_core::Status<CredentialError> write_impl(std::string_view target, std::string_view user,
                                                const Credential& credential) override {
        // The calls below take zero-ended strings, which the views do not promise.
        std::string t(target), u(user);
        GError* raw = nullptr;
        // One item per target: the attributes differ when the user or comment changed.
        secret_password_clear_sync(schema(), nullptr, &raw, "target", t.c_str(), nullptr);
        // The call's boolean answer is not used: it is also false when there was nothing to
        // remove, as on the first write. Only the error tells a real failure, and then nothing is
        // stored.
        GErrorPtr clear_err(raw);
        if (clear_err) return Err{failure(clear_err.get())};
        raw = nullptr;
        std::string label = "Korvatix Ridi: " + t;
        // The length is passed along, so the secret is not cut at a zero byte.
        SecretValue* value = secret_value_new(credential.secret.data(),
                                              gssize(credential.secret.size()), "text/plain");
        // The attributes are name and text pairs ended by a null. Read_impl searches by "target"
        // alone and takes "comment" back from here; "user" is stored but not read back.
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                          nullptr, &raw, "target", t.c_str(), "user", u.c_str(),
                                          "comment", credential.comment.c_str(), nullptr);
        secret_value_unref(value);
        GErrorPtr err(raw);
        if (err) return Err{failure(err.get())};
        return {};
    }

private:
    // Shares m_warned with failure(), so whichever happens first gives the one warning of this
    // store. The returned error carries the text every time.
    CredentialError locked() {
        const std::string text = "the keyring is locked";
        if (!m_warned.exchange(true)) platform_warn("keyring: " + text);
        return {CredentialError::Kind::Locked, text};
    }

    static bool any_collection_locked() {
        // The collections must be loaded with the service, or there would be no list to look
        // through below.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
        // With no service to ask the answer is no, and read_impl then reports NotFound.
        if (!service) return false;
        bool locked = false;
        GList* collections = secret_service_get_collections(service);
        for (GList* c = collections; c; c = c->next)
            if (secret_collection_get_locked(SECRET_COLLECTION(c->data))) locked = true;
        // The list and its references belong to the caller, so both are released.
        g_list_free_full(collections, g_object_unref);
        g_object_unref(service);
        return locked;
    }

    // A missing keyring is reported once as a warning; every call still fails with its text.
    // No service on the bus (or no bus) is told apart from a locked keyring and the rest.
    CredentialError failure(const GError* e) {
        // `e` can be null, as when read_impl gets no value and no error; the kind then stays
        // Other.
        auto text = error_text(e);
        if (!m_warned.exchange(true)) platform_warn("keyring: " + text);
        auto kind = CredentialError::Kind::Other;
        // An unknown bus service, for example, arrives as a G_DBUS_ERROR and becomes Unavailable.
        // A cancelled call is in the G_IO_ERROR domain too but says nothing about the service, so
        // it is left as Other.
        if (e && e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)
            kind = CredentialError::Kind::Locked;
        else if (e && (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR) &&
                 !g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            kind = CredentialError::Kind::Unavailable;
        return {kind, text};
    }

    // Exchange hands back the old value in one step, so of several threads failing together just
    // one sees false and warns.
    std::atomic<bool> m_warned{false};
};

}  // namespace

std::unique_ptr<qo_platform::CredentialStore> make_libsecret_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace qo_platform_linux
