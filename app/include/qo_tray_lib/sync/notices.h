// SPDX-License-Identifier: MIT
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/time_values.h"
#include "qo_core/plan/habit_record.h"
#include "qo_platform/status.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::notices {

/// Where a click on a notice leads: a ticket's detail, the key's settings, or the list.
struct NoticeTarget {
    enum class Kind { list, ticket, key } kind = Kind::list;
    std::uint64_t id = 0;  ///< `ticket` only
    bool operator==(const NoticeTarget&) const = default;

    static NoticeTarget ticket(std::uint64_t id) { return {Kind::ticket, id}; }
    static NoticeTarget key() { return {Kind::key, 0}; }
};

/// The payload of "notice-clicked": {"kind":"ticket","id":…}, {"kind":"key"} or
/// {"kind":"list"}.
std::string notice_clicked_payload(const NoticeTarget& target);

/// A desktop notification to show.
struct Notice {
    std::string title;
    std::string body;
    NoticeTarget target;
    bool operator==(const Notice&) const = default;
};

/// Shows a notification through the application's notification service; a click on it emits
/// "notice-clicked" with the target and shows the popover. The caller decides whether a
/// failure matters.
qo_platform::Status show_notification(app::App& app, const std::string& title,
                                      const std::string& body, NoticeTarget target = {});

/// The notice that the server rejected the API key, naming the server by its kind.
Notice key_rejected_notice(bool polish);

/// Digests a day may bring without a learned notice limit.
inline constexpr std::uint64_t default_daily_limit = 6;

/// What one run of the digest goes by.
struct DigestContext {
    std::uint64_t limit = default_daily_limit;  ///< digests allowed per day
    qo_core::records::LocalDateTime now{};
    qo_core::records::Date today{};
    bool away = false;
    bool acted = false;  ///< the user was active since the oldest held item began to wait
    bool stale = false;  ///< this cycle follows failures or a long gap
    bool polish = false;
};

/// The notices that announce the items: one per item, or one summary of at most three lines
/// and a count of the rest (from four items, or from two with `summary`).
std::vector<Notice> notice_count_text(const std::vector<needs_you::DigestItem>& items, bool summary,
                                      bool polish);

/// One run of the digest over the new items of a cycle: urgent kinds (assigned, mentioned) go
/// out at once; the others wait in the record until the user acts or the oldest has waited
/// half an hour, and then go out together, at most `limit` times a day. `tray` tells which
/// tickets still count. The caller holds the notices lock.
std::vector<Notice> notice_digest(app::DigestRecord& record,
                                  const std::vector<needs_you::DigestItem>& items,
                                  const DigestContext& ctx, const state::StoreData& tray);

/// The digest of a refresh cycle's write-back: presence, the learned limit, the habits since
/// the items began to wait, then the notices shown. Called with the tray-state lock held; takes
/// the presence and notices locks itself, one after the other.
void digest_notices(app::App& app, const std::vector<needs_you::DigestItem>& items, bool stale,
                    const state::StoreData& live);

/// Whether a habit of kind skipped, picked or acted was recorded at or after `since`, both
/// taken as local date and time in `zone`.
bool acted_since(const std::vector<qo_core::records::HabitEntry>& habits,
                 const std::optional<qo_core::records::LocalDateTime>& since,
                 const date::time_zone* zone);

}  // namespace qo_tray_lib::notices
