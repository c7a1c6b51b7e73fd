// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qo_core/records/issue.h"
#include "qo_tray_lib/state/issue_record.h"

namespace qo_tray_lib::state {

/// What the list reads from a journal's notes.
struct NotesReading {
    /// Text is left once the sanitiser's stock configuration has cleaned them and they are trimmed.
    bool has_text = false;
    bool visible = false;  ///< some text is left once every element is stripped
    /// The cleaned text in lower case, where mentions are looked for; kept only when it holds
    /// an "@", as every mention does.
    std::string lowered;
};

/// The notes of a journal read afresh.
NotesReading read_notes(const qo_core::records::Journal& journal);

/// The readings of one ticket's journals, in the order of its journals.
class TicketTexts {
public:
    /// The journal's cleaned notes hold text. A journal that is not one of the ticket's the
    /// readings were made for is read afresh, as by the other questions.
    bool has_text(const qo_core::records::Issue& issue,
                  const qo_core::records::Journal& journal) const;
    /// Text is left in the journal's notes once every element is stripped.
    bool visible(const qo_core::records::Issue& issue,
                 const qo_core::records::Journal& journal) const;
    /// The journal's cleaned notes mention the login, given in lower case and not empty. Kept
    /// for the login the readings were made for; any other is looked for afresh.
    bool mentions(const qo_core::records::Issue& issue, const qo_core::records::Journal& journal,
                  std::string_view lowered_login) const;

private:
    friend class JournalTexts;
    /// What tells notes from other notes without a copy of them: presence, length and a 64-bit
    /// hash of the bytes.
    struct NotesPrint {
        std::uint64_t hash = 0;
        std::uint32_t size = 0;
        bool present = false;
        bool operator==(const NotesPrint&) const = default;
    };
    static NotesPrint notes_print(const std::optional<std::string>& notes);
    /// One journal's reading, flat so that a ticket's readings stay small: there is one for
    /// every mirrored journal.
    struct Kept {
        std::uint64_t journal_id = 0;
        std::uint64_t hash = 0;  ///< of the notes as they were read
        std::uint32_t size = 0;
        bool present = false;
        bool has_text = false;
        bool visible = false;
        bool mentions = false;  ///< of the login the readings were made for
        NotesPrint print() const { return {hash, size, present}; }
    };
    /// The kept reading of the journal when its notes still match the print; a mismatch marks
    /// the readings stale.
    const Kept* find(const qo_core::records::Issue& issue,
                     const qo_core::records::Journal& journal) const;
    /// The ticket still has these journals, by id, notes present and notes length, and no
    /// question found notes changed. The notes themselves are checked question by question.
    bool same_journals(const qo_core::records::Issue& issue) const;
    std::vector<Kept> m_journals;
    /// The login in lower case whose mentions are kept; empty keeps none.
    std::shared_ptr<const std::string> m_login;
    mutable std::atomic<bool> m_stale{false};
};

/// The readings of the mirrored tickets' journal notes by ticket, each kept with a print of the
/// notes it was read from, so an edited or added comment is read again. Cleaning parses the HTML,
/// and every snapshot asks about the same comments. Safe between threads.
class JournalTexts {
public:
    /// The readings of the ticket's journals as they stand now, with the mentions of `login`.
    std::shared_ptr<const TicketTexts> readings(const qo_core::records::Issue& issue,
                                                std::string_view login = {});
    /// Forgets the tickets that are no longer mirrored.
    void keep_only(const std::map<std::uint64_t, IssueRecord>& issues);

private:
    std::mutex m_mutex;
    std::string m_login;
    std::shared_ptr<const std::string> m_lowered_login = std::make_shared<const std::string>();
    std::unordered_map<std::uint64_t, std::shared_ptr<const TicketTexts>> m_tickets;
};

}  // namespace qo_tray_lib::state
