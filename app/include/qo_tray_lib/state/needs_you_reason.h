// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qo_tray_lib::needs_you {

/// Why a ticket is the user's move.
enum class Kind : std::uint8_t {
    Assigned,       // "assigned"
    Mentioned,      // "mentioned"
    Commented,      // "commented"
    Resolved,       // "resolved"
    NeedsReaction,  // "needsReaction"
    EnteredStatus,  // "enteredStatus"
};

std::string_view kind_name(Kind kind);

/// The reason a ticket needs the user: who caused it, when (the server's time text) and the
/// sentence the page shows.
struct NeedsYou {
    Kind kind = Kind::Assigned;
    std::string actor;
    std::uint64_t actor_id = 0;
    std::string at;
    std::string text;
    /// The journal that caused it; none for a reason from the ticket's creation.
    std::optional<std::uint64_t> journal_id;
    /// For `Resolved` and `EnteredStatus`: the status the journal set.
    std::optional<std::uint64_t> status_id;
    bool operator==(const NeedsYou&) const = default;
};

/// One ticket that newly needs the user after a poll, for the digest.
struct DigestItem {
    std::string subject;
    std::string actor;
    std::string status;
    std::uint64_t issue_id = 0;
    Kind kind = Kind::Assigned;
    bool operator==(const DigestItem&) const = default;
};

}  // namespace qo_tray_lib::needs_you
