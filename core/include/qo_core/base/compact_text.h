// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace qo_core {

/// A time stamp as the server writes it, kept in one word: the usual UTC form
/// "YYYY-MM-DDTHH:MM:SSZ" packed by its fields, any other text as written behind a pointer.
/// It reads, compares and writes back as exactly the text it was given. For the times of
/// records kept by the thousand.
class StampText {
public:
    StampText() = default;
    StampText(std::string_view text);
    StampText(const std::string& text) : StampText(std::string_view(text)) {}
    StampText(const char* text) : StampText(std::string_view(text)) {}
    StampText(const StampText& o);
    StampText(StampText&& o) noexcept : m_word(o.m_word) { o.m_word = 0; }
    StampText& operator=(const StampText& o);
    StampText& operator=(StampText&& o) noexcept;
    ~StampText();

    /// The text as given.
    std::string str() const;
    /// Room for the text of the usual form.
    using Room = std::array<char, 20>;
    /// The text as given, without a copy: spelled into `room` when packed. Lasts as long as
    /// both the room and this stamp.
    std::string_view view(Room& room) const;
    bool empty() const noexcept { return m_word == 0; }

    friend bool operator==(const StampText& a, const StampText& b);
    friend std::strong_ordering operator<=>(const StampText& a, const StampText& b);
    friend bool operator==(const StampText& a, std::string_view b);
    friend bool operator==(const StampText& a, const std::string& b) {
        return a == std::string_view(b);
    }
    friend bool operator==(const StampText& a, const char* b) { return a == std::string_view(b); }

private:
    bool packed() const noexcept { return (m_word & 1) != 0; }
    const std::string& spelled() const noexcept;
    void release() noexcept;
    // 0: the empty text; odd: the packed fields; otherwise a std::string that we own.
    std::uint64_t m_word = 0;
};

}  // namespace qo_core
