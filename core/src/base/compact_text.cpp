// SPDX-License-Identifier: MIT
#include "qo_core/base/compact_text.h"

#include <cstring>

#include "digit_pairs.h"

namespace qo_core {

namespace {

constexpr std::string_view stamp_shape = "0000-00-00T00:00:00Z";

// The digit fields of the usual form, packed from the low bits up after the tag bit: seconds,
// minutes, hours, day, month, year. The year is highest, so packed words order as the texts.
struct Field {
    std::size_t at;
    std::size_t width;
    int bits;
};
constexpr Field stamp_fields[] = {{17, 2, 6}, {14, 2, 6}, {11, 2, 5},
                                  {8, 2, 5},  {5, 2, 4},  {0, 4, 14}};

// The packed word of a text of the usual form whose fields fit their bits; 0 for any other.
// The fields cover every digit of the form, so the rest of it is its separators.
std::uint64_t pack_stamp(std::string_view text) {
    if (text.size() != stamp_shape.size()) return 0;
    const char* p = text.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':' || p[19] != 'Z')
        return 0;
    std::uint64_t word = 1;
    int shift = 1;
    for (const Field& f : stamp_fields) {
        std::uint64_t value = 0;
        for (std::size_t i = f.at; i < f.at + f.width; ++i) {
            const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
            if (d > 9) return 0;
            value = value * 10 + d;
        }
        if (value >= (std::uint64_t{1} << f.bits)) return 0;
        word |= value << shift;
        shift += f.bits;
    }
    return word;
}

// Every field is below 100 but the year, which has four digits: two digits at a time from a
// table, each field at its fixed place.
void unpack_stamp(std::uint64_t word, char* out) {
    std::memcpy(out, stamp_shape.data(), stamp_shape.size());
    const auto two = [out](std::size_t at, unsigned value) {
        std::memcpy(out + at, detail::digit_pairs + 2 * (value % 100), 2);
    };
    // The fields from the low bits up, as `stamp_fields` packs them.
    const auto field = [word](int shift, int bits) {
        return static_cast<unsigned>((word >> shift) & ((std::uint64_t{1} << bits) - 1));
    };
    static_assert(stamp_fields[0].bits == 6 && stamp_fields[1].bits == 6 &&
                  stamp_fields[2].bits == 5 && stamp_fields[3].bits == 5 &&
                  stamp_fields[4].bits == 4 && stamp_fields[5].bits == 14);
    two(17, field(1, 6));
    two(14, field(7, 6));
    two(11, field(13, 5));
    two(8, field(18, 5));
    two(5, field(23, 4));
    const unsigned year = field(27, 14);
    two(0, year / 100);
    two(2, year);
}

std::uint64_t spell(std::string_view text) {
    return reinterpret_cast<std::uintptr_t>(new std::string(text));
}

}  // namespace

// ---- StampText ------------------------------------------------------------------------

StampText::StampText(std::string_view text) {
    if (text.empty()) return;
    m_word = pack_stamp(text);
    if (!m_word) m_word = spell(text);
}

StampText::StampText(const StampText& o)
    : m_word(o.empty() || o.packed() ? o.m_word : spell(o.spelled())) {}

StampText& StampText::operator=(const StampText& o) {
    if (this != &o) *this = StampText(o);
    return *this;
}

StampText& StampText::operator=(StampText&& o) noexcept {
    if (this != &o) {
        release();
        m_word = o.m_word;
        o.m_word = 0;
    }
    return *this;
}

StampText::~StampText() {
    release();
}

void StampText::release() noexcept {
    if (!empty() && !packed()) delete &spelled();
    m_word = 0;
}

const std::string& StampText::spelled() const noexcept {
    return *reinterpret_cast<const std::string*>(static_cast<std::uintptr_t>(m_word));
}

std::string StampText::str() const {
    Room room;
    return std::string(view(room));
}

std::string_view StampText::view(Room& room) const {
    static_assert(std::tuple_size_v<Room> == stamp_shape.size());
    if (empty()) return {};
    if (!packed()) return spelled();
    unpack_stamp(m_word, room.data());
    return {room.data(), room.size()};
}

bool operator==(const StampText& a, const StampText& b) {
    // A text of the usual form is always packed, so the kinds differ only when the texts do.
    if (a.empty() || a.packed() || b.empty() || b.packed()) return a.m_word == b.m_word;
    return a.spelled() == b.spelled();
}

std::strong_ordering operator<=>(const StampText& a, const StampText& b) {
    if (a.packed() && b.packed()) return a.m_word <=> b.m_word;
    return a.str() <=> b.str();
}

bool operator==(const StampText& a, std::string_view b) {
    if (a.empty()) return b.empty();
    if (a.packed()) return a.m_word == pack_stamp(b);
    return std::string_view(a.spelled()) == b;
}

}  // namespace qo_core
