// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "qo_core/records/issue.h"

namespace qo_tray_lib::state {

/// One mirrored ticket with what the user has seen and noted of it.
struct IssueRecord {
    qo_core::records::Issue issue;
    std::uint64_t last_seen_journal_id = 0;
    std::uint64_t accepted_journal_id = 0;  ///< 0 when none

    bool operator==(const IssueRecord&) const = default;
};

}  // namespace qo_tray_lib::state
