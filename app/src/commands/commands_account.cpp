// SPDX-License-Identifier: MIT
// The account commands: the key and the server.
#include <string>

#include "qo_core/base/unicode.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/shell/account.h"
#include "qo_tray_lib/shell/error_texts.h"

namespace qo_tray_lib::commands {

namespace {

using account::KeyError;
using account::KeyField;
using qo_core::Err;

// Signs the user in with a server address and a key, forgets that login, and gives a hint of the
// saved key. Signing in checks the input, asks the server, stores the login and only then changes
// the tray state under tray_mutex. Forgetting works in the same order: the stored login first,
// then the tray state. Both then set the sync status, push a snapshot and wake the poll loop, and
// report a failed save of the tray state last.
Outcome fail_key(const KeyError& e) {
    return Err{Failure{account::key_error_json(e), false}};
}

// The page's edit, the poll loop's next turn.
void wake_poll(app::AppState& s) {
    s.poll_wake->notify_one();
}

void push_snapshot(app::App& a) {
    if (a.emit_snapshot) a.emit_snapshot();
}

Outcome set_api_key(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    QO_TRY_ASSIGN(auto url, args.text("url"));
    QO_TRY_ASSIGN(auto typed_key, args.text("key"));
    app::App& a = ctx.app;
    // The popover stays while the sign-in runs, when the keyring's prompt takes the focus.
    ++s->prompts_up;
    // Lowers the count on every way out, including the early returns hidden in the macros and an
    // exception. It must stay right behind the increment, so that the two remain a pair.
    struct Done {
        std::atomic<int>& n;
        ~Done() { --n; }
    } done{s->prompts_up};

    std::optional<std::string> current;
    {
        // The address is copied and the lock let go, so that tray_mutex isn't held while the
        // server is asked.
        std::lock_guard lock(s->tray_mutex);
        current = s->tray.base_url;
    }
    std::optional<std::string> key;
    // A key of nothing but white space counts as no key: "  " leaves the optional empty, and " abc
    // " becomes "abc".
    if (auto trimmed = qo_core::unicode::trim_white_space(typed_key); !trimmed.empty())
        key = std::string(trimmed);
    // The stored key is handed over as a callback, so the key store is read only if the validation
    // asks for it.
    auto input = account::validate_login_input(url, key, current, [&a] {
        auto stored = a.api_keys.stored_api_key();
        return stored ? std::optional<std::string>(stored->key) : std::nullopt;
    });
    if (!input.ok()) return fail_key(input.error());
    auto signed_in = account::sign_in(*input, a.transport);
    if (!signed_in.ok()) return fail_key(signed_in.error());
    const bool redmine = signed_in->kind == qo_core::server_kind::ServerKind::Redmine;
    // The login is stored before the tray state is touched. When storing fails, the command ends
    // here and the tray still has its former address and user.
    if (auto stored = account::store_login(a.api_keys, s->shared_dir, input->address, redmine,
                                           current, input->key);
        !stored.ok())
        return fail_key({KeyField::General, stored.error()});

    const auto& me = signed_in->me;
    qo_core::store::FsStatus saved;
    {
        std::lock_guard lock(s->tray_mutex);
        app::set_base_url(a, s->tray, input->address);
        // The same user signing in again, perhaps with a new key, skips this reset. With id 5 in
        // the tray, signing in as 5 keeps the data and signing in as 7 resets it.
        if (!s->tray.me || s->tray.me->id != me.id) app::reset_for_new_user(a, s->tray);
        s->tray.me = me;
        // A failed save is remembered and not returned at once, because the login already holds
        // and the steps below must still run.
        if (a.save_store) saved = a.save_store(s->store_path, s->tray);
        // Raised under the same lock that sets the user, so a reader holding tray_mutex sees the
        // new user and the new number together.
        ++s->account_generation;
    }
    // The status is set before the snapshot is pushed, and the poll loop is woken last, when the
    // new login is in place.
    app::set_sync_status(a, {state::SyncState::Kind::syncing, {}, std::nullopt});
    push_snapshot(a);
    wake_poll(*s);
    // The key is kept and the user signed in; the tray state that wasn't saved is told in the
    // general field.
    if (!saved.ok()) {
        return fail_key({KeyField::General, error_texts::file_failure_text(
                                                s->store_path.filename().string(), saved.error(),
                                                error_texts::FileUse::Save)});
    }

    qo_core::json::Writer w;
    qo_core::records::write_me(w, me);
    return w.take();
}

Outcome change_server(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(auto* s, require_state(ctx, args, "state"));
    app::App& a = ctx.app;
    // When the login can't be forgotten, the command ends before the tray state is reset.
    if (auto st = account::forget_login(a.api_keys, s->shared_dir); !st.ok())
        return Err{Failure::text(st.error())};
    qo_core::Status<Failure> saved;
    {
        std::lock_guard lock(s->tray_mutex);
        app::reset_server_data(a, s->tray);
        saved = save_tray(a, *s);
    }
    app::set_sync_status(a, {state::SyncState::Kind::needsKey, {}, std::nullopt});
    push_snapshot(a);
    wake_poll(*s);
    // A failed save is answered only now, after the needsKey status, the snapshot and the wake-up,
    // since the login is already gone.
    QO_TRY(std::move(saved));
    return null_answer();
}

// Never the whole key: the last four characters of a long key, else "" (a key is saved).
// A keyring that is missing or locked is the connect screen's to say.
Outcome key_hint(CommandContext& ctx, const CommandArgs&) {
    auto read = ctx.app.api_keys.read_stored_api_key();
    if (!read.ok()) {
        using K = qo_platform::CredentialError::Kind;
        if (read.error().kind == K::Unavailable)
            return Err{Failure::text(error_texts::keyring_unavailable_text())};
        if (read.error().kind == K::Locked)
            return Err{Failure::text(error_texts::keyring_locked_text())};
        // Other kinds of read error are answered like a missing key, with null.
        return null_answer();
    }
    const auto& stored = read.value();
    if (!stored) return null_answer();
    std::string out;
    // The hint is written as a JSON string, so a saved key with an empty hint answers "" in
    // quotes, which the page can tell from the null for no key.
    qo_core::json::append_escaped(out, qo_core::secret::key_hint(stored->key));
    return out;
}

}  // namespace

std::vector<CommandSpec> account_commands() {
    return {
        command("set_api_key", set_api_key),
        command("change_server", change_server),
        command("key_hint", key_hint),
    };
}

}  // namespace qo_tray_lib::commands
