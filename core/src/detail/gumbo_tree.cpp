// SPDX-License-Identifier: MIT
#include "detail/gumbo_tree.h"

#include <algorithm>

namespace qo_core::detail {
namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Elements that close without an end tag, or close themselves when the next one starts.
bool needs_no_end(std::string_view name) {
    static constexpr std::string_view names[] = {
        "area", "base", "br",     "col", "dd",    "dt",     "embed", "hr", "img", "input", "li",
        "link", "meta", "option", "p",   "param", "source", "td",    "th", "tr",  "track", "wbr"};
    for (auto n : names)
        if (name.size() == n.size()) {
            bool same = true;
            // Setting bit 0x20 turns an ASCII capital into its small letter and leaves digits
            // unchanged, so "BR" matches "br" and "H1" would compare as "h1".
            for (std::size_t i = 0; i < n.size() && same; ++i) same = (name[i] | 0x20) == n[i];
            if (same) return true;
        }
    return false;
}

}  // namespace

// One pass over the "<" characters, without building a tree. For "<div><p><b></b></div>" the depth
// goes 1 for div, stays there for p, rises to 2 for b and falls back to 0, so the result is 2.
std::size_t rough_nesting_depth(std::string_view html) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        if (i + 1 >= html.size()) break;
        if (html[i + 1] == '/') {
            // A surplus end tag must not take the unsigned depth below zero, where it would wrap
            // to a huge number.
            if (depth > 0) --depth;
            continue;
        }
        // Comments, doctypes and a bare "<" in text, as in "a < b", do not count as tags.
        if (!is_ascii_letter(html[i + 1])) continue;
        std::size_t end = i + 1;
        while (end < html.size() &&
               (is_ascii_letter(html[end]) || (html[end] >= '0' && html[end] <= '9')))
            ++end;
        if (needs_no_end(html.substr(i + 1, end - i - 1))) continue;
        std::size_t close = html.find('>', end);
        // A tag that ends in "/>" opens no level. The ">" is searched from the end of the name, so
        // the index before it is within the text.
        if (close != std::string_view::npos && html[close - 1] == '/') continue;
        deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

std::string without_tags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    while (pos < html.size()) {
        std::size_t open = html.find('<', pos);
        if (open == std::string_view::npos) {
            out.append(html.substr(pos));
            break;
        }
        out.append(html.substr(pos, open - pos));
        std::size_t close = html.find('>', open);
        // A "<" that is not followed by any ">" drops the rest of the text: "a<b>c</b>d" gives
        // "acd", but "a<b" gives "a".
        if (close == std::string_view::npos) break;
        pos = close + 1;
    }
    return out;
}

}  // namespace qo_core::detail
