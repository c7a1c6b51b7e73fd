// SPDX-License-Identifier: MIT
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qo_core/json/json.h"

namespace qo_core::json {

/// How a record is read: its name in failure texts, its keys in declaration order and which
/// members must be present.
struct StructInfo {
    std::string_view name;                   ///< as in "struct Issue"
    std::span<const std::string_view> keys;  ///< declaration order
    std::uint64_t required = 0;              ///< bit i: member i must be present
    /// Bit i: member i may be missing from an object but not from the array form (a plain
    /// optional member without a default).
    std::uint64_t array_required = 0;
    /// Records that keep unknown keys accept only the object form.
    bool keeps_unknown = false;
    /// A record of a command's arguments: an array longer than the record is refused by its
    /// length ("invalid length {}, expected fewer elements in array"), not as trailing
    /// characters.
    bool argument = false;
};

/// The index of `key` among the record's keys, or their count when it is none of them. A key
/// that is not the one expected most often follows it, when members were left out: the search
/// starts at `from`.
inline std::size_t struct_key_index(const StructInfo& info, std::string_view key,
                                    std::size_t from) {
    const std::size_t n = info.keys.size();
    for (std::size_t i = from; i < n; ++i) {
        if (info.keys[i] == key) return i;
    }
    for (std::size_t i = 0; i < from && i < n; ++i) {
        if (info.keys[i] == key) return i;
    }
    return n;
}

/// Reads a record from an object (or, unless it keeps unknown keys, from an array of its
/// members in declaration order). `read_member(i)` reads member i at the reader's place.
/// Members that don't occur keep the values the record already holds (their defaults).
/// Unknown keys go into `unknown` when given, else their values are read over.
template <class ReadMember>
Status read_struct(Reader& r, const StructInfo& info, ReadMember&& read_member,
                   UnknownKeys* unknown = nullptr) {
    const std::size_t n = info.keys.size();
    Token t = r.peek();
    if (t == Token::Object) {
        QO_TRY(r.begin_object());
        std::uint64_t seen = 0;
        std::string_view key;
        // Records are written in declaration order: the member after the last one is tried first.
        std::size_t next = 0;
        for (;;) {
            const std::string_view likely = next < n ? info.keys[next] : std::string_view{};
            QO_TRY_ASSIGN(bool more, r.next_key_view(key, likely));
            if (!more) break;
            std::size_t i = next;
            if (i >= n || (key.data() != likely.data() && info.keys[i] != key))
                i = struct_key_index(info, key, next);
            next = i + 1;
            if (i == n) {
                if (unknown != nullptr) {
                    QO_TRY(r.read_kept_value_into((*unknown)[std::string(key)]));
                } else {
                    QO_TRY(r.skip_value());
                }
                continue;
            }
            if (seen & (std::uint64_t{1} << i)) {
                return Err{r.data_error(fmt::format("duplicate field `{}`", key))};
            }
            seen |= std::uint64_t{1} << i;
            QO_TRY(read_member(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            if ((info.required & (std::uint64_t{1} << i)) && !(seen & (std::uint64_t{1} << i))) {
                return Err{r.data_error(fmt::format("missing field `{}`", info.keys[i]))};
            }
        }
        return {};
    }
    if (t == Token::Array && !info.keeps_unknown) {
        QO_TRY(r.begin_array());
        std::size_t i = 0;
        for (;;) {
            QO_TRY_ASSIGN(bool more, r.next_element());
            if (!more) break;
            if (i >= n) {
                if (!info.argument) return Err{r.syntax_error("trailing characters")};
                std::size_t length = i;
                for (bool rest = true; rest; ++length) {
                    QO_TRY(r.skip_value());
                    QO_TRY_ASSIGN(rest, r.next_element());
                }
                return Err{r.data_error(
                    fmt::format("invalid length {}, expected fewer elements in array", length))};
            }
            QO_TRY(read_member(i));
            ++i;
        }
        const std::uint64_t needed = info.required | info.array_required;
        for (std::size_t j = i; j < n; ++j) {
            if (needed & (std::uint64_t{1} << j)) {
                return Err{
                    r.data_error(fmt::format("invalid length {}, expected struct {} with {} {}", j,
                                             info.name, n, n == 1 ? "element" : "elements"))};
            }
        }
        return {};
    }
    return Err{r.invalid_type(fmt::format("struct {}", info.name))};
}

/// Parses a whole file or reply: one value read by `read`, then only white space.
template <class T, class Read>
Result<T> parse_whole(std::string_view bytes, Read&& read, T value = T{}) {
    Reader r(bytes);
    QO_TRY(read(r, value));
    QO_TRY(r.finish());
    return value;
}

// Member readers by type. Each fails with the "invalid type" / "invalid value" texts.
Status read_u64(Reader& r, std::uint64_t& out);
Status read_u32(Reader& r, std::uint32_t& out);
Status read_i64(Reader& r, std::int64_t& out);
Status read_f64(Reader& r, double& out);
Status read_text(Reader& r, std::string& out);
Status read_bool(Reader& r, bool& out);
/// A raw JSON value, kept as read.
Status read_raw(Reader& r, Value& out);
/// A JSON array of raw values.
Status read_raw_list(Reader& r, std::vector<Value>& out);

/// null gives none; any other value is read by `inner`.
template <class T, class Inner>
Status read_optional(Reader& r, std::optional<T>& out, Inner&& inner) {
    if (r.peek() == Token::Null) {
        QO_TRY(r.read_null());
        out.reset();
        return {};
    }
    T v{};
    QO_TRY(inner(r, v));
    out = std::move(v);
    return {};
}

/// A JSON array whose elements are read one by one with `element`.
template <class T, class Element>
Status read_list(Reader& r, std::vector<T>& out, Element&& element) {
    out.clear();
    QO_TRY(r.begin_array());
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_element());
        if (!more) break;
        // Read in place; an element that fails to read is not kept.
        if (auto read = element(r, out.emplace_back()); !read.ok()) {
            out.pop_back();
            return read;
        }
    }
    return {};
}

/// One entry of a fixed-text choice: its wire text and its value.
template <class E>
struct Choice {
    std::string_view text;
    E value;
};

/// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_variants(std::span<const std::string_view> texts);

/// Reads a fixed-text choice: the text itself, or an object whose only key is the text and
/// whose value is null.
template <class E, std::size_t N>
Status read_choice(Reader& r, E& out, const Choice<E> (&table)[N]) {
    std::string text;
    bool object_form = r.peek() == Token::Object;
    if (object_form) {
        QO_TRY(r.begin_object());
        QO_TRY_ASSIGN(bool more, r.next_key(text));
        if (!more) return Err{r.data_error("invalid type: map, expected string or map")};
    } else {
        if (r.peek() != Token::String) return Err{r.invalid_type("string or map")};
        QO_TRY(r.read_string_into(text));
    }
    bool found = false;
    for (const auto& c : table) {
        if (c.text == text) {
            out = c.value;
            found = true;
            break;
        }
    }
    if (!found) {
        std::string_view texts[N];
        for (std::size_t i = 0; i < N; ++i) texts[i] = table[i].text;
        return Err{
            r.data_error(fmt::format("unknown variant `{}`, {}", text, expected_variants(texts)))};
    }
    if (object_form) {
        if (r.peek() != Token::Null) return Err{r.invalid_type("unit variant")};
        QO_TRY(r.read_null());
        std::string extra;
        QO_TRY_ASSIGN(bool more, r.next_key(extra));
        if (more) return Err{r.syntax_error("expected `}`")};
    }
    return {};
}

/// The wire text of a choice value.
template <class E, std::size_t N>
std::string_view choice_text(E value, const Choice<E> (&table)[N]) {
    for (const auto& c : table) {
        if (c.value == value) return c.text;
    }
    return {};
}

}  // namespace qo_core::json
