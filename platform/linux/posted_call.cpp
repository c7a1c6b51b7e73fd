// SPDX-License-Identifier: MIT
#include "qo_platform_linux/posted_call.h"

#include <nlohmann/json.hpp>

namespace qo_platform_linux {

namespace {

// Finds the ends of the envelope's parts only; what lies inside a value is left to its reader.
class Scanner {
public:
    // The text is viewed, not copied, and the tokens handed out are views into it, so its buffer
    // must outlive both.
    explicit Scanner(std::string_view text) : m_text(text) {}

    void skip_ws() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // Moves on only when `c` is there. A failed take leaves the character for the next try, which
    // lets split_posted_call test for ',' and then for '}'.
    bool take(char c) {
        skip_ws();
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    bool at_end() {
        skip_ws();
        return m_pos == m_text.size();
    }
    // A string token with its quotes, escapes left as they are.
    std::optional<std::string_view> string_token() {
        skip_ws();
        const std::size_t start = m_pos;
        if (m_pos >= m_text.size() || m_text[m_pos] != '"') return std::nullopt;
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            // The character after a backslash is stepped over, so \" does not end the token. A
            // backslash at the very end runs out of text and gives none.
            if (m_text[m_pos] == '\\') {
                ++m_pos;
            } else if (m_text[m_pos] == '"') {
                ++m_pos;
                return m_text.substr(start, m_pos - start);
            }
        }
        return std::nullopt;
    }
    // One value: up to the comma or brace that ends it outside strings and brackets.
    std::optional<std::string_view> value_token() {
        skip_ws();
        const std::size_t start = m_pos;
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '"') {
                // A string is passed over whole, so commas and brackets inside it are not counted.
                if (!string_token()) return std::nullopt;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // A closing bracket at depth 0 belongs to the envelope; it stays unread for the
                // caller's take('}').
                if (depth == 0) break;
                // For [1,{"a":2}] the depth goes 1, 2, 1, 0, so the comma inside it does not end
                // the value.
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++m_pos;
        }
        // The text ran out inside an open bracket.
        if (depth != 0) return std::nullopt;
        std::string_view v = m_text.substr(start, m_pos - start);
        // The scan also took the blanks before the ending comma or brace. Without this trim, `null
        // ` would not match "null" in split_posted_call.
        while (!v.empty() &&
               (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r'))
            v.remove_suffix(1);
        // Nothing stood between the colon and the end, as in {"cmd":,}.
        if (v.empty()) return std::nullopt;
        return v;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::optional<std::string> decoded_string(std::string_view token) {
    // With exceptions off, bad JSON gives a discarded value, which is not a string, so both cases
    // end in none.
    auto v = nlohmann::json::parse(token, nullptr, false);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

}  // namespace

std::optional<PostedCall> split_posted_call(std::string_view text) {
    Scanner s(text);
    if (!s.take('{')) return std::nullopt;
    std::optional<std::string> name;
    std::optional<std::string_view> args;
    // An empty object skips the loop and is refused below for want of a name.
    if (!s.take('}')) {
        do {
            auto key_token = s.string_token();
            if (!key_token || !s.take(':')) return std::nullopt;
            auto key = decoded_string(*key_token);
            auto value = s.value_token();
            if (!key || !value) return std::nullopt;
            if (*key == "cmd") {
                // A second "cmd" is refused rather than letting one of the two win; "args" is
                // treated the same way.
                if (name) return std::nullopt;
                name = decoded_string(*value);
                if (!name) return std::nullopt;
            } else if (*key == "args") {
                if (args) return std::nullopt;
                // Kept as raw text and not parsed here. Keys other than these two are passed over.
                args = *value;
            }
        } while (s.take(','));
        // A trailing comma never gets here: the loop goes round again and finds no key.
        if (!s.take('}')) return std::nullopt;
    }
    if (!s.at_end() || !name || name->empty()) return std::nullopt;
    // {"cmd":"open","args":[1, 2]} gives open and [1, 2] unchanged; missing or null args become
    // {}. The arguments are copied out of the view, so they no longer depend on `text`.
    PostedCall call{std::move(*name), std::string(args && *args != "null" ? *args : "{}")};
    return call;
}

}  // namespace qo_platform_linux
