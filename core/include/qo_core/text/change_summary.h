// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qo_core/base/compact_text.h"
#include "qo_core/json/json.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"
#include "qo_core/text/journal_text.h"

namespace qo_core::change_summary {

using journal_text::Language;
using journal_text::TextLookups;

/// One line of a ticket card's change list.
struct UnreadLine {
    std::string text;
    std::string actor;
    StampText at;
    std::optional<std::string> field;
    std::optional<std::string> from;
    std::optional<std::string> to;

    bool operator==(const UnreadLine&) const = default;
};

/// What other people changed on a ticket since the user last looked.
struct Unread {
    std::vector<UnreadLine> lines;
    std::string summary;
    std::string actor;
    StampText at;
    bool high = false;
    std::optional<std::string> tip;

    bool operator==(const Unread&) const = default;
};

/// The journals after `last_seen` that somebody other than the user wrote, in stored order.
std::vector<const records::Journal*> collect_unseen_journals_of_others(
    const std::vector<records::Journal>& journals, std::uint64_t last_seen, const records::Me& me);

/// Whether a journal's notes hold visible text.
using HasText = std::function<bool(const records::Journal&)>;

/// None when nobody else changed or commented anything unseen. `has_text` tells comments
/// apart; a caller that keeps the readings of the notes passes its own.
std::optional<Unread> change_summary(const records::Issue& issue, const records::Me& me,
                                     std::uint64_t last_seen_journal_id, const TextLookups& lookups,
                                     Language lang,
                                     const HasText& has_text = journal_text::journal_has_text);

/// The short and the long text of a raised priority.
std::pair<std::string, std::string> priority_raise_texts(const std::optional<std::string>& old_id,
                                                         const std::optional<std::string>& new_id,
                                                         const TextLookups& lookups, Language lang);
/// English "5 Mar", Polish "5.3".
std::string due_date_label(std::string_view date, Language lang);

/// The card's "unread" member: {"lines", "summary", "actor", "at", "high", "tip"}.
void write_unread(json::Writer& w, const Unread& unread);

}  // namespace qo_core::change_summary
