// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/journal_texts.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "qo_core/base/unicode.h"
#include "qo_core/text/mention.h"
#include "qo_core/text/sanitize.h"

namespace qo_tray_lib::state {

namespace records = qo_core::records;

namespace {

constexpr std::uint64_t mix_factor = 0xff51afd7ed558ccdull;

// Each step is a bijection of the state for a given word, so notes that differ in a single
// word always differ in their hash.
std::uint64_t step(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * mix_factor;
    return h ^ (h >> 32);
}

std::uint64_t word_at(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    return w;
}

// Two lanes take the words in turn, so that one lane's multiply does not wait on the other's;
// each lane alone still tells apart texts that differ in one of its words, and so does their
// join.
std::uint64_t bytes_hash(std::string_view s) {
    std::uint64_t a = 0x9e3779b97f4a7c15ull ^ s.size();
    std::uint64_t b = 0xc2b2ae3d27d4eb4full;
    const char* p = s.data();
    std::size_t left = s.size();
    for (; left >= 16; p += 16, left -= 16) {
        a = step(a, word_at(p, 8));
        b = step(b, word_at(p + 8, 8));
    }
    if (left >= 8) {
        a = step(a, word_at(p, 8));
        p += 8;
        left -= 8;
    }
    if (left > 0) b = step(b, word_at(p, left));
    return step(step(a, b), 0);
}

}  // namespace

TicketTexts::NotesPrint TicketTexts::notes_print(const std::optional<std::string>& notes) {
    if (!notes) return {};
    // The hash covers the whole length; a size past 32 bits only makes the readings stale.
    return {bytes_hash(*notes), static_cast<std::uint32_t>(notes->size()), true};
}

NotesReading read_notes(const records::Journal& j) {
    NotesReading r;
    if (!j.notes || j.notes->empty()) return r;
    // Cleaned as the mention search cleans them, and stripped of every element.
    const auto read = qo_core::sanitize::clean_stock_and_strip(*j.notes);
    const std::string_view text = qo_core::unicode::trim_white_space(read.cleaned);
    r.has_text = !text.empty();
    if (text.find('@') != std::string_view::npos) r.lowered = qo_core::unicode::to_lower(text);
    r.visible = !qo_core::unicode::trim_white_space(read.stripped).empty();
    return r;
}

const TicketTexts::Kept* TicketTexts::find(const records::Issue& issue,
                                           const records::Journal& j) const {
    const auto& all = issue.journals;
    const std::less<const records::Journal*> before;
    if (all.empty() || before(&j, all.data()) || !before(&j, all.data() + all.size()))
        return nullptr;
    const auto at = static_cast<std::size_t>(&j - all.data());
    if (at >= m_journals.size()) return nullptr;
    const Kept& k = m_journals[at];
    if (k.journal_id != j.id) return nullptr;
    if (k.print() != notes_print(j.notes)) {
        m_stale.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    return &k;
}

bool TicketTexts::mentions(const records::Issue& issue, const records::Journal& j,
                           std::string_view lowered_login) const {
    if (m_login && !m_login->empty() && *m_login == lowered_login)
        if (const Kept* k = find(issue, j)) return k->mentions;
    return qo_core::mention::mentions_lowered_login(read_notes(j).lowered, lowered_login);
}

bool TicketTexts::has_text(const records::Issue& issue, const records::Journal& j) const {
    const Kept* k = find(issue, j);
    return k ? k->has_text : read_notes(j).has_text;
}

bool TicketTexts::visible(const records::Issue& issue, const records::Journal& j) const {
    const Kept* k = find(issue, j);
    return k ? k->visible : read_notes(j).visible;
}

bool TicketTexts::same_journals(const records::Issue& issue) const {
    if (m_journals.size() != issue.journals.size() || m_stale.load(std::memory_order_relaxed))
        return false;
    for (std::size_t i = 0; i < m_journals.size(); ++i) {
        const auto& j = issue.journals[i];
        const Kept& kept = m_journals[i];
        if (kept.journal_id != j.id || kept.present != j.notes.has_value() ||
            (j.notes && kept.size != j.notes->size()))
            return false;
    }
    return true;
}

std::shared_ptr<const TicketTexts> JournalTexts::readings(const records::Issue& issue,
                                                          std::string_view login) {
    std::shared_ptr<const TicketTexts> kept;
    std::shared_ptr<const std::string> lowered_login;
    {
        std::lock_guard lock(m_mutex);
        if (login != m_login) {
            m_login = login;
            m_lowered_login =
                std::make_shared<const std::string>(qo_core::unicode::to_lower(login));
        }
        lowered_login = m_lowered_login;
        if (auto it = m_tickets.find(issue.id); it != m_tickets.end()) kept = it->second;
    }
    // Readings made for another login keep other mentions.
    if (kept && kept->m_login != lowered_login) kept.reset();
    if (kept && kept->same_journals(issue)) return kept;

    // Read outside the lock, reusing what still matches: a new journal costs one reading.
    std::unordered_map<std::uint64_t, std::size_t> earlier;  // journal id → its kept position
    if (kept)
        for (std::size_t at = 0; at < kept->m_journals.size(); ++at)
            earlier.emplace(kept->m_journals[at].journal_id, at);
    auto fresh = std::make_shared<TicketTexts>();
    fresh->m_login = lowered_login;
    fresh->m_journals.reserve(issue.journals.size());
    for (std::size_t at = 0; at < issue.journals.size(); ++at) {
        const auto& j = issue.journals[at];
        const auto print = TicketTexts::notes_print(j.notes);
        auto e = earlier.find(j.id);
        if (e != earlier.end() && kept->m_journals[e->second].print() == print) {
            fresh->m_journals.push_back(kept->m_journals[e->second]);
            continue;
        }
        const NotesReading r = read_notes(j);
        const bool mentions = !lowered_login->empty() &&
                              qo_core::mention::mentions_lowered_login(r.lowered, *lowered_login);
        fresh->m_journals.push_back(
            {j.id, print.hash, print.size, print.present, r.has_text, r.visible, mentions});
    }
    std::lock_guard lock(m_mutex);
    m_tickets.insert_or_assign(issue.id, fresh);
    return fresh;
}

void JournalTexts::keep_only(const std::map<std::uint64_t, IssueRecord>& issues) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_tickets, [&](const auto& entry) { return !issues.contains(entry.first); });
}

}  // namespace qo_tray_lib::state
