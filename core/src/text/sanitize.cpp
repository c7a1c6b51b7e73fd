// SPDX-License-Identifier: MIT
// The HTML cleaner: an allow-list walk over gumbo's tree that writes the kept HTML back.
#include "qo_core/text/sanitize.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>

#include "detail/gumbo_tree.h"
#include "detail/unicode_text.h"
#include "qo_core/base/url_parts.h"

namespace qo_core::sanitize {
namespace {

using detail::decode_utf8;
using detail::decode_utf8_before;
using detail::is_white_space;

constexpr std::string_view k_code_languages[] = {
    "json", "javascript", "js",    "typescript", "ts",  "php",  "ruby", "python", "yaml", "yml",
    "sql",  "bash",       "shell", "sh",         "xml", "html", "css",  "go",     "rust", "diff"};

// Kept elements deeper than this are unwrapped; browsers flatten deeper trees anyway.
constexpr std::size_t k_max_depth = 256;

// Passes of the cleaner before its output is taken as settled (see `clean_html`).
constexpr int k_max_passes = 4;

bool is_void(std::string_view name) {
    return name == "br" || name == "img" || name == "hr" || name == "wbr" || name == "area" ||
           name == "col";
}

bool is_url_attribute(std::string_view name) {
    return name == "href" || name == "src" || name == "cite" || name == "longdesc" ||
           name == "action" || name == "formaction" || name == "poster" || name == "background";
}

// Code points the parser reads as U+FFFD when they stand in the text as themselves, but keeps
// when they come as a character reference: controls, noncharacters.
bool needs_reference(std::uint32_t cp) {
    return (cp >= 0x01 && cp <= 0x08) || cp == 0x0B || (cp >= 0x0E && cp <= 0x1F) ||
           (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// The parser's text is valid UTF-8; a byte that is not is written as U+FFFD, as it reads.
std::size_t append_escaped_char(std::string& out, std::string_view text, std::size_t i,
                                bool attribute) {
    char c = text[i];
    switch (c) {
        case '&':
            out += "&amp;";
            return 1;
        case '<':
            out += "&lt;";
            return 1;
        case '>':
            out += "&gt;";
            return 1;
        case '"':
            out += attribute ? "&quot;" : "\"";
            return 1;
        case '\0':
            return 1;
        case '\r':
            out += "&#13;";
            return 1;
        default:
            break;
    }
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
        if (needs_reference(u))
            out += fmt::format("&#x{:X};", u);
        else
            out += c;
        return 1;
    }
    auto d = decode_utf8(text, i);
    if (d.cp == 0xFFFD && d.len == 1) {
        out += "\xEF\xBF\xBD";
    } else if (d.cp == 0xA0) {
        out += "&nbsp;";
    } else if (needs_reference(d.cp)) {
        out += fmt::format("&#x{:X};", static_cast<std::uint32_t>(d.cp));
    } else {
        out.append(text.substr(i, d.len));
    }
    return d.len;
}

// ASCII that text writes as itself, taken in runs.
constexpr auto k_plain_text_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>';
    plain['\t'] = plain['\n'] = plain['\f'] = true;
    return plain;
}();

void append_escaped_text(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && k_plain_text_bytes[static_cast<unsigned char>(text[run])])
            ++run;
        out.append(text, i, run - i);
        i = run;
        if (i < text.size()) i += append_escaped_char(out, text, i, false);
    }
}

void append_escaped_attribute(std::string& out, std::string_view value) {
    for (std::size_t i = 0; i < value.size();) i += append_escaped_char(out, value, i, true);
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// One cleaning pass over one text; holds the base address parsed once.
class Walker {
public:
    Walker(const Config& config, std::string_view base, std::string& out)
        : m_config(config), m_base_text(base), m_out(out) {}

    void run(const GumboNode* root);
    /// Whether an edit may have left a tree that parses differently from the one written.
    bool unsettled() const { return m_unsettled; }

private:
    struct Frame {
        const GumboNode* node;
        unsigned next;
        const char* close;  // end tag to write, or null for an unwrapped element
    };

    void element(const GumboNode* node, std::vector<Frame>& stack);
    bool unwrap_may_reparse(const GumboNode* node);
    void open_tag(std::string_view name, const GumboElement& e);
    std::optional<std::string> clean_url(std::string_view value);
    void text(std::string_view t);

    const Config& m_config;
    std::string m_base_text;
    std::string& m_out;
    bool m_unsettled = false;
    std::size_t m_scan_budget = 1'000'000;
    bool m_pre_start = false;
    std::size_t m_kept_depth = 0;
    // Kept links still open: a link inside a link never reads back as written.
    std::size_t m_open_links = 0;
    bool m_base_tried = false;
    url_parts::UrlHandle m_base;
};

void Walker::text(std::string_view t) {
    if (t.empty()) return;
    // The parser drops one line feed right after <pre>; write it twice so that it survives.
    if (m_pre_start && t.front() == '\n') m_out += '\n';
    m_pre_start = false;
    append_escaped_text(m_out, t);
}

void Walker::run(const GumboNode* root) {
    std::vector<Frame> stack;
    stack.push_back({root, 0, nullptr});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const GumboVector& children = top.node->v.element.children;
        if (top.next >= children.length) {
            if (top.close) {
                m_out += "</";
                m_out += top.close;
                m_out += '>';
                --m_kept_depth;
                if (std::string_view(top.close) == "a") --m_open_links;
                m_pre_start = false;
            }
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
        switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text(child->v.text.text);
                break;
            case GUMBO_NODE_COMMENT:
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(child, stack);
                break;
            case GUMBO_NODE_DOCUMENT:
                break;
        }
    }
}

bool is_table_part(GumboTag t) {
    return t == GUMBO_TAG_TABLE || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_THEAD ||
           t == GUMBO_TAG_TFOOT || t == GUMBO_TAG_TR || t == GUMBO_TAG_COLGROUP ||
           t == GUMBO_TAG_SELECT;
}

// Inline elements that may stand wherever text stands, without changing how text around them
// parses.
bool is_plain_inline(GumboTag t) {
    switch (t) {
        case GUMBO_TAG_A:
        case GUMBO_TAG_ABBR:
        case GUMBO_TAG_B:
        case GUMBO_TAG_BDI:
        case GUMBO_TAG_BDO:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_CITE:
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_DATA:
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_DFN:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
        case GUMBO_TAG_IMG:
        case GUMBO_TAG_INS:
        case GUMBO_TAG_KBD:
        case GUMBO_TAG_MARK:
        case GUMBO_TAG_Q:
        case GUMBO_TAG_S:
        case GUMBO_TAG_SAMP:
        case GUMBO_TAG_SMALL:
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_STRIKE:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_SUB:
        case GUMBO_TAG_SUP:
        case GUMBO_TAG_TIME:
        case GUMBO_TAG_TT:
        case GUMBO_TAG_U:
        case GUMBO_TAG_VAR:
        case GUMBO_TAG_WBR:
        case GUMBO_TAG_FONT:
        case GUMBO_TAG_BIG:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
            return true;
        default:
            return false;
    }
}

// Dropping an element and keeping its content in place is safe when the content is text and
// plain inline elements, and no text lands straight in a table. Anything else may read back
// as a different tree, so the output is cleaned again.
bool Walker::unwrap_may_reparse(const GumboNode* node) {
    const GumboNode* parent = node->parent;
    bool in_table =
        parent && parent->type == GUMBO_NODE_ELEMENT && is_table_part(parent->v.element.tag);
    std::vector<const GumboNode*> todo{node};
    while (!todo.empty()) {
        const GumboNode* n = todo.back();
        todo.pop_back();
        if (m_scan_budget == 0) return true;
        --m_scan_budget;
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            const auto* c = static_cast<const GumboNode*>(kids.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_CDATA) {
                if (in_table) return true;
            } else if (c->type == GUMBO_NODE_ELEMENT || c->type == GUMBO_NODE_TEMPLATE) {
                if (c->type == GUMBO_NODE_TEMPLATE ||
                    c->v.element.tag_namespace != GUMBO_NAMESPACE_HTML ||
                    !is_plain_inline(c->v.element.tag))
                    return true;
                todo.push_back(c);
            }
        }
    }
    return false;
}

void Walker::element(const GumboNode* node, std::vector<Frame>& stack) {
    const GumboElement& e = node->v.element;
    std::string_view name =
        e.tag == GUMBO_TAG_UNKNOWN ? std::string_view{} : gumbo_normalized_tagname(e.tag);
    if (!name.empty() && m_config.clean_content_tags.count(name)) return;
    bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
    bool keep = html && !name.empty() && m_config.tags.count(name) && m_kept_depth < k_max_depth;
    if (!keep) {
        if (!m_unsettled)
            m_unsettled = !html || m_kept_depth >= k_max_depth || unwrap_may_reparse(node);
        stack.push_back({node, 0, nullptr});
        return;
    }
    if (e.tag == GUMBO_TAG_A && m_open_links > 0) m_unsettled = true;
    open_tag(name, e);
    if (is_void(name)) return;
    ++m_kept_depth;
    if (e.tag == GUMBO_TAG_A) ++m_open_links;
    m_pre_start = name == "pre";
    stack.push_back({node, 0, gumbo_normalized_tagname(e.tag)});
}

void Walker::open_tag(std::string_view name, const GumboElement& e) {
    m_pre_start = false;
    m_out += '<';
    m_out += name;
    auto per_tag = m_config.tag_attributes.find(name);
    auto classes = m_config.allowed_classes.find(name);
    bool is_link = name == "a" && !m_config.link_rel.empty();
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
        std::string_view an = a->name;
        std::string_view value = a->value;
        if (an == "class" && classes != m_config.allowed_classes.end()) {
            std::string kept;
            std::size_t pos = 0;
            while (pos < value.size()) {
                std::size_t end = value.find_first_of(" \t\n\f\r", pos);
                if (end == std::string_view::npos) end = value.size();
                std::string_view one = value.substr(pos, end - pos);
                if (!one.empty() && classes->second.count(one)) {
                    if (!kept.empty()) kept += ' ';
                    kept += one;
                }
                pos = end + 1;
            }
            if (kept.empty()) continue;
            m_out += " class=\"";
            append_escaped_attribute(m_out, kept);
            m_out += '"';
            continue;
        }
        if (is_link && an == "rel") continue;
        bool allowed = m_config.generic_attributes.count(an) ||
                       (per_tag != m_config.tag_attributes.end() && per_tag->second.count(an));
        if (!allowed) continue;
        if (is_url_attribute(an)) {
            auto url = clean_url(value);
            if (!url) continue;
            m_out += ' ';
            m_out += an;
            m_out += "=\"";
            append_escaped_attribute(m_out, *url);
            m_out += '"';
            continue;
        }
        m_out += ' ';
        m_out += an;
        m_out += "=\"";
        append_escaped_attribute(m_out, value);
        m_out += '"';
    }
    if (is_link) {
        m_out += " rel=\"";
        append_escaped_attribute(m_out, m_config.link_rel);
        m_out += '"';
    }
    m_out += '>';
}

std::optional<std::string> Walker::clean_url(std::string_view value) {
    // As browsers read an address: outer controls and spaces dropped, tabs and line ends
    // removed wherever they stand.
    std::size_t b = 0;
    std::size_t e = value.size();
    while (b < e && static_cast<unsigned char>(value[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(value[e - 1]) <= 0x20) --e;
    std::string url;
    url.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        char c = value[i];
        if (c != '\t' && c != '\n' && c != '\r') url += c;
    }
    if (!url.empty() && is_ascii_alpha(url[0])) {
        std::size_t i = 1;
        while (i < url.size() && (is_ascii_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') ||
                                  url[i] == '+' || url[i] == '-' || url[i] == '.'))
            ++i;
        if (i < url.size() && url[i] == ':') {
            std::string scheme;
            for (std::size_t k = 0; k < i; ++k)
                scheme += static_cast<char>(url[k] >= 'A' && url[k] <= 'Z' ? url[k] + 32 : url[k]);
            if (!m_config.url_schemes.count(scheme)) return std::nullopt;
            return url;
        }
    }
    if (m_config.relative == RelativeUrls::PassThrough) return url;
    if (!m_base_tried) {
        m_base_tried = true;
        m_base = url_parts::parse(m_base_text.c_str());
    }
    // A base that does not parse breaks the "valid QO base url" invariant of the callers;
    // relative addresses are then dropped rather than guessed.
    if (!m_base) return std::nullopt;
    for (char& c : url)
        if (c == '\\') c = '/';
    url_parts::UrlHandle joined =
        url_parts::join(m_base.get(), url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (!joined) return std::nullopt;
    return url_parts::part(joined.get(), CURLUPART_URL);
}

std::string apply_quote_step(std::string html) {
    constexpr std::string_view marker = "<blockquote";
    if (html.find(marker) == std::string::npos) return html;
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = html.find(marker, pos);
        if (at == std::string::npos) {
            out.append(html, pos, std::string::npos);
            break;
        }
        // Markers are removed until none is left, so that cleaning again removes nothing more.
        std::string piece(std::string_view(html).substr(pos, at - pos));
        for (;;) {
            std::string next = strip_quote_markers(piece);
            if (next == piece) break;
            piece = std::move(next);
        }
        out += piece;
        out += marker;
        pos = at + marker.size();
    }
    return out;
}

struct Pass {
    std::string html;
    bool unsettled;
};

// Elements that the parser nests exactly as written when they carry no attributes, are closed
// in order and a paragraph stands only at the top: no repair, no implied end tag.
constexpr std::string_view k_plain_tags[] = {"b", "br", "code", "del",    "em",  "i",   "ins",
                                             "p", "s",  "span", "strong", "sub", "sup", "u"};
constexpr std::size_t k_plain_depth = 16;

// The place of a plain element's name in `k_plain_tags`, or -1.
int plain_tag(std::string_view name) {
    switch (name.size()) {
        case 1:
            switch (name[0]) {
                case 'b':
                    return 0;
                case 'i':
                    return 5;
                case 'p':
                    return 7;
                case 's':
                    return 8;
                case 'u':
                    return 13;
                default:
                    return -1;
            }
        case 2:
            return name == "br" ? 1 : name == "em" ? 4 : -1;
        case 3:
            return name == "del"   ? 3
                   : name == "ins" ? 6
                   : name == "sub" ? 11
                   : name == "sup" ? 12
                                   : -1;
        case 4:
            return name == "code" ? 2 : name == "span" ? 9 : -1;
        case 6:
            return name == "strong" ? 10 : -1;
        default:
            return -1;
    }
}

// How the short way below takes each byte: as text written as it stands, as text written as a
// reference, as the start of a tag, not at all, or as the lead of a multi-byte character.
enum PlainByte : unsigned char {
    plain_text,
    plain_escaped,
    plain_tag_start,
    plain_stop,
    plain_high
};
constexpr auto k_plain_bytes = [] {
    std::array<PlainByte, 256> kind{};
    for (int c = 0; c < 0x20; ++c) kind[c] = plain_stop;
    kind['\t'] = kind['\n'] = kind['\f'] = plain_text;
    kind['&'] = plain_stop;  // a character reference
    kind['>'] = plain_escaped;
    kind['<'] = plain_tag_start;
    kind[0x7F] = plain_stop;
    for (int c = 0x80; c < 0x100; ++c) kind[c] = plain_high;
    return kind;
}();

// Per plain element: 1 when the configuration takes it as the short way needs, -1 when not,
// 0 not looked up yet.
using PlainAllowed = std::array<std::int8_t, std::size(k_plain_tags)>;

std::int8_t plain_allowed(const Config& config, std::string_view name) {
    const bool keep = !config.tags.empty();
    return !config.clean_content_tags.count(name) && (!keep || config.tags.count(name)) ? 1 : -1;
}

// The walk's output for markup the parser reads as written, without parsing it: text that is
// valid UTF-8 with no character reference, carriage return or code point the parser replaces,
// and only the plain elements above, each kept by the configuration or, when it keeps no
// element, unwrapped. Writes the kept markup to `kept` and, when given, the text alone to
// `text`; `kept` is null for a configuration that keeps no element. False, with the outputs
// unspecified, for anything else.
bool clean_plain(std::string_view html, const Config& config, PlainAllowed& allowed,
                 std::string* kept, std::string* text) {
    std::array<std::uint8_t, k_plain_depth> open{};
    std::size_t depth = 0;
    std::uint32_t open_set = 0;
    std::size_t run_from = 0;  // text not written yet
    const auto write = [&](std::string_view piece, bool is_text) {
        if (kept) kept->append(piece);
        if (text && is_text) text->append(piece);
    };
    const auto write_run = [&](std::size_t to) {
        write(html.substr(run_from, to - run_from), true);
    };
    std::size_t i = 0;
    while (i < html.size()) {
        switch (k_plain_bytes[static_cast<unsigned char>(html[i])]) {
            case plain_text:
                ++i;
                continue;
            case plain_stop:
                return false;
            case plain_escaped:
                write_run(i);
                write("&gt;", true);
                run_from = ++i;
                continue;
            case plain_high: {
                const auto d = decode_utf8(html, i);
                if ((d.cp == 0xFFFD && d.len == 1) || needs_reference(d.cp) || d.cp == 0xFEFF)
                    return false;
                if (d.cp == 0xA0) {
                    write_run(i);
                    write("&nbsp;", true);
                    run_from = i + d.len;
                }
                i += d.len;
                continue;
            }
            case plain_tag_start:
                break;
        }
        std::size_t at = i + 1;
        const bool closing = at < html.size() && html[at] == '/';
        if (closing) ++at;
        const std::size_t name_from = at;
        while (at < html.size() && html[at] >= 'a' && html[at] <= 'z') ++at;
        const int tag = plain_tag(html.substr(name_from, at - name_from));
        if (tag < 0) return false;
        const std::string_view name = k_plain_tags[tag];
        const bool line_break = tag == 1;
        const std::string_view rest = html.substr(at);
        std::size_t end = 0;  // the tag's length after its name
        if (rest.starts_with(">"))
            end = 1;
        else if (line_break && !closing && rest.starts_with("/>"))
            end = 2;
        else if (line_break && !closing && rest.starts_with(" />"))
            end = 3;
        if (end == 0) return false;
        if (allowed[tag] == 0) allowed[tag] = plain_allowed(config, name);
        if (allowed[tag] < 0) return false;
        if (closing) {
            if (depth == 0 || open[depth - 1] != tag) return false;
            --depth;
            open_set &= ~(1u << tag);
        } else if (!line_break) {
            if (depth == k_plain_depth || (tag == 7 && depth > 0) || (open_set & (1u << tag)))
                return false;
            open[depth++] = static_cast<std::uint8_t>(tag);
            open_set |= 1u << tag;
        }
        write_run(i);
        if (kept) {
            *kept += closing ? "</" : "<";
            *kept += name;
            *kept += '>';
        }
        i = at + end;
        run_from = i;
    }
    if (depth != 0) return false;
    write_run(html.size());
    return true;
}

Pass clean_once(std::string_view html, const Config& config, std::string_view base,
                bool quote_step) {
    std::string out;
    out.reserve(html.size() + html.size() / 8);
    bool unsettled = false;
    PlainAllowed allowed{};
    const bool keep = !config.tags.empty();
    if (!clean_plain(html, config, allowed, keep ? &out : nullptr, keep ? nullptr : &out)) {
        out.clear();
        detail::GumboTree parse(html);
        Walker walker(config, base, out);
        if (parse.root()) walker.run(parse.root());
        // Markup the parser had to repair (a node moved out of a table, misnested formatting,
        // an item inside an item) gives trees that written markup may not read back as.
        unsettled = walker.unsettled() || parse.had_errors();
    }
    if (quote_step) out = apply_quote_step(std::move(out));
    return {std::move(out), unsettled};
}

const Config& strip_all_config() {
    static const Config config = [] {
        Config c;
        c.clean_content_tags = {"script", "style"};
        return c;
    }();
    return config;
}

// Removing or unwrapping elements can leave a tree that the parser would build differently
// (a block inside a paragraph, a row straight inside a table), and so can a tree the parser
// built while repairing broken markup. Such output is cleaned again until it reads back as
// itself, so the result is always a fixed point.
std::string clean_settled(std::string_view html, const Config& config, std::string_view base,
                          bool quote_step) {
    Pass pass = clean_once(html, config, base, quote_step);
    if (!pass.unsettled || config.tags.empty()) return std::move(pass.html);
    for (int i = 1; i < k_max_passes; ++i) {
        Pass again = clean_once(pass.html, config, base, quote_step);
        if (again.html == pass.html) return std::move(pass.html);
        pass = std::move(again);
    }
    // Never seen in practice; plain text is stable under every configuration.
    return clean_once(pass.html, strip_all_config(), {}, false).html;
}

Config make_display_config() {
    Config c = stock_config();
    auto& img = c.tag_attributes["img"];
    img.insert("data-att");
    for (auto name : {"src", "width", "height", "align"}) img.erase(std::string(name));
    std::set<std::string, std::less<>> classes(language_class_names().begin(),
                                               language_class_names().end());
    c.allowed_classes["pre"] = classes;
    c.allowed_classes["code"] = classes;
    c.relative = RelativeUrls::Resolve;
    return c;
}

}  // namespace

Config stock_config() {
    Config c;
    c.tags = {"a",      "abbr",   "acronym",    "area",   "article", "aside",      "b",
              "bdi",    "bdo",    "blockquote", "br",     "caption", "center",     "cite",
              "code",   "col",    "colgroup",   "data",   "dd",      "del",        "details",
              "dfn",    "div",    "dl",         "dt",     "em",      "figcaption", "figure",
              "footer", "h1",     "h2",         "h3",     "h4",      "h5",         "h6",
              "header", "hgroup", "hr",         "i",      "img",     "ins",        "kbd",
              "li",     "map",    "mark",       "nav",    "ol",      "p",          "pre",
              "q",      "rp",     "rt",         "rtc",    "ruby",    "s",          "samp",
              "small",  "span",   "strike",     "strong", "sub",     "summary",    "sup",
              "table",  "tbody",  "td",         "th",     "thead",   "time",       "tr",
              "tt",     "u",      "ul",         "var",    "wbr"};
    c.clean_content_tags = {"script", "style"};
    c.generic_attributes = {"lang", "title"};
    c.tag_attributes = {
        {"a", {"href", "hreflang"}},
        {"bdo", {"dir"}},
        {"blockquote", {"cite"}},
        {"col", {"align", "char", "charoff", "span"}},
        {"colgroup", {"align", "char", "charoff", "span"}},
        {"del", {"cite", "datetime"}},
        {"hr", {"align", "size", "width"}},
        {"img", {"align", "alt", "height", "src", "width"}},
        {"ins", {"cite", "datetime"}},
        {"ol", {"start"}},
        {"q", {"cite"}},
        {"table", {"align", "char", "charoff", "summary"}},
        {"tbody", {"align", "char", "charoff"}},
        {"td", {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
        {"th", {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
        {"thead", {"align", "char", "charoff"}},
        {"tr", {"align", "char", "charoff"}},
    };
    c.url_schemes = {"bitcoin", "ftp",         "ftps",   "geo",    "http",  "https", "im",
                     "irc",     "ircs",        "magnet", "mailto", "mms",   "mx",    "news",
                     "nntp",    "openpgp4fpr", "sip",    "sms",    "smsto", "ssh",   "tel",
                     "url",     "webcal",      "wtai",   "xmpp"};
    c.link_rel = "noopener noreferrer";
    return c;
}

std::string clean_html(std::string_view html, const Config& config) {
    return clean_settled(html, config, config.base, false);
}

std::string sanitize_html(std::string_view html, std::string_view base_url) {
    static const Config display = make_display_config();
    std::string_view trimmed = base_url;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    std::string base(trimmed);
    base += '/';
    return clean_settled(html, display, base, true);
}

std::string strip_quote_markers(std::string_view piece) {
    std::string_view t = detail::trim_white_space_end(piece);
    constexpr std::string_view end_p = "</p>";
    constexpr std::string_view gt = "&gt;";
    if (t.size() < end_p.size() || t.substr(t.size() - end_p.size()) != end_p)
        return std::string(piece);
    std::string_view u = detail::trim_white_space_end(t.substr(0, t.size() - end_p.size()));
    if (u.size() < gt.size() || u.substr(u.size() - gt.size()) != gt || u == gt)
        return std::string(piece);
    std::size_t marker = u.size() - gt.size();
    if (marker == 0 || !is_white_space(decode_utf8_before(u, marker).cp)) return std::string(piece);
    std::string out(detail::trim_white_space_end(u.substr(0, marker)));
    out += end_p;
    out += piece.substr(t.size());
    return out;
}

const std::vector<std::string>& language_class_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (auto lang : k_code_languages) {
            v.emplace_back(lang);
            v.push_back("language-" + std::string(lang));
        }
        return v;
    }();
    return names;
}

std::string strip_all_markup(std::string_view html) {
    return clean_once(html, strip_all_config(), {}, false).html;
}

CleanedAndStripped clean_stock_and_strip(std::string_view html) {
    static const Config stock = stock_config();
    static const PlainAllowed allowed = [] {
        PlainAllowed a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = plain_allowed(stock, k_plain_tags[i]);
        return a;
    }();
    CleanedAndStripped out;
    // Whatever the stock configuration takes, the one that strips all takes too.
    PlainAllowed known = allowed;
    out.cleaned.reserve(html.size() + html.size() / 8);
    out.stripped.reserve(html.size());
    if (!clean_plain(html, stock, known, &out.cleaned, &out.stripped)) {
        out.cleaned = clean_html(html, stock);
        out.stripped = strip_all_markup(html);
    }
    return out;
}

std::vector<std::string> drop_quoted_lines(std::string_view text) {
    std::vector<std::string> lines;
    detail::for_each_line(text, [&](std::string_view line) {
        if (detail::trim_white_space_start(line).substr(0, 4) != "&gt;") lines.emplace_back(line);
    });
    return lines;
}

std::string html_to_text(std::string_view html) {
    static constexpr std::string_view markers[] = {"</p>",   "<br>",   "<br/>",
                                                   "<br />", "</div>", "</li>"};
    std::string marked(html);
    for (auto m : markers) {
        std::string next;
        next.reserve(marked.size());
        std::size_t pos = 0;
        for (;;) {
            std::size_t at = marked.find(m, pos);
            if (at == std::string::npos) {
                next.append(marked, pos, std::string::npos);
                break;
            }
            next.append(marked, pos, at - pos + m.size());
            next += '\n';
            pos = at + m.size();
        }
        marked = std::move(next);
    }
    static const Config text_config = [] {
        Config c;
        c.clean_content_tags = {"blockquote", "script", "style"};
        return c;
    }();
    std::string cleaned = clean_once(marked, text_config, {}, false).html;
    std::string out;
    bool first = true;
    for (const auto& line : drop_quoted_lines(cleaned)) {
        if (!first) out += '\n';
        first = false;
        out += line;
    }
    return out;
}

}  // namespace qo_core::sanitize
