// SPDX-License-Identifier: MIT
// test-label: unit
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qo_core/json/json.h"
#include "qo_core/json/record.h"

namespace qo_core::json {
namespace {

// Checks the JSON reader, the writer and the record reading built on them, mostly by comparing
// whole error texts or whole outputs. error_of reads one generic value and then calls finish, so
// it reports a fault inside the value first and leftover text second. The record tests run a small
// struct through read_struct with and without keeping unknown keys. Where kept values are written
// again, the reader's choice of number kind decides the text that the writer gives.
std::string error_of(std::string_view text) {
    Reader r(text);
    auto v = r.read_value();
    if (!v.ok()) return v.error().text();
    auto f = r.finish();
    return f.ok() ? std::string("ok") : f.error().text();
}

// Wraps inner in depth arrays, so nested(2) gives [[1]].
std::string nested(int depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, WholeTextRules) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} \r\n\t ", "ok"},
        {"{}}", "trailing characters at line 1 column 3"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{'a':1}", "key must be a string at line 1 column 2"},
        {"[NaN]", "expected value at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[\"a", "EOF while parsing a string at line 1 column 3"},
        {"{\"a\":[1,", "EOF while parsing a value at line 1 column 8"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 8"},
        {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        {"01", "trailing characters at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
        {nested(127), "ok"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
    };
    // The label is cut to 40 bytes because the nested rows are more than 250 bytes long.
    for (const auto& row : rows) {
        EXPECT_EQ(error_of(row.text), row.expected) << row.text.substr(0, 40);
    }
}

TEST(JsonReader, SkippedValuesMayNestToAnyDepth) {
    // 500 levels are far beyond the 127 that read_value accepts; skipping has to cope with them,
    // since an unknown member may hold such a value.
    std::string deep = "{\"x\":" + nested(500) + ",\"y\":2}";
    Reader r(deep);
    ASSERT_TRUE(r.skip_value().ok());
    EXPECT_TRUE(r.finish().ok());
    // Skipping still checks the grammar, so a comma before a closing bracket is refused here too.
    Reader bad("[[1,]]");
    EXPECT_EQ(bad.skip_value().error().message, "trailing comma");
}

TEST(JsonReader, NumbersKeepTheirKind) {
    // The second number is the largest unsigned 64-bit value and the third the smallest signed
    // one. The last is one above the unsigned range and becomes a float instead of wrapping to 0.
    // A minus zero also becomes a float, as an integer could not keep its sign.
    Reader r("[0, 18446744073709551615, -9223372036854775808, -0, 2.0, 1e2, 18446744073709551616]");
    auto v = r.read_value();
    ASSERT_TRUE(v.ok());
    const Value& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_EQ(a[1].get<std::uint64_t>(), 18446744073709551615ull);
    // is_number_integer is true for unsigned numbers as well, so the second test is needed to tell
    // the signed kind apart.
    EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
    EXPECT_TRUE(a[3].is_number_float());
    // The sign bit is looked at because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(a[3].get<double>()));
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_EQ(
        to_compact(a),
        "[0,18446744073709551615,-9223372036854775808,-0.0,2.0,100.0,18446744073709551616.0]");
}

TEST(JsonReader, StringsDecodeEscapesAndSurrogates) {
    Reader r(R"("a\"\\\/\b\f\n\r\t\u0041\u017c\ud83d\ude00")");
    auto s = r.read_string();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, "a\"\\/\b\f\n\r\tA\xC5\xBC\xF0\x9F\x98\x80");
}

TEST(JsonReader, ObjectsSortKeysAndKeepTheLastRepeat) {
    // Keys are ordered by byte value, so "B" comes before "a". A repeated key is no error for a
    // generic value and the later 3 replaces 1, whereas a record refuses a repeat of its own keys.
    Reader r(R"({"b":1,"a":{"d":1,"c":2},"b":3,"B":0})");
    auto v = r.read_value();
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(to_compact(*v), R"({"B":0,"a":{"c":2,"d":1},"b":3})");
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    // The same calls run for both layouts, since commas, line breaks and indents come from the
    // writer. Empty arrays and objects stay on one line even in the pretty layout.
    for (auto layout : {Layout::Pretty, Layout::Compact}) {
        Writer w(layout);
        w.begin_object();
        w.key("a");
        w.u64(1);
        w.key("list");
        w.begin_array();
        w.f64(1.0);
        w.i64(-2);
        w.begin_object();
        w.end_object();
        w.end_array();
        w.key("empty");
        w.begin_array();
        w.end_array();
        w.key("text");
        w.string("ż/\"\x01\n");
        w.end_object();
        if (layout == Layout::Pretty) {
            EXPECT_EQ(w.str(),
                      "{\n  \"a\": 1,\n  \"list\": [\n    1.0,\n    -2,\n    {}\n  ],\n"
                      "  \"empty\": [],\n  \"text\": \"ż/\\\"\\u0001\\n\"\n}");
        } else {
            EXPECT_EQ(w.str(),
                      "{\"a\":1,\"list\":[1.0,-2,{}],\"empty\":[],\"text\":\"ż/\\\"\\u0001\\n\"}");
        }
    }
}

// Texts are scanned eight bytes at a time: a byte to escape is found at every place of a word
// and of a short tail, in keys and values, and bytes at or above 0x80 pass as they are.
TEST(JsonWriter, EscapesFoundAtEveryPlace) {
    // A plain encoder that goes byte by byte, against which the writer's output is compared. The
    // cast to unsigned char matters where char is signed: 0xC5 would be negative there, count as
    // below 0x20 and be escaped by mistake.
    const auto reference = [](std::string_view s) {
        std::string out = "\"";
        for (char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += ch;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c < 0x20) {
                out += fmt::format("\\u{:04x}", c);
            } else {
                out += ch;
            }
        }
        return out + "\"";
    };
    // Sizes up to 39 cover texts of zero to four full words, with tails of zero to seven bytes.
    for (std::size_t size = 1; size < 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            // The first five bytes must be escaped, and the zero byte also shows that the length
            // bounds the text, not a terminator. The last three must pass unchanged; 0x7f and the
            // space lie close to the ranges that a word-wide test has to tell apart.
            for (char stop : {'"', '\\', '\n', '\x1f', '\0', '\x7f', '\xc5', ' '}) {
                std::string text(size, 'a');
                text[at] = stop;
                Writer w;
                w.begin_object();
                w.key(text);
                w.string(text);
                w.end_object();
                EXPECT_EQ(w.str(), "{" + reference(text) + ":" + reference(text) + "}")
                    << "size " << size << ", byte " << int(stop) << " at " << at;
            }
        }
    }
}

TEST(JsonWriter, OptionalValuesOrNull) {
    Writer w;
    w.begin_array();
    w.or_null(std::optional<std::string>("a"));
    w.or_null(std::optional<std::uint32_t>(7));
    w.or_null(std::optional<std::int64_t>(-7));
    w.or_null(std::optional<double>(2.0));
    w.or_null(std::optional<bool>(false));
    w.or_null(std::optional<Value>(Value::array({1})));
    w.or_null(std::optional<std::string>());
    // With a function the present value is handed to it and it does the writing, here doubling 3
    // to 6. For an absent value the writer puts null by itself and must not call the function,
    // which the next line checks.
    w.or_null(std::optional<int>(3), [&](int v) { w.u64(static_cast<std::uint64_t>(v) * 2); });
    w.or_null(std::optional<int>(), [&](int) { ADD_FAILURE() << "an absent value is written"; });
    w.begin_object();
    // The form with a key writes the key even when the value is absent, so the member appears as
    // null instead of vanishing.
    w.or_null("k", std::optional<double>());
    w.end_object();
    w.end_array();
    EXPECT_EQ(w.str(), R"(["a",7,-7,2.0,false,[1],null,6,null,{"k":null}])");
}

// Keys spelled as arrays: a name to escape is escaped, and an array without its terminating
// zero is read to its end only.
TEST(JsonWriter, KeysFromArrays) {
    // There is no zero byte in this array, so its size must bound the read; going on to look for a
    // terminator would run past the end.
    const char unterminated[3] = {'a', 'b', 'c'};
    // The rest of this array is zero bytes, and the key has to stop at the first of them, giving
    // "id" and not eight bytes.
    const char named[8] = "id";
    Writer w(Layout::Pretty);
    w.begin_object();
    w.key("say \"hi\"");
    w.u64(1);
    w.key(unterminated);
    w.u64(2);
    w.key(named);
    w.u64(3);
    w.end_object();
    EXPECT_EQ(w.str(), "{\n  \"say \\\"hi\\\"\": 1,\n  \"abc\": 2,\n  \"id\": 3\n}");
}

TEST(JsonWriter, FloatsAlwaysCarryAFractionAndNeverAreNonFinite) {
    EXPECT_EQ(format_float(1.0), "1.0");
    EXPECT_EQ(format_float(0.1), "0.1");
    EXPECT_EQ(format_float(-0.0), "-0.0");
    // A number with an exponent gets no ".0" added, because the exponent already makes it read
    // back as a float.
    EXPECT_EQ(format_float(1e100), "1e+100");
    // JSON has no spelling for infinities or NaN, so null stands in for them.
    EXPECT_EQ(format_float(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(format_float(std::nan("")), "null");
    // These include the smallest positive and the largest finite double, and one that needs 17
    // digits. Reading the text must give back exactly the same value, so the comparison allows no
    // tolerance.
    for (double d : {0.30000000000000004, 5e-324, 1.7976931348623157e308, 123456.789}) {
        std::string text = format_float(d);
        Reader r(text);
        auto n = r.read_number();
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(n->f, d);
    }
}

// A small record of each family, in the shape every stored record uses.
struct Pair {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::string> note;
    // The 7 stays when the member is absent, which tells a default apart from a zero that was
    // read.
    std::uint32_t count = 7;
    // Filled only when read_pair is told to keep unknown keys.
    UnknownKeys unknown;
};

// The order is part of the contract: a key's position is its index in the switch of read_pair, its
// bit in the masks and its place in the array form. Adding or moving a key means changing those
// together.
constexpr std::string_view pair_keys[] = {"id", "name", "note", "count"};

// Bit i of a mask belongs to key i, so 0b0011 covers id and name and 0b0100 covers note.
// read_struct finds the key and calls back with its index, and the callback reads the value
// straight into the member. With keeps_unknown false the map pointer is null and further members
// are read over.
Status read_pair(Reader& r, Pair& p, bool keeps_unknown) {
    const StructInfo info{"Pair", pair_keys, 0b0011, 0b0100, keeps_unknown};
    return read_struct(
        r, info,
        [&](std::size_t i) -> Status {
            switch (i) {
                case 0:
                    return read_u64(r, p.id);
                case 1:
                    return read_text(r, p.name);
                case 2:
                    return read_optional(r, p.note, read_text);
                default:
                    return read_u32(r, p.count);
            }
        },
        keeps_unknown ? &p.unknown : nullptr);
}

// Returns the message without line and column, so the rows need not count columns.
std::string pair_error(std::string_view text, bool keeps = false) {
    auto p = parse_whole<Pair>(text, [&](Reader& r, Pair& v) { return read_pair(r, v, keeps); });
    return p.ok() ? "ok" : p.error().message;
}

TEST(RecordReader, FailureTexts) {
    struct Row {
        const char* text;
        bool keeps;
        const char* expected;
    };
    // A repeated unknown key is accepted while a repeated known one is not. A count of 4294967295
    // is the largest that fits in 32 bits, and one more is refused instead of wrapping. The array
    // form must give a place to each member, even to those an object may omit, so [1,"a"] is too
    // short. It is refused altogether when unknown keys are kept.
    const Row rows[] = {
        {R"({"id":1,"name":"a"})", false, "ok"},
        {R"({"name":"a"})", false, "missing field `id`"},
        {R"({})", false, "missing field `id`"},
        {R"({"id":1,"id":2,"name":"a"})", false, "duplicate field `id`"},
        {R"({"id":1,"name":"a","x":1,"x":2})", false, "ok"},
        {R"({"ID":1,"name":"a"})", false, "missing field `id`"},
        // A key is the text it decodes to, whether written plain or escaped, in any order.
        {R"({"name":"a","i\u0064":1})", false, "ok"},
        {R"({"id":1,"i\u0064":2,"name":"a"})", false, "duplicate field `id`"},
        {R"({"idx":1,"i":2,"name":"a"})", false, "missing field `id`"},
        {R"({"id":1,"name":"a","name":"b"})", false, "duplicate field `name`"},
        {R"({"id":-1,"name":"a"})", false, "invalid value: integer `-1`, expected u64"},
        {R"({"id":1.0,"name":"a"})", false, "invalid type: floating point `1.0`, expected u64"},
        {R"({"id":"1","name":"a"})", false, "invalid type: string \"1\", expected u64"},
        {R"({"id":1,"name":null})", false, "invalid type: null, expected a string"},
        {R"({"id":1,"name":"a","count":4294967295})", false, "ok"},
        {R"({"id":1,"name":"a","count":4294967296})", false,
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"id":1,"name":"a","count":-0})", false,
         "invalid type: floating point `-0.0`, expected u32"},
        {R"({"id":1,"name":"a","count":null})", false, "invalid type: null, expected u32"},
        {R"([1,"a",null,3])", false, "ok"},
        {R"([1])", false, "invalid length 1, expected struct Pair with 4 elements"},
        {R"([1,"a"])", false, "invalid length 2, expected struct Pair with 4 elements"},
        {R"([1,"a",null,3,4])", false, "trailing characters"},
        {R"([1,"a"])", true, "invalid type: sequence, expected struct Pair"},
        {R"(5)", false, "invalid type: integer `5`, expected struct Pair"},
        // A number beyond the float range is well-formed where it is read over or kept.
        {R"({"id":1,"name":"a","x":[1.5e+9999]})", false, "ok"},
        {R"({"id":1,"name":"a","x":-1.5e+9999})", true, "ok"},
        {R"({"id":1e400,"name":"a"})", false, "number out of range"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pair_error(row.text, row.keeps), row.expected) << row.text;
}

TEST(RecordReader, DefaultsAndKeptUnknownKeys) {
    // The kept keys come back sorted by byte value, Zeta before alpha, and the object inside z is
    // sorted too. Numbers keep their kind: -0 returns as -0.0, 1e2 as 100.0, and the largest
    // unsigned value loses no digits.
    auto p = parse_whole<Pair>(
        R"({"id":1,"name":"a","alpha":[1.0,-0,18446744073709551615,1e2],"Zeta":1,"z":{"b":1,"a":2}})",
        [](Reader& r, Pair& v) { return read_pair(r, v, true); });
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->count, 7u);
    EXPECT_FALSE(p->note.has_value());
    Writer w;
    w.begin_object();
    w.key("id");
    w.u64(p->id);
    // Adds the kept members to the object that is already open, so it must come between
    // begin_object and end_object.
    w.unknown(p->unknown);
    w.end_object();
    EXPECT_EQ(
        w.str(),
        R"({"id":1,"Zeta":1,"alpha":[1.0,-0.0,18446744073709551615,100.0],"z":{"a":2,"b":1}})");
}

TEST(RecordReader, NumbersBeyondTheFloatRange) {
    // Kept under an unknown key as an infinity, which is written as null.
    auto p = parse_whole<Pair>(R"({"id":1,"name":"a","big":[1.5e+9999,2]})",
                               [](Reader& r, Pair& v) { return read_pair(r, v, true); });
    ASSERT_TRUE(p.ok()) << p.error().text();
    Writer w;
    w.begin_object();
    w.unknown(p->unknown);
    w.end_object();
    EXPECT_EQ(w.str(), R"({"big":[null,2]})");
    // A float member refuses it, and so does a generic value that is read as data.
    auto f = parse_whole<double>("1.5e+9999", read_f64);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().message, "number out of range");
    // Column 15 is the closing brace: the range is judged once the whole number has been read.
    EXPECT_EQ(error_of(R"({"a":1.5e+9999})"), "number out of range at line 1 column 15");
}

enum class Kind { Easy8, Redmine };
// One table serves both directions, read_choice from text to value and choice_text from value to
// text.
constexpr Choice<Kind> kinds[] = {{"easy8", Kind::Easy8}, {"redmine", Kind::Redmine}};

TEST(RecordReader, FixedTextChoices) {
    struct Row {
        const char* text;
        const char* expected;
    };
    // A choice may be a plain string or an object with the name as its key and null as its value.
    // A second key fails where the closing brace was due, and names are case-sensitive.
    const Row rows[] = {
        {R"("redmine")", "ok"},
        {R"({"easy8":null})", "ok"},
        {R"({"easy8":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"easy8":null,"redmine":null})", "expected `}`"},
        {R"("Easy8")", "unknown variant `Easy8`, expected `easy8` or `redmine`"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
    };
    for (const auto& row : rows) {
        Kind k = Kind::Easy8;
        auto res = parse_whole<Kind>(
            row.text, [](Reader& r, Kind& v) { return read_choice(r, v, kinds); }, k);
        EXPECT_EQ(res.ok() ? std::string("ok") : res.error().message, row.expected) << row.text;
    }
    EXPECT_EQ(choice_text(Kind::Redmine, kinds), "redmine");
}

}  // namespace
}  // namespace qo_core::json
