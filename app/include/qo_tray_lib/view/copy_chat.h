// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_tray_lib/state/lookups.h"

namespace qo_tray_lib::copy_chat {

/// The Markdown summary of a ticket for a chat: title, link, facts, description and the last
/// ten history entries, in English or Polish. `offset_seconds` moves the entries' times to the
/// local wall clock; `hide_names` leaves people's names out.
std::string copy_for_chat_text(const qo_core::records::Issue& issue, const state::Lookups& lookups,
                               std::string_view base_url, std::int64_t offset_seconds,
                               bool hide_names, bool polish);

/// The change lines of one journal's details, paired one to one with `lines`; with names
/// hidden an assignee change reads "Assignee changed".
std::vector<std::string> history_line_text(const std::vector<qo_core::records::Detail>& details,
                                           const std::vector<std::string>& lines, bool hide_names,
                                           bool polish);

}  // namespace qo_tray_lib::copy_chat
