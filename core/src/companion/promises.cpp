// SPDX-License-Identifier: MIT
#include "qo_core/companion/promises.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "qo_core/base/time_text.h"
#include "qo_core/plan/learn_model.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::promises {

namespace {

using date::sys_days;

// Finds a promised date such as "tomorrow" or "do piątku" in a user's latest journal on an issue.
// find_promise picks the journal, turns its notes into lowercase plain text and takes the local
// day it was written as the base. earliest_promise_match tries the phrases on that text, and
// promise_due_date turns each hit into a date. Working days are counted by the callback the caller
// supplies. The matches point into the phrase table, which promise_phrases builds once and keeps.
std::vector<PromisePhrase> make_phrases() {
    std::vector<PromisePhrase> out = {
        {"jutro", PhraseRule::WorkingDaysAhead, 1},
        {"do jutra", PhraseRule::WorkingDaysAhead, 1},
        {"tomorrow", PhraseRule::WorkingDaysAhead, 1},
        {"pojutrze", PhraseRule::WorkingDaysAhead, 2},
        {"w przyszłym tygodniu", PhraseRule::NextWeek, 0},
        {"w następnym tygodniu", PhraseRule::NextWeek, 0},
        {"po weekendzie", PhraseRule::NextWeek, 0},
        {"next week", PhraseRule::NextWeek, 0},
    };
    static constexpr std::string_view weekdays[5][6] = {
        {"w poniedziałek", "do poniedziałku", "na poniedziałek", "on monday", "by monday",
         "monday"},
        {"we wtorek", "do wtorku", "na wtorek", "on tuesday", "by tuesday", "tuesday"},
        {"w środę", "do środy", "na środę", "on wednesday", "by wednesday", "wednesday"},
        {"w czwartek", "do czwartku", "na czwartek", "on thursday", "by thursday", "thursday"},
        {"w piątek", "do piątku", "na piątek", "on friday", "by friday", "friday"},
    };
    // The row number becomes the phrase's value, with Monday as 0, the same count that
    // weekday_index uses.
    for (unsigned d = 0; d < 5; ++d) {
        for (auto phrase : weekdays[d]) out.push_back({phrase, PhraseRule::Weekday, d});
    }
    return out;
}

// Monday 0 … Sunday 6.
unsigned weekday_index(date::year_month_day d) {
    return date::weekday{sys_days{d}}.iso_encoding() - 1;
}

bool letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto mask = U_GET_GC_MASK(c);
    return (mask & U_GC_N_MASK) != 0;
}

// The code point that ends right before `at`, or the one that starts at `at`.
UChar32 before(std::string_view s, std::size_t at) {
    std::size_t start = at;
    // Steps back at least one byte, then over UTF-8 continuation bytes (10xxxxxx) to the start of
    // the character. `at` must be greater than 0, which the caller checks first.
    do {
        --start;
    } while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data() + start, at - start));
    return u.char32At(0);
}

UChar32 after(std::string_view s, std::size_t at) {
    // Takes the lead byte and its continuation bytes. `at` must lie inside the text.
    std::size_t end = at + 1;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data() + at, end - at));
    return u.char32At(0);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` cannot
    // loop forever. `from` must not be empty.
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless letter and "FRIDAY" would not match.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

const std::vector<PromisePhrase>& promise_phrases() {
    static const std::vector<PromisePhrase> phrases = make_phrases();
    return phrases;
}

date::year_month_day promise_due_date(date::year_month_day day, const PromisePhrase& phrase,
                                      const NextWorkingDay& next_working_day) {
    switch (phrase.rule) {
        case PhraseRule::WorkingDaysAhead:
            // Each step starts from the previous result, so "pojutrze" written on a Friday gives
            // Tuesday if Monday and Tuesday are the next working days.
            for (unsigned i = 0; i < phrase.value; ++i) day = next_working_day(day);
            return day;
        case PhraseRule::Weekday: {
            // On a Wednesday (2), "friday" (4) gives (4 + 7 - 2) % 7 = 2 days and "monday" gives
            // 5.
            unsigned k = (phrase.value + 7 - weekday_index(day)) % 7;
            // A weekday named on that same day means the one a week later, not today.
            if (k == 0) k = 7;
            return date::year_month_day{sys_days{day} + date::days{k}};
        }
        case PhraseRule::NextWeek:
            // This is the Monday after the base day: 5 days from a Wednesday, 7 from a Monday, 1
            // from a Sunday.
            return date::year_month_day{sys_days{day} + date::days{7 - weekday_index(day)}};
    }
    return day;
}

// The phrase must not touch a letter or digit on either side, so "monday" is not found in
// "mondays". A failed place does not end the search; later occurrences are tried too.
bool phrase_at_word_boundary(std::string_view text, std::string_view phrase) {
    if (phrase.empty()) return false;
    for (std::size_t at = text.find(phrase); at != std::string_view::npos;
         at = text.find(phrase, at + phrase.size())) {
        const std::size_t end = at + phrase.size();
        const bool open = at == 0 || !letter_or_digit(before(text, at));
        const bool close = end >= text.size() || !letter_or_digit(after(text, end));
        if (open && close) return true;
    }
    return false;
}

PromiseMatch earliest_promise_match(std::span<const PromisePhrase> rest, std::string_view text,
                                    date::year_month_day base, PromiseMatch best,
                                    const NextWorkingDay& next_working_day) {
    for (const auto& p : rest) {
        if (!phrase_at_word_boundary(text, p.phrase)) continue;
        const auto on = promise_due_date(base, p, next_working_day);
        // The earliest date wins. On the same date the longer phrase wins, so "on monday" is
        // reported rather than "monday"; with equal length the first one found stays.
        if (best.phrase == nullptr || sys_days{on} < sys_days{best.on} ||
            (on == best.on && p.phrase.size() > best.phrase->phrase.size())) {
            best = PromiseMatch{on, &p};
        }
    }
    return best;
}

std::optional<records::PromiseHit> find_promise(const records::Issue& issue, std::uint64_t user_id,
                                                const date::time_zone* zone,
                                                const NextWorkingDay& next_working_day) {
    const records::Journal* latest = nullptr;
    for (const auto& j : issue.journals) {
        // The highest journal id counts as the latest, whatever the order of the list.
        if (j.user.id == user_id && (latest == nullptr || j.id >= latest->id)) latest = &j;
    }
    // If the latest journal has no notes, the search ends here; older journals are not consulted.
    if (latest == nullptr || !latest->notes) return std::nullopt;
    std::string text = sanitize::html_to_text(*latest->notes);
    // Non-breaking spaces, as entity or character, become plain ones. Otherwise "next&nbsp;week"
    // would not match the phrase "next week".
    text = replace_all(std::move(text), "&nbsp;", " ");
    text = replace_all(std::move(text), "\u00A0", " ");
    text = lower(text);
    auto written = time_text::parse_rfc3339(latest->created_on.str());
    if (!written) return std::nullopt;
    // Relative words count from the day the journal was written, in the given time zone, not from
    // the present day.
    const auto base = learn::local_day(written->utc, zone);
    const auto& phrases = promise_phrases();
    const auto match =
        earliest_promise_match(phrases, text, base, PromiseMatch{}, next_working_day);
    if (match.phrase == nullptr) return std::nullopt;
    return records::PromiseHit{match.on, std::string(match.phrase->phrase),
                               latest->created_on.str()};
}

}  // namespace qo_core::promises
