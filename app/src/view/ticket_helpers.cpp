// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/ticket_helpers.h"

#include "qo_core/calendar/calendar.h"
#include "qo_tray_lib/view/needs_you.h"

namespace qo_tray_lib::ticket_helpers {

namespace records = qo_core::records;

namespace {

// Finds tickets where the user had the last word and still waits for an answer, and picks the
// sprint that ends first. waiting_row drives the wait: it needs a known user and an open status,
// asks last_own_word_at for the moment, and turns that into working days between local dates. An
// empty result means there is nothing to show.
std::chrono::system_clock::time_point as_system(const OffsetTime& t) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(t.utc);
}

}  // namespace

std::optional<OffsetTime> last_own_word_at(const state::IssueRecord& record, std::uint64_t user,
                                           const state::StoreData& data,
                                           const state::TicketTexts* texts) {
    const records::Issue& t = record.issue;
    const records::Journal* chosen = nullptr;
    std::shared_ptr<const state::TicketTexts> own;
    for (const auto& j : t.journals) {
        if (j.user.id != user) continue;
        // Without texts from the caller they are built at the user's first journal and used for
        // the rest of the loop; `own` keeps them alive behind the raw pointer.
        if (!texts) texts = (own = needs_you::ticket_texts(data, t)).get();
        if (!texts->has_text(t, j)) continue;
        if (!chosen || j.id >= chosen->id) chosen = &j;
    }
    // With no written journal of the user, the ticket itself counts as their word if they are its
    // author.
    if (!chosen && t.author.id != user) return std::nullopt;
    // The check goes by id, and text does not matter here: with the user's word at journal 9,
    // somebody else's 7 keeps the wait and 10 ends it.
    for (const auto& j : t.journals) {
        if (j.user.id == user) continue;
        // In the author case every journal of somebody else came after the user's word.
        if (!chosen || j.id > chosen->id) return std::nullopt;
    }
    return qo_core::time_text::parse_rfc3339((chosen ? chosen->created_on : t.created_on).str());
}

std::optional<ReplyWait> waiting_row(const state::IssueRecord& record, const state::StoreData& data,
                                     std::chrono::system_clock::time_point now,
                                     const date::time_zone* zone, std::uint32_t threshold,
                                     const state::TicketTexts* texts) {
    if (!data.me) return std::nullopt;
    const auto& closed = data.lookups.closed_status_ids;
    // While the closed statuses are unknown, an open ticket cannot be told from a closed one, so
    // there is no row.
    if (!closed || closed->contains(record.issue.status.id)) return std::nullopt;
    auto since = last_own_word_at(record, data.me->id, data, texts);
    if (!since) return std::nullopt;
    const Date from = qo_core::calendar::local_date(as_system(*since), zone);
    const Date today = qo_core::calendar::local_date(now, zone);
    const auto count = qo_core::calendar::count_working_days(from, today);
    // A negative count would wrap to a huge unsigned number and pass the threshold, so it is held
    // at 0.
    const auto days = static_cast<std::uint32_t>(count > 0 ? count : 0);
    if (days < threshold) return std::nullopt;
    return ReplyWait{record.issue.id,
                     qo_core::time_text::format_utc_seconds(
                         std::chrono::floor<std::chrono::seconds>(since->utc)),
                     days};
}

std::optional<EndingSprint> min_by_two_keys(std::vector<EndingSprint> groups) {
    if (groups.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < groups.size(); ++i) {
        const auto& g = groups[i];
        const auto& b = groups[best];
        const auto gd = date::sys_days{g.ends};
        const auto bd = date::sys_days{b.ends};
        // Equal end dates go to the smaller id, so the choice does not depend on the order of the
        // groups.
        if (gd < bd || (gd == bd && g.id < b.id)) best = i;
    }
    return std::move(groups[best]);
}

}  // namespace qo_tray_lib::ticket_helpers
