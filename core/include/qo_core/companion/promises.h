// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "qo_core/plan/plan_record.h"
#include "qo_core/records/issue.h"

namespace qo_core::promises {

/// The day a phrase points to, counted from the comment's day.
enum class PhraseRule {
    WorkingDaysAhead,  ///< the n-th working day after
    Weekday,           ///< the next such weekday after (0 Monday … 4 Friday)
    NextWeek,          ///< the Monday after
};

struct PromisePhrase {
    std::string_view phrase;  ///< lower case, as matched
    PhraseRule rule = PhraseRule::NextWeek;
    unsigned value = 0;
};

/// The phrases in search order: the fixed rows, then six phrases for each weekday.
const std::vector<PromisePhrase>& promise_phrases();

/// The first working day after a day.
using NextWorkingDay = std::function<date::year_month_day(date::year_month_day)>;

date::year_month_day promise_due_date(date::year_month_day day, const PromisePhrase& phrase,
                                      const NextWorkingDay& next_working_day);
/// True when the phrase occurs with no letter or digit of any script right before or after it.
bool phrase_at_word_boundary(std::string_view text, std::string_view phrase);

struct PromiseMatch {
    date::year_month_day on{};
    const PromisePhrase* phrase = nullptr;
};
/// Walks `rest` and keeps the match with the earliest day; on the same day the longer phrase.
PromiseMatch earliest_promise_match(std::span<const PromisePhrase> rest, std::string_view text,
                                    date::year_month_day base, PromiseMatch best,
                                    const NextWorkingDay& next_working_day);

/// The due date the user promised in their latest own comment on the ticket, if any.
std::optional<records::PromiseHit> find_promise(const records::Issue& issue, std::uint64_t user_id,
                                                const date::time_zone* zone,
                                                const NextWorkingDay& next_working_day);

}  // namespace qo_core::promises
