// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"
#include "qo_core/text/mention.h"
#include "qo_core/text/ticket_lists.h"
#include "qo_tray_lib/state/needs_you_reason.h"
#include "qo_tray_lib/state/store_data.h"

namespace qo_tray_lib::needs_you {

/// What the decision reads besides the ticket.
struct Context {
    const qo_core::records::Me& me;
    const std::vector<state::RoleRule>& roles;
    const state::StoreData& data;
    /// Known logins by user id, for telling whom a comment mentions.
    const qo_core::mention::PersonMap& logins;
};

using qo_core::ticket_lists::last_journal_id;

/// The readings of the ticket's journal notes, kept in the tray state's journal texts: cleaned
/// of markup by the sanitiser's stock configuration and trimmed, as the mention and comment
/// tests read them.
std::shared_ptr<const state::TicketTexts> ticket_texts(const state::StoreData& data,
                                                       const qo_core::records::Issue& issue);
/// Makes the readings of every mirrored ticket's notes for the signed-in user, so that the
/// first list after reading the tray state finds them made.
void make_ticket_texts(const state::StoreData& data);

/// The latest reason that still holds for the ticket, or none. The text is in English. The
/// notes are read through `texts` when the caller has the ticket's readings at hand.
std::optional<NeedsYou> needs_you_reasons(const state::IssueRecord& record, const Context& ctx,
                                          const state::TicketTexts* texts = nullptr);

/// The sentence for a reason, in Polish when `polish` is set.
std::string needs_you_text(Kind kind, std::string_view actor, std::string_view status, bool polish);

/// The first detail of the journal with property "attr" and this name.
const qo_core::records::Detail* find_attr_detail(const qo_core::records::Journal& j,
                                                 std::string_view name);
/// The new value of that detail read as an id.
std::optional<std::uint64_t> attr_new_id(const qo_core::records::Journal& j, std::string_view name);
/// An id text: an optional "+", then only decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_id_text(std::optional<std::string_view> text);
/// Who the ticket was first assigned to.
std::optional<std::uint64_t> initial_assignee(const qo_core::records::Issue& issue);
/// A writer who belongs to no known project and has never been an assignee, on a project whose
/// members are known.
bool is_stranger(const state::Lookups& lookups, std::uint64_t user_id, std::uint64_t project_id);

/// The resolved status in force: the user's override, else the server's, else the learned one.
std::optional<std::uint64_t> resolved_status(const state::Lookups& lookups);

/// The ids of the mirrored tickets that need the user.
std::set<std::uint64_t> needs_you_ids(const state::StoreData& data,
                                      const qo_core::mention::PersonMap& logins);

/// What a poll's new mirror needs of the user, given what held before the poll.
struct NewNeeds {
    std::set<std::uint64_t> needs_you;
    std::vector<DigestItem> items;
};

/// The new `needs_you` set and the tickets that need the user since this poll and not before,
/// ordered by reason time, then priority (the later in `priority_order` first), then id.
NewNeeds collect_new_needs(const state::StoreData& data, const qo_core::mention::PersonMap& logins,
                           const std::set<std::uint64_t>& known_before, bool first_sync,
                           const std::set<std::uint64_t>& needs_before,
                           const std::optional<std::string>& last_sync_before);

}  // namespace qo_tray_lib::needs_you
