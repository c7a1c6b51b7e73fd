// SPDX-License-Identifier: MIT
#include "qo_core/editing/outbox.h"

#include <algorithm>
#include <system_error>

#include "detail/log.h"

namespace qo_core::outbox {

namespace {

/// True when the bytes hold one JSON value and nothing else.
bool is_json(std::string_view bytes) {
    // read_value stops behind the first value, so finish is what refuses bytes such as `{} x`.
    json::Reader r(bytes);
    return r.read_value().ok() && r.finish().ok();
}

/// Loads the outbox under its lock. Not JSON, or over the size limit: set aside, empty outbox.
/// JSON that does not read as an outbox: the failure.
FsResult<OutboxFile> load_locked(const std::filesystem::path& path) {
    QO_TRY_ASSIGN(auto bytes,
                  store::detail::read_locked<OutboxFile>(path, store::LoadMode::Lenient));
    if (!bytes) return OutboxFile{};
    auto parsed = records::outbox_file_from_json(*bytes);
    if (parsed.ok()) return std::move(parsed).value();
    // Asked after the typed parse has failed. `{"items":5}` is JSON of the wrong shape, so it is
    // reported and stays in place; `{"next":3` is cut short and goes on to be set aside.
    if (is_json(*bytes)) return Err{store::fs_error_from_json(parsed.error())};
    // A failed rename ends the call here. Returning an empty outbox all the same would let the
    // next commit write over the bytes that were to be kept.
    QO_TRY(store::replace_rename(path, store::set_aside_path(path)));
    return OutboxFile{};
}

/// Writes the outbox, unless its reader would refuse the file: then it stays as it was.
FsStatus commit(const std::filesystem::path& path, const OutboxFile& file) {
    const std::string text = store::write_pretty(file);
    QO_TRY(store::check_record_size(path, text.size(), store::RecordCodec<OutboxFile>::max_bytes));
    return store::store_commit(path, text);
}

// The path of the outbox changes below: take the lock, load, let `change` edit the file in memory,
// then write if something differs. What `change` returns is passed on, with std::monostate in
// place of void so that one result type serves both cases. A failed load or write gives its error
// instead of the result.
template <class Change>
auto update(const std::filesystem::path& folder, Change&& change)
    -> FsResult<std::conditional_t<std::is_void_v<std::invoke_result_t<Change, OutboxFile&>>,
                                   std::monostate, std::invoke_result_t<Change, OutboxFile&>>> {
    using R = std::invoke_result_t<Change, OutboxFile&>;
    // Held until the function returns, so that reading, changing and writing are one step to
    // others that take this lock.
    QO_TRY_ASSIGN(store::StoreLock lock, store::store_lock(folder, k_store));
    const auto path = store::record_path(folder, k_store);
    QO_TRY_ASSIGN(OutboxFile file, load_locked(path));
    const OutboxFile before = file;
    std::conditional_t<std::is_void_v<R>, std::monostate, R> result{};
    if constexpr (std::is_void_v<R>) {
        change(file);
    } else {
        result = change(file);
    }
    // Nothing is written when nothing changed, for instance when a discard names an id that is not
    // in the list.
    if (file.next == before.next && records::waiting_lists_equal(file.items, before.items)) {
        return result;
    }
    QO_TRY(commit(path, file));
    return result;
}

// Drops the std::monostate that update gives for a change without a result.
FsStatus status_of(FsResult<std::monostate> r) {
    if (!r.ok()) return Err{std::move(r).error()};
    return {};
}

// Gives nullptr when no entry has the id. The pointer goes into f.items, so it must not be used
// after entries are added or erased.
Waiting* first_with_id(OutboxFile& f, std::uint64_t id) {
    auto it =
        std::find_if(f.items.begin(), f.items.end(), [&](const Waiting& w) { return w.id == id; });
    return it == f.items.end() ? nullptr : &*it;
}

}  // namespace

FsResult<OutboxFile> outbox_read(const std::filesystem::path& folder) {
    return store::store_read<OutboxFile>(folder, k_store);
}

FsResult<Waiting> outbox_update_enqueue(const std::filesystem::path& folder, NewWaiting entry) {
    return update(folder, [&](OutboxFile& f) {
        Waiting w;
        // next holds the last id given out: from 4, this entry gets 5 and next becomes 5.
        // Discarding does not lower it, so an id is not given twice while the file lasts.
        w.id = ++f.next;
        w.issue_id = entry.issue_id;
        w.subject = std::move(entry.subject);
        w.change = std::move(entry.change);
        w.text = std::move(entry.text);
        w.hours = entry.hours;
        w.activity = entry.activity;
        w.seen = std::move(entry.seen);
        w.queued_at = entry.queued_at;
        // Copied, since the caller gets the same entry back with its new id.
        f.items.push_back(w);
        return w;
    });
}

FsStatus outbox_update_after_send(const std::filesystem::path& folder, std::uint64_t id,
                                  const Held& held) {
    return status_of(update(folder, [&](OutboxFile& f) {
        // An entry that is gone by now is no error: the file stays as it is and the call succeeds.
        if (Waiting* w = first_with_id(f, id)) w->held = held;
    }));
}

FsStatus outbox_update_discard(const std::filesystem::path& folder, std::uint64_t id) {
    return status_of(update(folder, [&](OutboxFile& f) {
        std::erase_if(f.items, [&](const Waiting& w) { return w.id == id; });
    }));
}

FsStatus outbox_update_send_now(const std::filesystem::path& folder, std::uint64_t id) {
    return status_of(update(folder, [&](OutboxFile& f) {
        if (Waiting* w = first_with_id(f, id)) {
            // Both are changed in one write, so no reader finds the entry let go but not yet
            // marked as checked.
            w->held.reset();
            w->checked = true;
        }
    }));
}

FsStatus outbox_update_remove_item(const std::filesystem::path& folder, std::uint64_t id) {
    return outbox_update_discard(folder, id);
}

FsStatus outbox_update_change_sent(const std::filesystem::path& folder, std::uint64_t id,
                                   std::uint64_t issue_id) {
    return status_of(update(folder, [&](OutboxFile& f) {
        // Every entry for the issue is marked as checked, but just the one with this id loses its
        // change; its text, hours and other fields stay.
        for (auto& w : f.items) {
            if (w.issue_id != issue_id) continue;
            w.checked = true;
            if (w.id == id) w.change.reset();
        }
    }));
}

FsStatus outbox_take_over(const std::filesystem::path& old_folder,
                          const std::filesystem::path& folder) {
    const auto old_path = store::record_path(old_folder, k_store);
    QO_TRY_ASSIGN(auto old_bytes, store::read_record_bytes<OutboxFile>(old_path));
    if (!old_bytes) return {};
    // An old file that does not read stays where it is: none of its entries is dropped.
    QO_TRY_ASSIGN(OutboxFile old, store::parse_record<OutboxFile>(*old_bytes));
    // Locked after the old file has parsed, so an unreadable old file ends the call before the new
    // folder is touched.
    QO_TRY_ASSIGN(store::StoreLock lock, store::store_lock(folder, k_store));
    const auto path = store::record_path(folder, k_store);
    std::error_code ec;
    // An error from exists counts as having a file, so that the rename below can't replace one
    // that could not be looked at.
    const bool has_own = std::filesystem::exists(path, ec) || ec;
    if (!has_own && store::replace_rename(old_path, path).ok()) return {};
    // Beside an outbox of its own, or on another file system: the shared file is written with
    // the old entries after its own, numbered on from its ids, and only then is the old removed.
    OutboxFile file;
    if (has_own) {
        QO_TRY_ASSIGN(file, load_locked(path));
        for (auto& w : old.items) {
            // Renumbered because both files count on their own: with next at 7, old entries 1 and
            // 2 become 8 and 9.
            w.id = ++file.next;
            file.items.push_back(std::move(w));
        }
    } else {
        // With no file to join, the old entries keep their ids and next goes on from its old
        // value.
        file = std::move(old);
    }
    QO_TRY(commit(path, file));
    // remove gives false without an error when the file is already gone, and that counts as done.
    if (!std::filesystem::remove(old_path, ec) && ec) {
        return Err{store::fs_error_from_errno(ec.value(), old_path, "removing")};
    }
    return {};
}

Outbox::Outbox(std::filesystem::path folder) : m_folder(std::move(folder)) {}

FsResult<Waiting> Outbox::push(NewWaiting entry) {
    auto r = outbox_update_enqueue(m_folder, std::move(entry));
    // A file this program can't read but must not set aside: say so, the caller says the rest.
    if (!r.ok() && r.error().kind == store::FsErrorKind::InvalidData) {
        detail::log_target("qo_core::outbox")
            ->error("reading the outbox failed: {}", r.error().text);
    }
    return r;
}

std::vector<Waiting> Outbox::items() {
    auto r = outbox_read(m_folder);
    if (!r.ok()) {
        detail::log_target("qo_core::outbox")
            ->error("reading the outbox failed: {}", r.error().text);
        // To the caller a failed read looks like an empty outbox; the log tells them apart.
        return {};
    }
    return std::move(r).value().items;
}

FsStatus Outbox::release(std::uint64_t id) {
    return outbox_update_send_now(m_folder, id);
}

FsStatus Outbox::discard(std::uint64_t id) {
    return outbox_update_discard(m_folder, id);
}

void Outbox::set_held(const Waiting& entry, const Held& held) {
    // The caller gets no status from this method, so the log is where a failed write shows.
    if (auto r = outbox_update_after_send(m_folder, entry.id, held); !r.ok()) {
        detail::log_target("qo_core::outbox")
            ->error("saving the outbox after #{} failed: {}", entry.id, r.error().text);
    }
}

void Outbox::remove_item(const Waiting& entry) {
    if (auto r = outbox_update_remove_item(m_folder, entry.id); !r.ok()) {
        detail::log_target("qo_core::outbox")
            ->error("saving the outbox after #{} failed: {}", entry.id, r.error().text);
    }
}

void Outbox::change_sent(const Waiting& entry) {
    if (auto r = outbox_update_change_sent(m_folder, entry.id, entry.issue_id); !r.ok()) {
        detail::log_target("qo_core::outbox")
            ->error("saving the outbox after #{} failed: {}", entry.id, r.error().text);
    }
}

FsStatus Outbox::wipe() {
    std::error_code ec;
    // A missing outbox file is no failure, and the set-aside files are removed either way.
    if (std::filesystem::exists(store::record_path(m_folder, k_store), ec)) {
        QO_TRY(store::store_remove(m_folder, k_store));
    }
    return store::remove_set_aside(m_folder, k_store);
}

bool Outbox::was_sent(const Waiting& entry) const {
    std::lock_guard lock(m_sent_mutex);
    // The id is paired with the queueing time because numbering starts over once wipe has removed
    // the file, so an id alone could match an older entry.
    return m_sent.count({entry.id, entry.queued_at}) != 0;
}

void Outbox::mark_sent(const Waiting& entry) {
    std::lock_guard lock(m_sent_mutex);
    m_sent.emplace(entry.id, entry.queued_at);
}

bool Outbox::was_logged(const Waiting& entry) const {
    // One mutex guards both m_sent and m_logged. The marks live in this object and are not written
    // to the outbox file.
    std::lock_guard lock(m_sent_mutex);
    return m_logged.count({entry.id, entry.queued_at}) != 0;
}

void Outbox::mark_logged(const Waiting& entry) {
    std::lock_guard lock(m_sent_mutex);
    m_logged.emplace(entry.id, entry.queued_at);
}

}  // namespace qo_core::outbox
