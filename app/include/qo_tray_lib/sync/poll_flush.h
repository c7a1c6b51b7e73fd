// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qo_core/editing/outbox.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_tray_lib::poll {

/// What a flush needs besides the client; the application wires these to its state.
struct FlushEnv {
    qo_core::outbox::Outbox& outbox;
    /// The page's "outbox-changed" event, with null as payload.
    std::function<void()> emit_outbox_changed = [] {};
    /// The poll loop's wake-up, so that the next cycle shows the tickets as the server has them.
    std::function<void()> wake_poll = [] {};
    std::function<bool()> polish = [] { return false; };
    /// False while an earlier wipe of the outbox failed and trying it again fails: nothing
    /// queued under the previous account may go out.
    std::function<bool()> outbox_cleared = [] { return true; };
    /// The zone whose local date of an entry's queuing becomes the day its time is logged on.
    const date::time_zone* zone = nullptr;
};

/// What a flush did.
struct FlushResult {
    std::vector<std::uint64_t> sent;  ///< tickets with an entry sent, in order, each once
    bool changed = false;             ///< the outbox was written
};

/// The held text of an entry whose time has no activity to be logged against.
std::string no_time_activity_text(bool polish);

/// Sends the queued writes in order; an entry that can't be sent safely is held (changed,
/// unsure, or refused with the server's message) and keeps the later entries of its ticket
/// waiting. A change or a time entry the server took in this run is never sent again, even
/// when the outbox could not be rewritten after the send. Never fails; a second flush while
/// one runs does nothing.
FlushResult flush_outbox(FlushEnv& env, const qo_core::qo_client::Client& client);

}  // namespace qo_tray_lib::poll
