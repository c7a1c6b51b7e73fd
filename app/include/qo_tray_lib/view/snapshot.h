// SPDX-License-Identifier: MIT
// The views: the snapshot and the ticket views the page shows, and why a ticket needs you.
// May use base, state and shell.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/text/change_summary.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/state/sync_state.h"
#include "qo_tray_lib/view/needs_you.h"
#include "qo_tray_lib/view/ticket_helpers.h"

namespace qo_tray_lib::app {
class App;
}

namespace qo_tray_lib::snapshot {

using state::SyncState;
using ticket_helpers::EndingSprint;
using ticket_helpers::ReplyWait;

/// The list section of a row, in list order.
enum class Bucket : std::uint8_t {
    Move,      // "move"
    Updated,   // "updated"
    Progress,  // "progress"
    Rest,      // "rest"
};

/// How long tickets usually stay in the row's status.
struct StayNote {
    enum class Kind : std::uint8_t {
        UpTo,    // "upTo"
        Longer,  // "longer"
    };
    Kind kind = Kind::Longer;
    std::string status;
    std::uint32_t median = 0;   ///< working days
    std::uint32_t slow = 0;     ///< working days
    std::uint64_t samples = 0;  ///< finished stays the figures rest on
    std::uint32_t now = 0;      ///< working days the ticket has been in the status
    bool operator==(const StayNote&) const = default;
};

/// One ticket row: of the list, of search results, of the up-for-grabs list and of the detail.
struct TicketItem {
    std::uint64_t id = 0;
    std::string subject;
    std::string project;
    std::string tracker;
    std::string status;
    std::string priority;
    std::optional<std::string> assignee;
    bool assignee_is_me = false;
    std::string author;
    std::optional<std::string> due_date;
    bool due_near = false;
    bool done_for_me = false;
    qo_core::StampText updated_on;
    std::optional<needs_you::NeedsYou> needs_you;
    bool stalled = false;
    std::optional<qo_core::change_summary::Unread> unread;
    Bucket bucket = Bucket::Rest;
    bool accepted = false;
    std::optional<StayNote> norm;
    std::optional<qo_core::records::Named> parent;
    std::optional<qo_core::records::Named> sprint;
    std::optional<double> story_points;
    std::optional<double> estimated_hours;
    bool operator==(const TicketItem&) const = default;
};

/// What the list screen shows.
struct Snapshot {
    SyncState state;
    std::optional<qo_core::records::Me> me;
    /// The rows, in the order of the mirror's tickets; `order` gives the list's order.
    std::vector<TicketItem> items;
    /// The positions in `items` in list order; with none, `items` stand in list order.
    std::vector<std::uint32_t> order;
    std::vector<qo_core::records::ShortDay> time;
    std::optional<EndingSprint> sprint;
    std::vector<std::string> off_days;
    std::vector<ReplyWait> waiting;
    std::optional<std::string> base_url;
    qo_core::server_kind::ServerKind server = qo_core::server_kind::ServerKind::Easy8;
    /// The rows written out as each was made, while it was at hand, one after the other, and
    /// where each row of the list, in list order, lies in that text. With none, the text of
    /// the snapshot writes its rows from `items`.
    struct RowSpan {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
    };
    std::string rows_text;
    std::vector<RowSpan> row_spans;
};

/// The current moment and the zone that gives its local date.
struct LocalNow {
    std::chrono::system_clock::time_point now;
    const date::time_zone* zone = nullptr;
};

/// The snapshot of the tray state in one pass. `base_url` is left none and `server` Easy8; the
/// caller fills both in. The working-day counts follow the installed calendar.
Snapshot build_snapshot(const state::StoreData& data, const SyncState& state, bool polish,
                        const LocalNow& now, std::uint32_t waiting_threshold);

/// The row of one mirrored ticket for the tray state's signed-in user.
TicketItem issue_card(const state::IssueRecord& record, const state::StoreData& data, bool polish,
                      const LocalNow& now);

/// `Longer` when the ticket has stayed longer than the slow figure; else `UpTo` when allowed;
/// else none.
std::optional<StayNote> stay_note(std::string_view status, std::uint64_t samples,
                                  std::uint32_t median, std::uint32_t slow, std::uint32_t now,
                                  bool allow_up_to);

/// A status counts as done: closed, or the resolved status in force.
bool is_done_status(const state::Lookups& lookups, std::uint64_t status_id);
/// The ticket is past its tracker's first status and neither closed nor resolved.
bool is_in_progress(const state::Lookups& lookups, const qo_core::records::Issue& issue);

/// Whether row a comes before row b in the list; used with a stable sort.
bool item_order(const TicketItem& a, const TicketItem& b);
/// The longest wait first, then the smaller ticket id.
bool waiting_order(const ReplyWait& a, const ReplyWait& b);

/// The rows of the snapshot in list order.
std::vector<const TicketItem*> list_rows(const Snapshot& snapshot);

/// The compact JSON text of the snapshot, the same for the reply and the event.
std::string snapshot_reply_json(const Snapshot& snapshot);
/// Appends one row as an object where the writer expects a value.
void write_ticket_item(qo_core::json::Writer& w, const TicketItem& item);
void write_sync_state(qo_core::json::Writer& w, const SyncState& state);

// ---- the application's snapshot ----------------------------------------------------------

/// The snapshot as the page receives it, for `get_snapshot`. Takes the tray-state lock itself.
std::string get_snapshot_json(app::App& app);

/// Builds the snapshot and emits it as the event `snapshot`, holding the tray-state lock from
/// before the build to after the emission. Takes the lock itself; never call it with it held.
/// Does nothing before the application state exists.
void emit_snapshot(app::App& app);

}  // namespace qo_tray_lib::snapshot
