// SPDX-License-Identifier: MIT
// JSON: may use base.
#pragma once

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qo_core/base/result.h"

namespace qo_core::json {

/// A generic JSON value. Objects keep their keys in ascending byte order; numbers keep
/// unsigned, signed and floating kinds apart.
using Value = nlohmann::json;
/// Keys a record does not know, kept with their values in ascending key order.
using UnknownKeys = nlohmann::json::object_t;

/// Why a read or a write failed.
enum class ErrorKind {
    Syntax,  ///< malformed JSON text
    Data,    ///< well-formed JSON that does not fit the record
    Eof,     ///< the input ended early
};

/// Whether a byte of a string is escaped when written: '"', '\\' and the controls.
[[gnu::always_inline]] constexpr bool needs_escape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

/// A failure of the JSON reader or writer: the message and, when known, the position.
struct Error {
    ErrorKind kind = ErrorKind::Syntax;
    std::string message;
    std::size_t line = 0;  ///< 1-based; 0 when no position is known
    std::size_t column = 0;

    /// The message followed by " at line L column C" when the position is known.
    std::string text() const;
};

template <class T>
using Result = qo_core::Result<T, Error>;
using Status = qo_core::Status<Error>;

/// What the next value of the input is.
enum class Token { Object, Array, String, Number, True, False, Null, End, Invalid };

/// A JSON number with its kind as read: an integer that fits stays an integer.
struct Number {
    enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    bool has_fraction_or_exponent = false;
};

/// A strict pull reader over one JSON text (RFC 8259, UTF-8, no BOM, nesting at most 127 deep).
class Reader {
public:
    static constexpr int max_depth = 128;

    explicit Reader(std::string_view text);

    /// Skips white space and tells what comes next.
    Token peek();

    /// Enters an object; the next `next_key` gives its first key.
    Status begin_object();
    /// Reads the next key of the current object into `key`; false when the object closed.
    Result<bool> next_key(std::string& key);
    /// The same, the key seen in place: valid until the next read. A key spelled exactly as
    /// `likely` (a plain name) is taken without decoding, and `key` then views `likely`.
    Result<bool> next_key_view(std::string_view& key, std::string_view likely = {});
    /// Enters an array.
    Status begin_array();
    /// True when another element follows; false when the array closed.
    Result<bool> next_element();

    Result<std::string> read_string();
    Status read_string_into(std::string& out);
    /// Reads a string seen in place (or, when it holds escapes, as decoded): valid until the
    /// next read.
    Status read_string_view(std::string_view& out);
    Result<Number> read_number();
    Result<bool> read_bool();
    Status read_null();
    /// Reads any value as a generic value (objects sorted, a repeated key keeps its last value).
    Result<Value> read_value();
    /// The same, read into `out`.
    Status read_value_into(Value& out);
    /// Reads a value kept without being understood (a record's unknown key): like
    /// `read_value_into`, but a number beyond the float range is kept as an infinity (which is
    /// written as null) instead of failing.
    Status read_kept_value_into(Value& out);
    /// Reads over one value, checking its syntax but not its depth; a number beyond the float
    /// range is well-formed.
    Status skip_value();
    /// Succeeds when only white space is left.
    Status finish();

    /// A data error at the current position.
    Error data_error(std::string message) const;
    /// Reads the next value and fails with "invalid type: {found}, expected {expected}".
    Error invalid_type(std::string_view expected);
    /// "invalid value: {found}, expected {expected}" for an already read number.
    Error invalid_value(const Number& n, std::string_view expected) const;
    /// A syntax or end-of-input error at the current position.
    Error syntax_error(std::string message) const;

    std::size_t offset() const { return m_pos; }
    /// Moves over `n` bytes at the current place that the caller read itself: one whole value
    /// it checked, in place of reading it here.
    void advance(std::size_t n) { m_pos += n; }

private:
    void skip_ws() {
        // Compact files have no white space between tokens.
        if (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) > ' ') return;
        skip_ws_run();
    }
    void skip_ws_run();
    std::size_t plain_prefix_end(std::size_t from) const;
    Status parse_string_view(std::string_view& out);
    Error eof_error(std::string message) const;
    Status enter();
    Status parse_string(std::string& out);
    Status skip_string();
    Status skip_any_value();
    Result<Number> parse_number();
    Status expect_word(std::string_view word);
    void position(std::size_t at, std::size_t& line, std::size_t& col) const;

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
    // Per open container, by depth: whether an element or member was already read.
    bool m_started[max_depth + 1] = {};
    std::string m_scratch;
    // Whether a number beyond the float range reads (as an infinity) instead of failing.
    bool m_overflow_ok = false;
};

/// Describes a number as the error texts word it: integer `5`, floating point `2.5`.
std::string describe_number(const Number& n);

/// Layout of written JSON.
enum class Layout { Compact, Pretty };

/// A streaming writer: members in the order written, floats always with a fraction or an
/// exponent, non-finite floats as null, strings escaped minimally (UTF-8 kept, "/" kept).
class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact) : m_layout(layout) {}
    /// Writes into `buffer`'s storage; what it held is dropped.
    Writer(Layout layout, std::string buffer) : m_layout(layout), m_out(std::move(buffer)) {
        m_out.clear();
    }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);
    /// A key spelled in the code: a plain name is written in one copy, without a scan.
    template <std::size_t N>
    [[gnu::always_inline]] void key(const char (&k)[N]) {
        const char* end = std::char_traits<char>::find(k, N, '\0');
        const std::string_view name(k, end ? static_cast<std::size_t>(end - k) : N);
        for (char c : name) {
            if (needs_escape(c)) return key(name);
        }
        if (m_layout == Layout::Compact && !m_after_key && !m_stack.empty() &&
            name.size() == N - 1) {
            // A member of the object being written, its size known here: comma, quotes, name
            // and colon in one copy of a fixed size.
            Frame& f = m_stack.back();
            const bool comma = !f.empty;
            f.empty = false;
            char* at = room(N + 2 + (comma ? 1 : 0));
            if (comma) *at++ = ',';
            at[0] = '"';
            std::memcpy(at + 1, k, N - 1);
            at[N] = '"';
            at[N + 1] = ':';
            m_after_key = true;
            return;
        }
        plain_key(name);
    }
    void string(std::string_view s);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void boolean(bool v);
    void null();
    /// A generic value; objects are written in ascending key order.
    void value(const Value& v);
    /// A value already in this writer's layout at the current depth, written as it stands.
    void raw(std::string_view text);
    /// Writes the kept unknown keys as members of the object being written.
    void unknown(const UnknownKeys& keys);

    /// The held value (a text, a number of its kind, a boolean or a generic value), or null.
    template <class T>
    void or_null(const std::optional<T>& v) {
        or_null(v, [this](const T& x) { plain(x); });
    }
    /// The held value written by `write`, or null.
    template <class T, class F>
    void or_null(const std::optional<T>& v, F&& write) {
        if (v) {
            std::forward<F>(write)(*v);
        } else {
            null();
        }
    }
    /// The member `k` with the held value, or null.
    template <class T>
    void or_null(std::string_view k, const std::optional<T>& v) {
        key(k);
        or_null(v);
    }

    Layout layout() const { return m_layout; }
    std::string_view str() const { return {m_out.data(), m_len}; }
    std::string take() {
        m_out.resize(m_len);
        m_len = 0;
        return std::move(m_out);
    }

private:
    template <class T>
    void plain(const T& x) {
        if constexpr (std::is_same_v<T, bool>) {
            boolean(x);
        } else if constexpr (std::is_floating_point_v<T>) {
            f64(x);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            i64(x);
        } else if constexpr (std::is_integral_v<T>) {
            u64(x);
        } else if constexpr (std::is_same_v<T, Value>) {
            value(x);
        } else {
            string(x);
        }
    }

    void before_value();
    void newline_indent();
    void open(char c);
    void close(char c);
    void quoted(std::string_view s);
    /// A key with nothing to escape: quotes, name and colon in one copy.
    void plain_key(std::string_view name);

    /// `n` bytes of room at the end of the text, counted as written.
    char* room(std::size_t n) {
        if (m_out.size() - m_len < n) grow(n);
        char* at = m_out.data() + m_len;
        m_len += n;
        return at;
    }
    void grow(std::size_t n);
    void put(char c) { *room(1) = c; }
    void put(std::string_view s);

    Layout m_layout;
    // The text is the first m_len bytes; the rest is room to write into, so that a write is a
    // copy into place.
    std::string m_out;
    std::size_t m_len = 0;
    struct Frame {
        bool empty = true;
    };
    std::vector<Frame> m_stack;
    bool m_after_key = false;
};

/// Appends `s` as a quoted JSON string.
void append_escaped(std::string& out, std::string_view s);
/// The shortest text of `v` that reads back the same, always with a fraction or an exponent.
std::string format_float(double v);

/// Writes a generic value compactly.
std::string to_compact(const Value& v);

}  // namespace qo_core::json
