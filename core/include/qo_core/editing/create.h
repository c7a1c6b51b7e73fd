// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qo_core/json/time_values.h"
#include "qo_core/redmine/qo_client.h"

namespace qo_core::create {

/// How far before `since` a ticket may have been created and still count: the server's clock
/// and ours may differ.
inline constexpr std::chrono::seconds created_margin{120};

/// Whether the author created a ticket with this title (trimmed, exact) in this project since
/// `since` minus the margin, among their 25 newest tickets in any status; the newest wins.
qo_client::ClientResult<std::optional<std::uint64_t>> find_created_ticket(
    const qo_client::Client& client, std::string_view subject, std::uint64_t author,
    std::uint64_t project, records::Instant since);

}  // namespace qo_core::create
