// SPDX-License-Identifier: MIT
#include "qo_core/json/json.h"

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "detail/bytes.h"

namespace qo_core::json {

// Reads JSON from a text in memory piece by piece, as the caller asks for it, and writes it
// compact or indented. The caller peeks at a token, then reads what it expects; after begin_object
// or begin_array it calls next_key or next_element until one gives false, which also takes the
// closing bracket. The reader keeps one position, a depth with a started flag for each level, and
// a scratch string that its string calls share. The writer is driven in the same nesting and
// places commas and line breaks from a stack of frames. Both sides scan strings several bytes at a
// time.
std::string Error::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Multiplying `ones` by a byte repeats it in all eight places: ones * '"' is 0x2222222222222222.
// `highs` picks the top bit of each byte, where the tests below leave their marks.
constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

inline std::uint64_t load8(const char* p) {
    return detail::load<std::uint64_t>(p);
}

// Bytes of v equal to zero get their high bit set (exact, no false positives below a true one).
inline std::uint64_t zero_bytes(std::uint64_t v) {
    // Subtracting 1 from a 00 byte borrows and sets its top bit, and ~v drops bytes whose top bit
    // was set before. The borrow can also mark a 01 byte just above: 0x0100 marks both. That is
    // why callers use the lowest mark alone.
    return (v - ones) & ~v & highs;
}

// Bytes that end a plain run inside a JSON string: '"', '\\', controls and non-ASCII.
inline std::uint64_t string_stops(std::uint64_t v) {
    // XOR with the repeated character turns a match into a zero byte. Subtracting 0x20 sets the
    // top bit for bytes below it, 0x1F giving 0xFF, and the last term adds the non-ASCII bytes.
    return zero_bytes(v ^ (ones * '"')) | zero_bytes(v ^ (ones * '\\')) |
           ((v - ones * 0x20) & ~v & highs) | (v & highs);
}

// The bytes of a word that `needs_escape` marks, each by its high bit.
inline std::uint64_t escape_stops(std::uint64_t v) {
    // Non-ASCII bytes are not marked here as they are in string_stops, because the writer copies
    // them unchanged.
    return zero_bytes(v ^ (ones * '"')) | zero_bytes(v ^ (ones * '\\')) |
           ((v - ones * 0x20) & ~v & highs);
}

// Length of the valid UTF-8 sequence at s (first byte >= 0x80), or 0 when invalid.
std::size_t utf8_sequence(const unsigned char* s, std::size_t left) {
    unsigned char c = s[0];
    // C0 and C1 are left out: two bytes starting with them could hold no more than U+007F, which
    // fits in one.
    if (c >= 0xC2 && c <= 0xDF) {
        return left >= 2 && (s[1] & 0xC0) == 0x80 ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && s[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && s[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
            return 0;
        if (c == 0xF0 && s[1] < 0x90) return 0;   // overlong
        if (c == 0xF4 && s[1] >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    // Reached by a continuation byte with no start before it, and by C0, C1 and F5 to FF.
    return 0;
}

// Takes a code point that is no surrogate; parse_string refuses or joins those before the call.
// U+00E9 is written as C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::Unsigned:
            return fmt::format("integer `{}`", n.u);
        case Number::Kind::Signed:
            return fmt::format("integer `{}`", n.i);
        case Number::Kind::Float:
            return fmt::format("floating point `{}`", format_float(n.f));
    }
    return {};
}

Reader::Reader(std::string_view text) : m_text(text) {}

void Reader::skip_ws_run() {
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    // The length is tested before each load of eight bytes. Tabs and line ends go through the
    // outer loop one by one, and so do the last few spaces of a run.
    while (m_pos < size && is_ws(data[m_pos])) {
        ++m_pos;
        // Indentation of pretty files comes in runs of spaces.
        while (m_pos + 8 <= size && load8(data + m_pos) == ones * ' ') m_pos += 8;
    }
}

// Counts lines from the start of the text, which is done when an error is made, so normal reading
// need not keep a line number. The column is the number of bytes, not characters, between the last
// line feed and `at`.
void Reader::position(std::size_t at, std::size_t& line, std::size_t& col) const {
    line = 1;
    std::size_t line_start = 0;
    std::size_t end = std::min(at, m_text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    col = end - line_start;
}

Error Reader::syntax_error(std::string message) const {
    Error e{ErrorKind::Syntax, std::move(message), 0, 0};
    position(m_pos + 1, e.line, e.column);
    return e;
}

Error Reader::eof_error(std::string message) const {
    Error e{ErrorKind::Eof, std::move(message), 0, 0};
    position(m_text.size(), e.line, e.column);
    return e;
}

Error Reader::data_error(std::string message) const {
    Error e{ErrorKind::Data, std::move(message), 0, 0};
    // Data errors come after a value has been read, so the place is where that value ended.
    position(m_pos, e.line, e.column);
    return e;
}

// Moves over white space but leaves the token itself. The first byte decides, so True means that a
// 't' stands here; expect_word checks the rest of the word.
Token Reader::peek() {
    skip_ws();
    if (m_pos >= m_text.size()) return Token::End;
    switch (m_text[m_pos]) {
        case '{':
            return Token::Object;
        case '[':
            return Token::Array;
        case '"':
            return Token::String;
        case 't':
            return Token::True;
        case 'f':
            return Token::False;
        case 'n':
            return Token::Null;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return Token::Number;
        default:
            return Token::Invalid;
    }
}

Status Reader::enter() {
    // The limit is tested before m_started is indexed with the new depth.
    if (++m_depth >= max_depth) return Err{syntax_error("recursion limit exceeded")};
    // A level is used again by each later container at the same depth, so the flag of the one
    // before must be cleared.
    m_started[m_depth] = false;
    return {};
}

Status Reader::begin_object() {
    switch (peek()) {
        case Token::Object:
            break;
        case Token::End:
            return Err{eof_error("EOF while parsing a value")};
        case Token::Invalid:
            return Err{syntax_error("expected value")};
        default:
            return Err{invalid_type("map")};
    }
    // Entered before the bracket is passed, so a depth error points at the bracket.
    QO_TRY(enter());
    ++m_pos;
    return {};
}

// Copies the key, so it outlasts the next string read, which the view from next_key_view may not.
Result<bool> Reader::next_key(std::string& key) {
    std::string_view view;
    QO_TRY_ASSIGN(bool more, next_key_view(view));
    if (more) key.assign(view);
    return more;
}

// Gives the key as a view: into the text, into m_scratch when it held escapes, or into `likely`. A
// view into m_scratch changes with the next string that is read through it. `likely` is the
// caller's guess at the next key; a wrong guess costs one comparison and then the key is parsed.
Result<bool> Reader::next_key_view(std::string_view& key, std::string_view likely) {
    skip_ws();
    if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing an object")};
    char c = m_text[m_pos];
    if (c == '}') {
        ++m_pos;
        --m_depth;
        return false;
    }
    // From the second member on a comma must come first. A bracket right after that comma is
    // refused on its own, because the test above has accepted the closing bracket already.
    if (m_started[m_depth]) {
        if (c != ',') return Err{syntax_error("expected `,` or `}`")};
        ++m_pos;
        skip_ws();
        if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing a value")};
        c = m_text[m_pos];
        if (c == '}') return Err{syntax_error("trailing comma")};
    }
    if (c != '"') return Err{syntax_error("key must be a string")};
    const char* at = m_text.data() + m_pos + 1;
    // The 2 stands for the quotes around the key: `"id"` takes four bytes, and all of them must
    // lie inside the text before they are compared.
    if (!likely.empty() && m_pos + likely.size() + 2 <= m_text.size() &&
        detail::same_bytes(at, likely) && at[likely.size()] == '"') {
        key = likely;
        m_pos += likely.size() + 2;
    } else {
        QO_TRY(parse_string_view(key));
    }
    skip_ws();
    if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing an object")};
    if (m_text[m_pos] != ':') return Err{syntax_error("expected `:`")};
    ++m_pos;
    // Set once the key and colon are read, so the next call for this level asks for a comma.
    m_started[m_depth] = true;
    return true;
}

Status Reader::begin_array() {
    switch (peek()) {
        case Token::Array:
            break;
        case Token::End:
            return Err{eof_error("EOF while parsing a value")};
        case Token::Invalid:
            return Err{syntax_error("expected value")};
        default:
            return Err{invalid_type("a sequence")};
    }
    QO_TRY(enter());
    ++m_pos;
    return {};
}

// On true the position is at the element, which the caller must read or skip before it calls
// again. On false the bracket is taken and the depth goes back to the outer container.
Result<bool> Reader::next_element() {
    skip_ws();
    if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing a list")};
    char c = m_text[m_pos];
    if (c == ']') {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (m_started[m_depth]) {
        if (c != ',') return Err{syntax_error("expected `,` or `]`")};
        ++m_pos;
        skip_ws();
        if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing a value")};
        if (m_text[m_pos] == ']') return Err{syntax_error("trailing comma")};
    }
    m_started[m_depth] = true;
    return true;
}

// Where the run from `from` that a string holds as it stands ends: at the closing quote, an
// escape, a control character, a byte that is no valid UTF-8, or the end of the input.
std::size_t Reader::plain_prefix_end(std::size_t from) const {
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t p = from;
    for (;;) {
        // Needs the first byte in memory to be the lowest of the word, so that the lowest mark is
        // the first stop. Elsewhere the loop below does all the work.
        if constexpr (std::endian::native == std::endian::little) {
            while (p + 8 <= size) {
                if (const std::uint64_t stops = string_stops(load8(data + p)); stops != 0) {
                    // A mark sits at the top bit of its byte, so dividing by 8 gives the byte: bit
                    // 31 means byte 3.
                    p += static_cast<std::size_t>(std::countr_zero(stops) / 8);
                    break;
                }
                p += 8;
            }
        }
        // Takes the tail of fewer than eight bytes. When the word loop has already found a stop,
        // it ends at once on that byte.
        while (p < size) {
            auto c = static_cast<unsigned char>(data[p]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p;
        }
        // Below 0x80 the byte is a real stop. Above it, a valid sequence belongs to the run, and
        // the scan goes on behind it.
        if (p >= size || static_cast<unsigned char>(data[p]) < 0x80) return p;
        const std::size_t n =
            utf8_sequence(reinterpret_cast<const unsigned char*>(data + p), size - p);
        if (n == 0) return p;
        p += n;
    }
}

// Gives a view into the text, without a copy, when the string holds no escape. Otherwise it is
// decoded into m_scratch, and the view holds until m_scratch is next used.
Status Reader::parse_string_view(std::string_view& out) {
    // m_text[m_pos] is the opening quote.
    const std::size_t start = m_pos + 1;
    const std::size_t end = plain_prefix_end(start);
    if (end < m_text.size() && m_text[end] == '"') {
        out = m_text.substr(start, end - start);
        m_pos = end + 1;
        return {};
    }
    // m_pos is still on the opening quote, so parse_string starts the string afresh. It also makes
    // the error when the string is malformed or has no end.
    m_scratch.clear();
    QO_TRY(parse_string(m_scratch));
    out = m_scratch;
    return {};
}

// Appends to `out` without clearing it; callers that reuse a string clear it first. On an error
// `out` keeps the part that was decoded so far.
Status Reader::parse_string(std::string& out) {
    // m_text[m_pos] is the opening quote.
    ++m_pos;
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    {
        // Most strings hold no escapes: taken in one piece.
        const std::size_t end = plain_prefix_end(m_pos);
        out.append(data + m_pos, end - m_pos);
        m_pos = end;
        if (m_pos < size && data[m_pos] == '"') {
            ++m_pos;
            return {};
        }
    }
    for (;;) {
        // Each round copies one plain run, then deals with the byte that ended it: the closing
        // quote, an error, a UTF-8 sequence or an escape.
        std::size_t start = m_pos;
        while (m_pos + 8 <= size && string_stops(load8(data + m_pos)) == 0) m_pos += 8;
        while (m_pos < size) {
            auto c = static_cast<unsigned char>(data[m_pos]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++m_pos;
        }
        out.append(data + start, m_pos - start);
        if (m_pos >= size) return Err{eof_error("EOF while parsing a string")};
        auto c = static_cast<unsigned char>(data[m_pos]);
        if (c == '"') {
            ++m_pos;
            return {};
        }
        if (c < 0x20) {
            return Err{
                syntax_error("control character (\\u0000-\\u001F) found while parsing a string")};
        }
        if (c >= 0x80) {
            std::size_t n =
                utf8_sequence(reinterpret_cast<const unsigned char*>(data + m_pos), size - m_pos);
            if (n == 0) return Err{syntax_error("invalid unicode code point")};
            out.append(data + m_pos, n);
            m_pos += n;
            continue;
        }
        // Escape.
        ++m_pos;
        if (m_pos >= size) return Err{eof_error("EOF while parsing a string")};
        char e = data[m_pos++];
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto read_hex = [&](std::uint32_t& v) -> Status {
                    // All four digits must lie inside the text before the first is looked at.
                    if (m_pos + 4 > size) return Err{eof_error("EOF while parsing a string")};
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int d = hex_digit(data[m_pos + i]);
                        if (d < 0) {
                            // Moves to the digit that failed, so the error's column names it and
                            // not the start of the escape.
                            m_pos += i;
                            return Err{syntax_error("invalid escape")};
                        }
                        v = v * 16 + static_cast<std::uint32_t>(d);
                    }
                    m_pos += 4;
                    return {};
                };
                std::uint32_t cp = 0;
                QO_TRY(read_hex(cp));
                // The second half of a pair is read together with the first below, so one that
                // turns up here stands alone.
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return Err{syntax_error("lone trailing surrogate in hex escape")};
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // Each of the two bytes is tested by itself, so a text that ends between them
                    // is reported as cut off and not as a lone surrogate.
                    for (char want : {'\\', 'u'}) {
                        if (m_pos >= size) return Err{eof_error("EOF while parsing a string")};
                        if (data[m_pos] != want) {
                            return Err{syntax_error("lone leading surrogate in hex escape")};
                        }
                        ++m_pos;
                    }
                    std::uint32_t low = 0;
                    QO_TRY(read_hex(low));
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return Err{syntax_error("lone leading surrogate in hex escape")};
                    }
                    // Each half carries ten bits: for D83D and DE00 this is 0x10000 + (0x3D << 10)
                    // + 0x200, which is 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                // Steps back onto the unknown letter, so that the error points at it.
                --m_pos;
                return Err{syntax_error("invalid escape")};
        }
    }
}

// Checks the string as fully as reading it would: escapes and UTF-8 must be well-formed even where
// the text is dropped.
Status Reader::skip_string() {
    std::string_view ignored;
    return parse_string_view(ignored);
}

Result<std::string> Reader::read_string() {
    std::string out;
    QO_TRY(read_string_into(out));
    return out;
}

Status Reader::read_string_view(std::string_view& out) {
    Token t = peek();
    if (t == Token::String) return parse_string_view(out);
    if (t == Token::End) return Err{eof_error("EOF while parsing a value")};
    if (t == Token::Invalid) return Err{syntax_error("expected value")};
    return Err{invalid_type("a string")};
}

Status Reader::read_string_into(std::string& out) {
    Token t = peek();
    if (t == Token::String) {
        // Cleared after the token is known to be a string, so a value of another type leaves `out`
        // alone.
        out.clear();
        return parse_string(out);
    }
    if (t == Token::End) return Err{eof_error("EOF while parsing a value")};
    if (t == Token::Invalid) return Err{syntax_error("expected value")};
    return Err{invalid_type("a string")};
}

// Walks the digits by the JSON grammar first, because the library conversions also accept forms
// that JSON refuses, such as `01`. The whole number is then converted in one go. m_pos must be on
// the minus or the first digit, which callers learn from peek.
Result<Number> Reader::parse_number() {
    const char* data = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t start = m_pos;
    bool negative = false;
    if (data[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    if (m_pos >= size) return Err{eof_error("EOF while parsing a value")};
    std::size_t int_start = m_pos;
    // A leading 0 is the whole integer part: of `01` the 0 is read, and the 1 is left to fail as
    // whatever must follow the number.
    if (data[m_pos] == '0') {
        ++m_pos;
    } else if (data[m_pos] >= '1' && data[m_pos] <= '9') {
        while (m_pos < size && data[m_pos] >= '0' && data[m_pos] <= '9') ++m_pos;
    } else {
        return Err{syntax_error("invalid number")};
    }
    std::size_t int_end = m_pos;
    bool frac_or_exp = false;
    if (m_pos < size && data[m_pos] == '.') {
        frac_or_exp = true;
        ++m_pos;
        if (m_pos >= size) return Err{eof_error("EOF while parsing a value")};
        if (!(data[m_pos] >= '0' && data[m_pos] <= '9')) return Err{syntax_error("invalid number")};
        while (m_pos < size && data[m_pos] >= '0' && data[m_pos] <= '9') ++m_pos;
    }
    if (m_pos < size && (data[m_pos] == 'e' || data[m_pos] == 'E')) {
        frac_or_exp = true;
        ++m_pos;
        if (m_pos < size && (data[m_pos] == '+' || data[m_pos] == '-')) ++m_pos;
        if (m_pos >= size) return Err{eof_error("EOF while parsing a value")};
        if (!(data[m_pos] >= '0' && data[m_pos] <= '9')) return Err{syntax_error("invalid number")};
        while (m_pos < size && data[m_pos] >= '0' && data[m_pos] <= '9') ++m_pos;
    }
    Number n;
    n.has_fraction_or_exponent = frac_or_exp;
    // Integers are tried first, to keep all their digits. One too large for 64 bits falls through
    // to a double: 18446744073709551615 is still Unsigned, one more becomes Float. `-0` falls
    // through too, because no integer holds a negative zero.
    if (!frac_or_exp) {
        std::string_view digits(data + int_start, int_end - int_start);
        if (!negative) {
            std::uint64_t v = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec == std::errc()) {
                n.kind = Number::Kind::Unsigned;
                n.u = v;
                return n;
            }
        } else if (digits != "0") {
            std::int64_t v = 0;
            // Starts at the minus, so that the smallest 64-bit value, whose positive twin does not
            // fit, is read as well.
            auto r = std::from_chars(data + start, data + int_end, v);
            if (r.ec == std::errc()) {
                n.kind = Number::Kind::Signed;
                n.i = v;
                return n;
            }
        }
    }
    double f = 0;
    auto r = std::from_chars(data + start, data + m_pos, f);
    if (r.ec == std::errc::result_out_of_range) {
        // Subnormal and underflowing values are fine; only overflow is out of range.
        std::string copy(data + start, m_pos - start);
        // from_chars reports too large and too small alike and gives no value; strtod tells them
        // apart, with infinity for the first and zero or a tiny number for the second.
        f = std::strtod(copy.c_str(), nullptr);
        // Read over or kept as it stands, an overflowing number is only well-formed text.
        if (std::isinf(f) && !m_overflow_ok) return Err{syntax_error("number out of range")};
    } else if (r.ec != std::errc()) {
        return Err{syntax_error("invalid number")};
    }
    n.kind = Number::Kind::Float;
    n.f = f;
    return n;
}

Result<Number> Reader::read_number() {
    Token t = peek();
    if (t == Token::Number) return parse_number();
    if (t == Token::End) return Err{eof_error("EOF while parsing a value")};
    if (t == Token::Invalid) return Err{syntax_error("expected value")};
    return Err{invalid_type("a number")};
}

// Moves on byte by byte, so the error for `trux` points at the x. What follows the word is not
// looked at: in `truex` the x is refused by the next call that wants a comma, a bracket or the
// end.
Status Reader::expect_word(std::string_view word) {
    for (char c : word) {
        if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing a value")};
        if (m_text[m_pos] != c) return Err{syntax_error("expected ident")};
        ++m_pos;
    }
    return {};
}

Result<bool> Reader::read_bool() {
    Token t = peek();
    if (t == Token::True) {
        QO_TRY(expect_word("true"));
        return true;
    }
    if (t == Token::False) {
        QO_TRY(expect_word("false"));
        return false;
    }
    if (t == Token::End) return Err{eof_error("EOF while parsing a value")};
    if (t == Token::Invalid) return Err{syntax_error("expected value")};
    return Err{invalid_type("a boolean")};
}

Status Reader::read_null() {
    Token t = peek();
    if (t == Token::Null) return expect_word("null");
    if (t == Token::End) return Err{eof_error("EOF while parsing a value")};
    if (t == Token::Invalid) return Err{syntax_error("expected value")};
    return Err{invalid_type("null")};
}

Result<Value> Reader::read_value() {
    Value v;
    QO_TRY(read_value_into(v));
    return v;
}

// Calls itself for members and elements, and begin_object and begin_array count the depth, so a
// value nested beyond the limit fails with an error instead of using up the call stack.
Status Reader::read_value_into(Value& out) {
    // Built in place: each member and element is read straight into its slot.
    switch (peek()) {
        case Token::Object: {
            QO_TRY(begin_object());
            out = Value::object();
            auto& obj = *out.get_ptr<Value::object_t*>();
            std::string key;
            for (;;) {
                QO_TRY_ASSIGN(bool more, next_key(key));
                if (!more) return {};
                // Files hold their keys in order, so the end is the usual place; a repeated key
                // keeps its last value.
                auto it = obj.try_emplace(obj.end(), key);
                QO_TRY(read_value_into(it->second));
            }
        }
        case Token::Array: {
            QO_TRY(begin_array());
            out = Value::array();
            auto& arr = *out.get_ptr<Value::array_t*>();
            for (;;) {
                QO_TRY_ASSIGN(bool more, next_element());
                if (!more) return {};
                QO_TRY(read_value_into(arr.emplace_back()));
            }
        }
        case Token::String: {
            // The scratch string keeps its storage from one string to the next. The value takes a
            // copy, so reading the next string does not alter it.
            m_scratch.clear();
            QO_TRY(parse_string(m_scratch));
            out = m_scratch;
            return {};
        }
        case Token::Number: {
            QO_TRY_ASSIGN(Number n, parse_number());
            switch (n.kind) {
                case Number::Kind::Unsigned:
                    out = n.u;
                    break;
                case Number::Kind::Signed:
                    out = n.i;
                    break;
                case Number::Kind::Float:
                    out = n.f;
                    break;
            }
            return {};
        }
        case Token::True:
            QO_TRY(expect_word("true"));
            out = true;
            return {};
        case Token::False:
            QO_TRY(expect_word("false"));
            out = false;
            return {};
        case Token::Null:
            QO_TRY(expect_word("null"));
            out = nullptr;
            return {};
        case Token::End:
            return Err{eof_error("EOF while parsing a value")};
        case Token::Invalid:
            break;
    }
    return Err{syntax_error("expected value")};
}

// Accepts numbers that overflow a double, which read_value_into alone would refuse. The status is
// held in `st` so that the flag is put back on failure too; it goes back to its earlier value, not
// to false, so nested calls work.
Status Reader::read_kept_value_into(Value& out) {
    const bool before = std::exchange(m_overflow_ok, true);
    auto st = read_value_into(out);
    m_overflow_ok = before;
    return st;
}

Status Reader::skip_value() {
    // Covers the numbers inside a skipped array or object as well, since parse_number looks at
    // this flag each time.
    const bool before = std::exchange(m_overflow_ok, true);
    auto st = skip_any_value();
    m_overflow_ok = before;
    return st;
}

// Alternates between two steps: take one value, then move on to where the next must start. For
// `[1,{}]` it opens the array, reads 1, passes the comma, opens the object, then closes both and
// returns.
Status Reader::skip_any_value() {
    // Iterative, so that a value read over may nest to any depth.
    std::vector<char> stack;  // 'o' object, 'a' array; with "started" flags alongside
    std::vector<bool> started;
    for (;;) {
        // Expect a value here.
        switch (peek()) {
            case Token::Object:
                // Passed without enter, so m_depth and its limit do not count here; the local
                // stack remembers the open containers.
                ++m_pos;
                stack.push_back('o');
                started.push_back(false);
                break;
            case Token::Array:
                ++m_pos;
                stack.push_back('a');
                started.push_back(false);
                break;
            case Token::String:
                QO_TRY(skip_string());
                break;
            case Token::Number:
                // The number is dropped, but its syntax is still checked.
                QO_TRY(parse_number());
                break;
            case Token::True:
                QO_TRY(expect_word("true"));
                break;
            case Token::False:
                QO_TRY(expect_word("false"));
                break;
            case Token::Null:
                QO_TRY(expect_word("null"));
                break;
            case Token::End:
                return Err{eof_error("EOF while parsing a value")};
            case Token::Invalid:
                return Err{syntax_error("expected value")};
        }
        // Close containers and find where the next value starts.
        for (;;) {
            // No container is open, so the value just taken was the one to skip. A plain value
            // such as `5` returns here in the first round.
            if (stack.empty()) return {};
            skip_ws();
            bool obj = stack.back() == 'o';
            if (m_pos >= m_text.size()) {
                return Err{
                    eof_error(obj ? "EOF while parsing an object" : "EOF while parsing a list")};
            }
            char c = m_text[m_pos];
            if (c == (obj ? '}' : ']')) {
                ++m_pos;
                stack.pop_back();
                started.pop_back();
                // A closed container is itself a finished value in the one around it, so the
                // search goes on there without reading a new value.
                continue;
            }
            if (started.back()) {
                if (c != ',')
                    return Err{syntax_error(obj ? "expected `,` or `}`" : "expected `,` or `]`")};
                ++m_pos;
                skip_ws();
                if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing a value")};
                c = m_text[m_pos];
                if (c == (obj ? '}' : ']')) return Err{syntax_error("trailing comma")};
            }
            // From now on this container wants a comma before its next member.
            started.back() = true;
            if (obj) {
                if (c != '"') return Err{syntax_error("key must be a string")};
                // The key and colon are taken here, so that the outer loop finds a value next in
                // objects and arrays alike.
                QO_TRY(skip_string());
                skip_ws();
                if (m_pos >= m_text.size()) return Err{eof_error("EOF while parsing an object")};
                if (m_text[m_pos] != ':') return Err{syntax_error("expected `:`")};
                ++m_pos;
            }
            break;  // a value follows
        }
    }
}

Status Reader::finish() {
    skip_ws();
    if (m_pos < m_text.size()) return Err{syntax_error("trailing characters")};
    return {};
}

// Makes the error for a value of the wrong type. A string, number or word is passed over, so the
// place given is its end; an object or array stays unread, with the place at its bracket. The
// reader has moved, so the caller should give up and return the error.
Error Reader::invalid_type(std::string_view expected) {
    std::string found;
    std::size_t at = m_pos;
    switch (peek()) {
        case Token::Object:
            found = "map";
            break;
        case Token::Array:
            found = "sequence";
            break;
        case Token::String: {
            std::string s;
            at = m_pos;
            // A value that is itself malformed gives its own syntax error, ahead of the complaint
            // about its type.
            if (auto st = parse_string(s); !st.ok()) return st.error();
            found = "string ";
            found += to_compact(Value(s));
            break;
        }
        case Token::Number: {
            auto n = parse_number();
            if (!n.ok()) return n.error();
            found = describe_number(*n);
            break;
        }
        case Token::True:
            found = "boolean `true`";
            m_pos += 4;
            break;
        case Token::False:
            found = "boolean `false`";
            m_pos += 5;
            break;
        case Token::Null:
            found = "null";
            m_pos = std::min(m_text.size(), m_pos + 4);
            break;
        case Token::End:
            return eof_error("EOF while parsing a value");
        case Token::Invalid:
            return syntax_error("expected value");
    }
    (void)at;
    return data_error(fmt::format("invalid type: {}, expected {}", found, expected));
}

Error Reader::invalid_value(const Number& n, std::string_view expected) const {
    return data_error(fmt::format("invalid value: {}, expected {}", describe_number(n), expected));
}

// ---------------------------------------------------------------------------------------------

namespace {

// The 1 to 7 bytes at p as the low bytes of a little-endian word, the rest spaces; loads of
// fixed sizes that may overlap, no copy through memory.
std::uint64_t load_tail(const char* p, std::size_t k) {
    // The second argument is there for its type alone, which sets how many bytes are loaded.
    const auto load = [p](std::size_t at, auto word) {
        std::memcpy(&word, p + at, sizeof word);
        return static_cast<std::uint64_t>(word);
    };
    std::uint64_t w;
    if (k >= 4) {
        // Two loads of four bytes cover four to seven. With k = 6 they take bytes 0 to 3 and 2 to
        // 5, the second moved up by 16 bits; bytes 2 and 3 are the same in both, so the OR does
        // not alter them.
        w = load(0, std::uint32_t{}) | load(k - 4, std::uint32_t{}) << (8 * (k - 4));
    } else if (k >= 2) {
        w = load(0, std::uint16_t{}) | load(k - 2, std::uint16_t{}) << (8 * (k - 2));
    } else {
        w = load(0, std::uint8_t{});
    }
    // A space is never a stop, so the padding adds no mark. With k = 6 it fills the top two bytes.
    // k must stay below 8, since a shift by 64 bits is undefined.
    return w | (ones * ' ') << (8 * k);
}

// The length of the run at the start of s that JSON writes as it stands. Eight bytes at a time,
// the last ones padded with spaces; the lowest marked byte of a word is its first stop.
std::size_t plain_run(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time; the last sixteen overlap the ones already looked at.
    if (n >= 16) {
        const auto stops16 = [p](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            // SSE2 has no unsigned "less than" for bytes. The smaller of v and 0x1F equals v
            // exactly when v is at most 0x1F, that is, for the control characters.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
            const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                               control);
            return static_cast<unsigned>(_mm_movemask_epi8(marks));
        };
        for (; i + 16 <= n; i += 16) {
            if (const unsigned stops = stops16(i); stops != 0)
                return i + static_cast<std::size_t>(std::countr_zero(stops));
        }
        if (i == n) return n;
        const std::size_t back = n - 16;
        // Drops the marks of bytes looked at before. With n = 20 and i = 16 the load covers bytes
        // 4 to 19, and the shift by 12 puts byte 16 at bit 0.
        const unsigned stops = stops16(back) >> (i - back);
        return stops == 0 ? n : i + static_cast<std::size_t>(std::countr_zero(stops));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            if (const std::uint64_t stops = escape_stops(load8(p + i)); stops != 0)
                return i + static_cast<std::size_t>(std::countr_zero(stops) / 8);
        }
        if (i == n) return n;
        // From one to seven bytes are left here, which is what load_tail needs.
        const std::uint64_t stops = escape_stops(load_tail(p + i, n - i));
        return stops == 0 ? n : i + static_cast<std::size_t>(std::countr_zero(stops) / 8);
    }
    while (i < n && !needs_escape(p[i])) ++i;
    return i;
}

// Hands s to `put` piece by piece as the inside of a JSON string, escaped; its first `i`
// bytes are plain.
template <class Put>
void escape_pieces(std::string_view s, std::size_t i, Put&& put) {
    static const char hex[] = "0123456789abcdef";
    const std::size_t n = s.size();
    std::size_t start = 0;
    for (;;) {
        // The plain run goes out before the character that ended it: `a"b` is put as `a`, then
        // `\"`, then `b`. The last run ends the loop and may be empty.
        put(s.substr(start, i - start));
        if (i >= n) break;
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\b':
                put("\\b");
                break;
            case '\t':
                put("\\t");
                break;
            case '\n':
                put("\\n");
                break;
            case '\f':
                put("\\f");
                break;
            case '\r':
                put("\\r");
                break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                put(std::string_view(esc, 6));
            }
        }
        // The escaped byte is left out of the next run. At the end of the text the substring is
        // empty, and so is the run.
        start = ++i;
        i += plain_run(s.substr(i));
    }
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
    // Room for the text and its two quotes; each escape needs more, and the string then grows by
    // itself.
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    escape_pieces(s, plain_run(s), [&out](std::string_view piece) { out.append(piece); });
    out.push_back('"');
}

std::string format_float(double v) {
    // JSON has no spelling for infinity or NaN, so null takes their place.
    if (!std::isfinite(v)) return "null";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Keeps a whole number a float: 1 is written as `1.0`, since `1` would be read back as
    // Unsigned. A text such as `1e+300` is already a float to parse_number.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void Writer::grow(std::size_t n) {
    // The new room is filled once here and then written over. Storage reserved beforehand is
    // taken a step at a time, so that what is never written is never touched; past it the
    // room doubles, as a string grows.
    constexpr std::size_t step = 64 * 1024;
    // m_len counts the bytes in use, while m_out.size() also counts room that is filled but not
    // yet taken.
    const std::size_t need = m_len + n;
    if (need <= m_out.capacity()) {
        // Never above the capacity, so this branch does not move the text to new storage.
        m_out.resize(std::min(m_out.capacity(), std::max(need, m_out.size() + step)));
    } else {
        // An empty buffer would stay at 0 by doubling, so there is a least size; a piece longer
        // than twice the buffer gets what it needs.
        m_out.resize(std::max({m_out.size() * 2, need, std::size_t{32}}));
    }
}

void Writer::put(std::string_view s) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty()) std::memcpy(room(s.size()), s.data(), s.size());
}

// Two spaces for each open container, with one more byte for the line feed: at depth 2 this takes
// five bytes.
void Writer::newline_indent() {
    const std::size_t width = m_stack.size() * 2;
    char* at = room(width + 1);
    *at = '\n';
    std::memset(at + 1, ' ', width);
}

// Called before each value and, through the key functions, before a key. After a key the value
// goes on the same line with no comma. At the top level nothing is put. Otherwise a comma
// separates it from an earlier sibling, and pretty layout starts a new line.
void Writer::before_value() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_stack.empty()) return;
    Frame& f = m_stack.back();
    if (!f.empty) put(',');
    f.empty = false;
    if (m_layout == Layout::Pretty) newline_indent();
}

void Writer::open(char c) {
    before_value();
    put(c);
    m_stack.push_back(Frame{});
}

void Writer::close(char c) {
    // Read before the pop, which destroys the frame.
    bool empty = m_stack.back().empty;
    m_stack.pop_back();
    // The container is off the stack by now, so its closing bracket lines up with the line that
    // opened it. An empty one stays closed up, as `{}` or `[]`.
    if (!empty && m_layout == Layout::Pretty) newline_indent();
    put(c);
}

void Writer::begin_object() {
    open('{');
}
void Writer::end_object() {
    close('}');
}
void Writer::begin_array() {
    open('[');
}
void Writer::end_array() {
    close(']');
}

// s quoted and escaped; a text with nothing to escape in one copy.
void Writer::quoted(std::string_view s) {
    const std::size_t plain = plain_run(s);
    if (plain == s.size()) {
        char* at = room(s.size() + 2);
        *at = '"';
        if (!s.empty()) std::memcpy(at + 1, s.data(), s.size());
        at[s.size() + 1] = '"';
        return;
    }
    put('"');
    escape_pieces(s, plain, [this](std::string_view piece) { put(piece); });
    put('"');
}

// The name is copied as it stands, so it must hold nothing to escape; `key` checks that before it
// comes here.
void Writer::plain_key(std::string_view name) {
    const bool pretty = m_layout == Layout::Pretty;
    char* at;
    // Does the work of before_value itself, so that the comma and the key share one request for
    // room. The conditions are those under which before_value would put a comma at most.
    if (!pretty && !m_after_key && !m_stack.empty()) {
        // A member of the object being written: its comma, quotes, name and colon in one copy.
        Frame& f = m_stack.back();
        const bool comma = !f.empty;
        f.empty = false;
        // Three bytes for two quotes and the colon: `"id":` takes five, or six with a comma in
        // front.
        at = room(name.size() + 3 + (comma ? 1 : 0));
        if (comma) *at++ = ',';
    } else {
        before_value();
        at = room(name.size() + (pretty ? 4 : 3));
    }
    at[0] = '"';
    if (!name.empty()) std::memcpy(at + 1, name.data(), name.size());
    at[name.size() + 1] = '"';
    at[name.size() + 2] = ':';
    if (pretty) at[name.size() + 3] = ' ';
    // Tells before_value that the next value belongs to this key and needs no comma.
    m_after_key = true;
}

// Takes any key. One with something to escape goes through `quoted`, since its written length is
// not known beforehand.
void Writer::key(std::string_view k) {
    if (plain_run(k) == k.size()) return plain_key(k);
    before_value();
    quoted(k);
    if (m_layout == Layout::Pretty) {
        put(": ");
    } else {
        put(':');
    }
    m_after_key = true;
}

void Writer::string(std::string_view s) {
    before_value();
    quoted(s);
}

void Writer::u64(std::uint64_t v) {
    before_value();
    // The largest 64-bit value has 20 digits, so to_chars can't run out of room and its result is
    // not checked.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void Writer::f64(double v) {
    before_value();
    // A value that is not finite comes out as null.
    put(format_float(v));
}

void Writer::boolean(bool v) {
    before_value();
    put(v ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
    before_value();
    put(std::string_view("null"));
}

// Puts the text in as a value without checking or escaping it, so the caller must give one
// complete JSON value. In pretty layout its inner lines are not indented to fit.
void Writer::raw(std::string_view text) {
    before_value();
    put(text);
}

// Walks the tree depth first through the public calls above, so commas, indentation and escapes
// are the same as for values written by hand.
void Writer::value(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            null();
            break;
        case Value::value_t::boolean:
            boolean(v.get<bool>());
            break;
        case Value::value_t::number_integer:
            i64(v.get<std::int64_t>());
            break;
        case Value::value_t::number_unsigned:
            u64(v.get<std::uint64_t>());
            break;
        case Value::value_t::number_float:
            f64(v.get<double>());
            break;
        case Value::value_t::string:
            string(v.get_ref<const std::string&>());
            break;
        case Value::value_t::array:
            begin_array();
            for (const auto& e : v) value(e);
            end_array();
            break;
        case Value::value_t::object:
            begin_object();
            for (const auto& [k, e] : v.get_ref<const Value::object_t&>()) {
                key(k);
                value(e);
            }
            end_object();
            break;
        // Kinds that JSON text can't show, such as binary, are written as null so that the output
        // stays well-formed.
        default:
            null();
            break;
    }
}

// Writes members without braces, so it belongs between begin_object and end_object. A key that the
// caller has also written itself would stand there twice.
void Writer::unknown(const UnknownKeys& keys) {
    for (const auto& [k, v] : keys) {
        key(k);
        value(v);
    }
}

std::string to_compact(const Value& v) {
    Writer w;
    w.value(v);
    return w.take();
}

}  // namespace qo_core::json
