// SPDX-License-Identifier: MIT
#include "qo_core/json/record.h"

#include <limits>

namespace qo_core::json {

namespace {

// Reads JSON values into typed C++ outputs, reporting a mismatch as a returned error. The typed
// readers peek at the next token first, so a wrong kind of value is reported against the expected
// type before anything is read. Numeric readers share one helper for that check, then switch on
// the kind of the parsed number to decide whether it fits. Where a number's kind or range is
// rejected, the output keeps its previous value.
Result<Number> number_or_type_error(Reader& r, std::string_view expected) {
    if (r.peek() != Token::Number) return Err{r.invalid_type(expected)};
    std::size_t before = r.offset();
    (void)before;
    return r.read_number();
}

}  // namespace

Status read_u64(Reader& r, std::uint64_t& out) {
    QO_TRY_ASSIGN(Number n, number_or_type_error(r, "u64"));
    switch (n.kind) {
        case Number::Kind::Unsigned:
            out = n.u;
            return {};
        case Number::Kind::Signed:
            // Refused without looking at n.i, so a value reaches a u64 only when it arrives as
            // Unsigned.
            return Err{r.invalid_value(n, "u64")};
        case Number::Kind::Float:
            break;
    }
    // Floats fail by kind, not by value: 2.0 held as a Float is not narrowed to 2.
    return Err{r.data_error(fmt::format("invalid type: {}, expected u64", describe_number(n)))};
}

Status read_u32(Reader& r, std::uint32_t& out) {
    QO_TRY_ASSIGN(Number n, number_or_type_error(r, "u32"));
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // Must precede the cast, which would wrap: 4294967296 would be stored as 0.
            if (n.u > std::numeric_limits<std::uint32_t>::max())
                return Err{r.invalid_value(n, "u32")};
            out = static_cast<std::uint32_t>(n.u);
            return {};
        case Number::Kind::Signed:
            return Err{r.invalid_value(n, "u32")};
        case Number::Kind::Float:
            break;
    }
    return Err{r.data_error(fmt::format("invalid type: {}, expected u32", describe_number(n)))};
}

Status read_i64(Reader& r, std::int64_t& out) {
    QO_TRY_ASSIGN(Number n, number_or_type_error(r, "i64"));
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // The limit is cast so that both sides compare as unsigned. 9223372036854775807 passes
            // and 9223372036854775808 is an error.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Err{r.invalid_value(n, "i64")};
            }
            out = static_cast<std::int64_t>(n.u);
            return {};
        case Number::Kind::Signed:
            out = n.i;
            return {};
        case Number::Kind::Float:
            break;
    }
    return Err{r.data_error(fmt::format("invalid type: {}, expected i64", describe_number(n)))};
}

Status read_f64(Reader& r, double& out) {
    QO_TRY_ASSIGN(Number n, number_or_type_error(r, "f64"));
    switch (n.kind) {
        case Number::Kind::Unsigned:
            // Integers above 2^53 may be rounded here without an error, as with 9007199254740993.
            out = static_cast<double>(n.u);
            break;
        case Number::Kind::Signed:
            out = static_cast<double>(n.i);
            break;
        case Number::Kind::Float:
            out = n.f;
            break;
    }
    return {};
}

Status read_text(Reader& r, std::string& out) {
    if (r.peek() != Token::String) return Err{r.invalid_type("a string")};
    return r.read_string_into(out);
}

Status read_bool(Reader& r, bool& out) {
    Token t = r.peek();
    if (t != Token::True && t != Token::False) return Err{r.invalid_type("a boolean")};
    QO_TRY_ASSIGN(out, r.read_bool());
    return {};
}

// Makes no token check of its own, which lets read_raw_list use it for elements of mixed kinds.
Status read_raw(Reader& r, Value& out) {
    return r.read_value_into(out);
}

Status read_raw_list(Reader& r, std::vector<Value>& out) {
    if (r.peek() != Token::Array) return Err{r.invalid_type("a sequence")};
    return read_list(r, out, read_raw);
}

// Three names a, b and c give "expected one of `a`, `b`, `c`", in the order supplied.
std::string expected_variants(std::span<const std::string_view> texts) {
    if (texts.empty()) return "there are no variants";
    if (texts.size() == 1) return fmt::format("expected `{}`", texts[0]);
    if (texts.size() == 2) return fmt::format("expected `{}` or `{}`", texts[0], texts[1]);
    std::string s = "expected one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) s += ", ";
        s += fmt::format("`{}`", texts[i]);
    }
    return s;
}

}  // namespace qo_core::json
