// SPDX-License-Identifier: MIT
#include "qo_core/plan/habit_record.h"

#include <algorithm>
#include <cstring>

#include "detail/bytes.h"
#include "detail/entry_list.h"
#include "detail/time_forms.h"
#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_core::records {

namespace {

using detail::same_bytes;
using HabitChoice = json::Choice<HabitKind>;
// Reads and writes the habit file, sparing unchanged entries a full parse and a fresh formatting.
// Reading tries a strict matcher for the exact written form and notes where each matched entry
// stands in a kept copy of the text; other entries go through generic JSON values, and those that
// fail stay as unreadable values. Writing in the pretty layout copies the noted pieces and formats
// the rest. This relies on m_entries and m_texts having the same length and order, and on the
// matcher agreeing with write_stored_entry to the byte.
constexpr HabitChoice habit_kinds[] = {
    {"skipped", HabitKind::Skipped},
    {"picked", HabitKind::Picked},
    {"nudged", HabitKind::Nudged},
    {"snoozed", HabitKind::Snoozed},
    {"reminderDone", HabitKind::ReminderDone},
    {"reminderAt", HabitKind::ReminderAt},
    {"opened", HabitKind::Opened},
    {"hidden", HabitKind::Hidden},
    {"acted", HabitKind::Acted},
};

// The position of a key is the index that the switch in read_habit_entry receives, so the two must
// change together.
constexpr std::string_view entry_keys[] = {"kind", "issueId", "at", "extra"};
// What a pretty file holds between two entries.
constexpr std::string_view entry_gap = ",\n    ";

json::Status read_habit_entry(json::Reader& r, HabitEntry& e) {
    return json::read_struct(r, json::StructInfo{"Entry", entry_keys, 0b0111, 0, false},
                             [&](std::size_t i) -> json::Status {
                                 switch (i) {
                                     case 0:
                                         return json::read_choice(r, e.kind, habit_kinds);
                                     case 1:
                                         return json::read_u64(r, e.issue_id);
                                     case 2:
                                         return json::read_offset_time_lenient(r, e.at);
                                     default:
                                         return json::read_optional(r, e.extra, json::read_text);
                                 }
                             });
}

// The entry as the file holds it: the keys in byte order, "extra" only when present.
void write_stored_entry(json::Writer& w, const HabitEntry& e) {
    w.begin_object();
    w.key("at");
    w.string(time_text::format_rfc3339(e.at));
    if (e.extra) {
        w.key("extra");
        w.string(*e.extra);
    }
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("kind");
    w.string(habit_kind_text(e.kind));
    w.end_object();
}

// The number in the `N` decimal digits at `p`; -1 when one of them is no digit.
template <int N>
[[gnu::always_inline]] inline int decimal(const char* p) {
    int v = 0;
    bool digits = true;
    for (int i = 0; i < N; ++i) {
        // In unsigned arithmetic a character below '0' wraps to a huge number, so the one
        // comparison with 9 catches both sides.
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
        digits &= d <= 9;
        v = v * 10 + static_cast<int>(d);
    }
    return digits ? v : -1;
}

// A moment of `n` bytes at `p` written the way `format_rfc3339` writes it: whole seconds, an
// upper-case "T", and "Z" or a non-zero offset.
bool read_written_time(const char* p, std::size_t n, time_text::OffsetTime& out) {
    // The two lengths are those of 2024-05-01T09:30:00Z and 2024-05-01T09:30:00+02:00. Checking
    // them first keeps the fixed positions read below inside the text.
    if (n != 20 && n != 25) return false;
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':') return false;
    const int y = decimal<4>(p), mo = decimal<2>(p + 5), d = decimal<2>(p + 8);
    const int hh = decimal<2>(p + 11), mm = decimal<2>(p + 14), ss = decimal<2>(p + 17);
    // Second 60 is read as the next minute's first, so it is never written.
    if (y < 0 || mo < 0 || d < 0 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
        return false;
    const date::year_month_day day{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                   date::day{static_cast<unsigned>(d)}};
    // Catches what the digits alone allow, such as month 13 or 30 February.
    if (!day.ok()) return false;
    std::chrono::minutes offset{0};
    if (n == 20) {
        if (p[19] != 'Z') return false;
    } else {
        const int oh = decimal<2>(p + 20), om = decimal<2>(p + 23);
        // An offset of +00:00 is refused because the writer puts "Z" there; such an entry takes
        // the generic path.
        if ((p[19] != '+' && p[19] != '-') || p[22] != ':' || oh < 0 || oh > 23 || om < 0 ||
            om > 59 || oh + om == 0) {
            return false;
        }
        offset = std::chrono::minutes{oh * 60 + om};
        if (p[19] == '-') offset = -offset;
    }
    // The text shows local time, so the offset is taken off: 09:30 at +02:00 is stored as 07:30
    // UTC.
    const auto local = date::sys_days{day}.time_since_epoch() + std::chrono::hours{hh} +
                       std::chrono::minutes{mm} + std::chrono::seconds{ss};
    out.utc = time_text::SysNanos{local - offset};
    out.offset = offset;
    return true;
}

// The length of the entry at the start of `text` when it stands exactly as `write_stored_entry`
// writes it in a pretty file (at the depth of an entry), with the entry read into `e`; else 0.
std::size_t read_written_entry(std::string_view text, HabitEntry& e) {
    using namespace std::literals;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    // Moves on only after a full match, so a failed try for the optional "extra" leaves `p` in
    // place for "issueId".
    auto expect = [&](std::string_view lit) {
        if (static_cast<std::size_t>(end - p) < lit.size() || !same_bytes(p, lit)) return false;
        p += lit.size();
        return true;
    };
    auto closing_quote = [&] {
        return static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    };

    if (!expect("{\n      \"at\": \""sv)) return 0;
    const char* q = closing_quote();
    if (q == nullptr || !read_written_time(p, static_cast<std::size_t>(q - p), e.at)) return 0;
    p = q + 1;
    if (expect(",\n      \"extra\": \""sv)) {
        q = closing_quote();
        if (q == nullptr) return 0;
        // Printable ASCII alone, so the text is its own written form.
        for (const char* c = p; c < q; ++c) {
            // Refusing the backslash also proves that the quote found really ends the text, since
            // an escaped quote would have one before it. Bytes beyond ASCII are left to the
            // generic path.
            if (*c < 0x20 || *c > 0x7e || *c == '\\') return 0;
        }
        e.extra.emplace(p, q);
        p = q + 1;
    }
    if (!expect(",\n      \"issueId\": "sv)) return 0;
    const char* const digits = p;
    std::uint64_t id = 0;
    // Up to 19 digits always fit.
    while (p < end && p - digits < 19 && *p >= '0' && *p <= '9')
        id = id * 10 + static_cast<unsigned>(*p++ - '0');
    // A leading zero, as in 007, is not how a number is written, while a lone 0 is. A twentieth
    // digit stays unread and makes the next match fail, which sends the entry to the generic path.
    if (p == digits || (p - digits > 1 && *digits == '0')) return 0;
    e.issue_id = id;
    if (!expect(",\n      \"kind\": \""sv)) return 0;
    q = closing_quote();
    if (q == nullptr) return 0;
    const std::size_t n = static_cast<std::size_t>(q - p);
    const HabitChoice* kind = nullptr;
    for (const auto& c : habit_kinds) {
        // Comparing the length first means an empty kind matches nothing and the byte comparison
        // stays within the text.
        if (c.text.size() == n && c.text[0] == *p && same_bytes(p, c.text)) kind = &c;
    }
    if (kind == nullptr) return 0;
    e.kind = kind->value;
    p = q + 1;
    if (!expect("\n    }"sv)) return 0;
    return static_cast<std::size_t>(p - begin);
}

}  // namespace

std::string_view habit_kind_text(HabitKind kind) {
    return json::choice_text(kind, habit_kinds);
}

std::optional<HabitKind> habit_kind_from_text(std::string_view text) {
    for (const auto& c : habit_kinds) {
        if (c.text == text) return c.value;
    }
    return std::nullopt;
}

// The noted positions are dropped along with the entries they belong to, so the two lists do not
// drift apart.
std::vector<HabitEntry> HabitFile::take_entries() && {
    m_texts.clear();
    return std::move(m_entries);
}

void HabitFile::add(HabitEntry e) {
    m_entries.push_back(std::move(e));
    // An empty position, with size 0, marks an entry without source text, which makes
    // write_habit_file format it.
    m_texts.emplace_back();
}

// Both lists lose the same index, or later entries would be written with their neighbour's text.
// `i` must be a valid index.
void HabitFile::erase(std::size_t i) {
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    m_texts.erase(m_texts.begin() + static_cast<std::ptrdiff_t>(i));
}

// The kept text and the positions are left out: they say how an entry was read, not what it holds.
bool HabitFile::operator==(const HabitFile& o) const {
    return version == o.version && m_entries == o.m_entries && unreadable == o.unreadable &&
           unknown == o.unknown;
}

json::Result<HabitFile> habit_file_from_json(std::string_view bytes) {
    // The entries: those already in the written form are read straight from the text and keep
    // their place in it; every other one is read as a generic value first.
    auto read_entries = [&](json::Reader& r, HabitFile& f) -> json::Status {
        if (r.peek() != json::Token::Array) return Err{r.invalid_type("a sequence")};
        f.m_entries.clear();
        f.m_texts.clear();
        f.unreadable.clear();
        // The positions in m_texts point into this copy, so the file stays usable after `bytes` is
        // gone.
        f.m_text.assign(bytes);
        // A written entry takes a hundred bytes or so.
        f.m_entries.reserve(bytes.size() / 96);
        f.m_texts.reserve(bytes.size() / 96);
        QO_TRY(r.begin_array());
        for (;;) {
            QO_TRY_ASSIGN(bool more, r.next_element());
            if (!more) return {};
            // The token is not needed; the peek comes first so that the offset taken next is that
            // of the entry itself.
            r.peek();
            // A run of written entries, each after the comma, newline and indent the writer
            // puts between them, is read in one go.
            const std::size_t from = r.offset();
            // `at` is where the next try starts, and `end` is the end of the last entry that
            // matched.
            std::size_t at = from, end = from;
            for (;;) {
                // The entry is filled in place and removed again on a mismatch, which also
                // discards fields set before the match failed.
                HabitEntry& e = f.m_entries.emplace_back();
                const std::size_t n = read_written_entry(bytes.substr(at), e);
                if (n == 0) {
                    f.m_entries.pop_back();
                    break;
                }
                f.m_texts.push_back(
                    {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(n)});
                end = at + n;
                if (bytes.size() - end < entry_gap.size() ||
                    !same_bytes(bytes.data() + end, entry_gap))
                    break;
                // `end` stays before the gap. If the next entry does not match, the reader still
                // finds the comma that next_element has to consume.
                at = end + entry_gap.size();
            }
            if (end != from) {
                // Brings the reader level with the run. Two entries of 100 bytes from offset 40
                // end at 140 and, after the 6-byte gap, at 246, so it advances by 206.
                r.advance(end - from);
                continue;
            }
            json::Value v;
            QO_TRY(r.read_value_into(v));
            if (auto read = habit_entry_from_value(v)) {
                f.add(std::move(*read));
            } else {
                // Kept whole instead of failing the read, so that a later write still puts it in
                // the file.
                f.unreadable.push_back(std::move(v));
            }
        }
    };
    return json::parse_whole<HabitFile>(bytes, [&](json::Reader& r, HabitFile& f) {
        return json::read_struct(
            r, json::StructInfo{"HabitFile", detail::entry_list_keys, 0b01, 0, true},
            [&](std::size_t i) -> json::Status {
                if (i == 0) return json::read_u32(r, f.version);
                return read_entries(r, f);
            },
            &f.unknown);
    });
}

void write_habit_file(json::Writer& w, const HabitFile& f) {
    w.begin_object();
    w.key("version");
    w.u64(f.version);
    w.key("entries");
    w.begin_array();
    // The text of an unchanged entry is its written form only in a pretty file.
    const bool as_read = w.layout() == json::Layout::Pretty;
    const std::string_view text = f.m_text;
    for (std::size_t i = 0; i < f.m_entries.size(); ++i) {
        const auto [from, size] = f.m_texts[i];
        if (as_read && size != 0) {
            // The piece runs from the opening to the closing brace with its inner line breaks;
            // what stands between entries is not part of it.
            w.raw(text.substr(from, size));
        } else {
            write_stored_entry(w, f.m_entries[i]);
        }
    }
    // Unreadable values follow all readable ones, so a mixed file can change its order when
    // written.
    for (const auto& v : f.unreadable) w.value(v);
    w.end_array();
    w.unknown(f.unknown);
    w.end_object();
}

// Leaves the entries as JSON values, for changes such as clearing that pass kept entries through
// untouched.
json::Result<HabitValues> habit_values_from_json(std::string_view bytes) {
    return detail::entry_list_file_from_json<HabitValues>(bytes, "HabitFile");
}

void write_habit_values(json::Writer& w, const HabitValues& f) {
    detail::write_entry_list_file(w, f.version, f.entries, f.unknown);
}

std::optional<HabitEntry> habit_entry_from_value(const json::Value& v) {
    return detail::entry_from_value<HabitEntry>(v, read_habit_entry);
}

namespace {

// The same fields as in the file but in another order, so this output is no match for
// read_written_entry.
void write_entry_for_page(json::Writer& w, const HabitEntry& e) {
    w.begin_object();
    w.key("kind");
    w.string(habit_kind_text(e.kind));
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("at");
    w.string(time_text::format_rfc3339(e.at));
    if (e.extra) {
        w.key("extra");
        w.string(*e.extra);
    }
    w.end_object();
}

}  // namespace

std::string serialize_habit_entry(const HabitEntry& e) {
    json::Writer w;
    write_entry_for_page(w, e);
    return w.take();
}

std::string serialize_habit_entries(const std::vector<HabitEntry>& entries) {
    json::Writer w;
    w.begin_array();
    for (const auto& e : entries) write_entry_for_page(w, e);
    w.end_array();
    return w.take();
}

// Skips values that are no valid entry without reporting them; the others keep their order.
std::vector<HabitEntry> readable_habits(const std::vector<json::Value>& values) {
    std::vector<HabitEntry> out;
    for (const auto& v : values) {
        if (auto e = habit_entry_from_value(v)) out.push_back(std::move(*e));
    }
    return out;
}

// The time must equal the stored text exactly, and a ReminderAt entry without "extra" stays.
void remove_reminder_at_habits(HabitFile& f, std::string_view time) {
    f.erase_if([&](const HabitEntry& e) {
        return e.kind == HabitKind::ReminderAt && e.extra && *e.extra == time;
    });
}

// A cut-off of 1 May at +02:00 starts at 22:00 UTC on 30 April: an entry at 21:59 UTC goes, one at
// 22:00 stays. Without a cut-off nothing is dropped.
void drop_habits_before(HabitFile& f, std::optional<date::year_month_day> cutoff,
                        const time_text::OffsetTime& reference) {
    if (!cutoff) return;
    // The day at the offset is before the cut-off day just when the moment is before the
    // cut-off day's start there.
    const time_text::SysNanos start{date::sys_days{*cutoff}.time_since_epoch() - reference.offset};
    f.erase_if([&](const HabitEntry& e) { return e.at.utc < start; });
}

// Counterpart of drop_habits_before for values that are not read as entries; of `reference`, just
// the offset is used.
void drop_habit_values_before(std::vector<json::Value>& values,
                              std::optional<date::year_month_day> cutoff,
                              const time_text::OffsetTime& reference) {
    detail::drop_dated_values_before(values, cutoff, reference.offset);
}

// Each value is parsed just to learn its kind; what stays is the original value, not a rewritten
// one.
void keep_only_nudged_habits(std::vector<json::Value>& values) {
    std::erase_if(values, [](const json::Value& v) {
        auto e = habit_entry_from_value(v);
        return !e || e->kind != HabitKind::Nudged;
    });
}

}  // namespace qo_core::records
