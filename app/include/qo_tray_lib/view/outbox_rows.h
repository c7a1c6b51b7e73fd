// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "qo_core/editing/waiting.h"
#include "qo_core/records/issue_change.h"
#include "qo_tray_lib/state/lookups.h"

namespace qo_tray_lib::outbox_rows {

/// One line of an outbox row: what a queued change sets, in words.
struct ChangePart {
    std::string field;
    std::string value;

    bool operator==(const ChangePart&) const = default;
};

/// The parts of a change in a fixed order (status, assignee, priority, author, sprint,
/// storyPoints, parent, due, estimate), named from the lookups, else "#" and the id; a clear
/// is the empty text. Notes, uploads and the project give no part.
std::vector<ChangePart> change_parts(const qo_core::records::IssueChange& change,
                                     const state::Lookups& lookups);

/// A number as a whole integer when it is one (3), else in its shortest decimal form (2.5).
std::string number_text(double v);

/// The `outbox` reply: one row per entry, in file order.
std::string outbox_items_json(const std::vector<qo_core::records::Waiting>& entries,
                              const state::Lookups& lookups);

}  // namespace qo_tray_lib::outbox_rows
