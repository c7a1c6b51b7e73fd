// SPDX-License-Identifier: MIT
// Editing: may use base, json, records, store, redmine.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qo_core/editing/waiting.h"
#include "qo_core/store/store.h"

namespace qo_core::outbox {

inline constexpr std::string_view k_store = "outbox";

using records::Held;
using records::OutboxFile;
using records::Waiting;
using store::FsResult;
using store::FsStatus;

/// A write to queue: everything of a `Waiting` but what the store sets (id, checked, held).
struct NewWaiting {
    std::uint64_t issue_id = 0;
    std::string subject;
    std::optional<records::IssueChange> change;
    std::string text;
    std::optional<double> hours;
    std::optional<std::uint64_t> activity;
    std::optional<std::string> seen;
    records::Instant queued_at{};
};

/// The strict read: a missing file is an empty outbox.
FsResult<OutboxFile> outbox_read(const std::filesystem::path& folder);

// The store updates. Each runs under the store's lock and writes only when the outbox changed.
// A file that is not JSON at all is set aside as "outbox.json.bad" and the update goes on from
// an empty outbox; a file that is JSON but no outbox (a newer form written by another program)
// fails the update and stays where it is, so its entries are never dropped unseen.

/// Appends the entry with the next id; always writes.
FsResult<Waiting> outbox_update_enqueue(const std::filesystem::path& folder, NewWaiting entry);
/// The first entry with `id` gets `held`.
FsStatus outbox_update_after_send(const std::filesystem::path& folder, std::uint64_t id,
                                  const Held& held);
/// Removes every entry with `id`.
FsStatus outbox_update_discard(const std::filesystem::path& folder, std::uint64_t id);
/// The first entry with `id` is released: not held, checked.
FsStatus outbox_update_send_now(const std::filesystem::path& folder, std::uint64_t id);
/// Removes every entry with `id`.
FsStatus outbox_update_remove_item(const std::filesystem::path& folder, std::uint64_t id);
/// Every entry of `issue_id` is checked; the entry `id` loses its change.
FsStatus outbox_update_change_sent(const std::filesystem::path& folder, std::uint64_t id,
                                   std::uint64_t issue_id);

/// Takes over the outbox an earlier run kept in `old_folder`: moved into `folder` when that
/// has none; otherwise its entries are added there with new ids, and the old file is removed
/// once the new one is written. Without an old file nothing happens; an old file that does
/// not read fails and stays.
FsStatus outbox_take_over(const std::filesystem::path& old_folder,
                          const std::filesystem::path& folder);

/// The application's handle on the outbox, with the flush's memory of accepted changes.
/// Logs under "qo_core::outbox".
class Outbox {
public:
    explicit Outbox(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    FsResult<Waiting> push(NewWaiting entry);
    /// The entries in file order; a failed read is logged and gives none.
    std::vector<Waiting> items();
    FsStatus release(std::uint64_t id);
    FsStatus discard(std::uint64_t id);
    /// These three take the flush's copy of the entry and log a failure.
    void set_held(const Waiting& entry, const Held& held);
    void remove_item(const Waiting& entry);
    void change_sent(const Waiting& entry);
    /// Deletes "outbox.json" (under its lock, only when it exists) and "outbox.json.bad".
    FsStatus wipe();

    /// Whether the server accepted this entry's change during this run.
    bool was_sent(const Waiting& entry) const;
    void mark_sent(const Waiting& entry);
    /// Whether this entry's time was logged during this run.
    bool was_logged(const Waiting& entry) const;
    void mark_logged(const Waiting& entry);
    /// True when this call started the flush; false when one was already running.
    bool begin_flush() { return !m_busy.exchange(true); }
    void end_flush() { m_busy.store(false); }

private:
    std::filesystem::path m_folder;
    mutable std::mutex m_sent_mutex;
    std::set<std::pair<std::uint64_t, records::Instant>> m_sent;
    std::set<std::pair<std::uint64_t, records::Instant>> m_logged;
    std::atomic<bool> m_busy{false};
};

}  // namespace qo_core::outbox
