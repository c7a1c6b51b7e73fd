// SPDX-License-Identifier: MIT
// HTML to Markdown on gumbo's tree: headings, paragraphs, emphasis, code, links, pictures,
// lists, block quotes, rules and tables; everything else gives its text.
#include <string>
#include <vector>

#include "detail/gumbo_tree.h"
#include "detail/unicode_text.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::sanitize {
namespace {

// Renders a parsed HTML tree as Markdown in one growing string. html_to_markdown parses the text,
// has Converter walk from the root, then squeezes the newlines and trims. Converter::node picks
// the form by tag: inline elements write straight to the end of out, while block elements build
// their content in a string of their own, call end_block and add themselves with a blank line
// after. Containers come back to node through blocks and inline_content, which raise depth. Past
// k_max_depth a subtree is written as plain text by append_raw_text, which does not recurse, so
// deep nesting cannot use up the call stack.
constexpr int k_max_depth = 200;

// Only these five ASCII characters count, so a non-breaking space is kept as text.
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A missing attribute and an empty one both give an empty view, so callers cannot tell them apart.
// The view points into gumbo's tree and must not outlive it.
std::string_view attr(const GumboElement& e, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? std::string_view(a->value) : std::string_view{};
}

// Reads the element member of the node's union, so callers check the node type first.
const GumboVector& children_of(const GumboNode* n) {
    return n->v.element.children;
}

const GumboNode* child_at(const GumboNode* n, unsigned i) {
    return static_cast<const GumboNode*>(children_of(n).data[i]);
}

// Text with runs of HTML white space collapsed and Markdown's own characters escaped.
void append_text(std::string& out, std::string_view text) {
    for (char c : text) {
        if (is_html_space(c)) {
            // The test looks at the end of out, not at the previous input character, so a run
            // split over two text nodes still gives one space: "a " followed by " b" becomes "a
            // b".
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
            continue;
        }
        // The less-than sign is escaped as well, or text that merely looks like a tag would be
        // read back as HTML.
        if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']' || c == '<')
            out += '\\';
        out += c;
    }
}

// Collects the text below a node as it stands, with no escaping and no collapsing, which is what
// code needs. It keeps its own stack instead of recursing, and node relies on that once the depth
// limit is passed.
void append_raw_text(std::string& out, const GumboNode* n) {
    std::vector<const GumboNode*> stack{n};
    while (!stack.empty()) {
        const GumboNode* cur = stack.back();
        stack.pop_back();
        if (cur->type == GUMBO_NODE_TEXT || cur->type == GUMBO_NODE_WHITESPACE ||
            cur->type == GUMBO_NODE_CDATA) {
            out += cur->v.text.text;
        } else if (cur->type == GUMBO_NODE_ELEMENT || cur->type == GUMBO_NODE_TEMPLATE) {
            GumboTag t = cur->v.element.tag;
            // The children are not pushed either, so the whole script or style is left out.
            if (t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_STYLE) continue;
            if (t == GUMBO_TAG_BR) out += '\n';
            const GumboVector& kids = children_of(cur);
            // Children go on in reverse so that the first one is popped first and the text keeps
            // document order. The decrement inside the test lets the unsigned index stop after 0
            // and makes an empty list do nothing.
            for (unsigned i = kids.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(kids.data[i]));
        }
    }
}

std::string trim_spaces(std::string s) {
    std::size_t b = 0;
    while (b < s.size() && is_html_space(s[b])) ++b;
    // The end never moves below b, so a string of nothing but white space gives an empty result
    // instead of a negative length.
    std::size_t e = s.size();
    while (e > b && is_html_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Prefixes every line of a block; the first line may take a different prefix.
std::string prefix_lines(std::string_view block, std::string_view first, std::string_view rest) {
    std::string out;
    // The prefix waits for the first character of a line, because an empty line takes a shorter
    // one. With "> " for both prefixes, "a", an empty line and "b" become "> a", ">" and "> b".
    bool at_start = true;
    bool first_line = true;
    for (char c : block) {
        if (at_start) {
            std::string_view p = first_line ? first : rest;
            // An empty line takes the prefix without its trailing spaces.
            if (c == '\n')
                while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
            out += p;
            at_start = false;
            first_line = false;
        }
        out += c;
        if (c == '\n') at_start = true;
    }
    // An empty block has no character to set off the prefix, so it is added here; an empty list
    // item still shows its marker.
    if (first_line) out += first;
    return out;
}

// Has no data members: all state travels in out and depth, so calls on one object do not affect
// each other.
class Converter {
public:
    std::string blocks(const GumboNode* n, int depth);

private:
    void inline_content(std::string& out, const GumboNode* n, int depth);
    void node(std::string& out, const GumboNode* n, int depth);
    std::string list(const GumboNode* n, bool ordered, int depth);
    std::string table(const GumboNode* n, int depth);
    std::string code_block(const GumboNode* n);
};

// Leaves exactly one blank line after earlier content, however that content ended, and nothing
// when out is empty. Calling it twice changes nothing more, so each block can call it without
// knowing what came before.
void end_block(std::string& out) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    if (!out.empty()) out += "\n\n";
}

// Renders the children into a new string and trims it, so the caller can prefix it or place it as
// one block.
std::string Converter::blocks(const GumboNode* n, int depth) {
    std::string out;
    for (unsigned i = 0; i < children_of(n).length; ++i) node(out, child_at(n, i), depth + 1);
    return trim_spaces(std::move(out));
}

// Unlike blocks, this adds to the caller's string, so append_text and end_block see what was
// written before these children.
void Converter::inline_content(std::string& out, const GumboNode* n, int depth) {
    for (unsigned i = 0; i < children_of(n).length; ++i) node(out, child_at(n, i), depth + 1);
}

std::string Converter::code_block(const GumboNode* n) {
    std::string lang;
    auto language_of = [&](const GumboElement& e) {
        std::string_view cls = attr(e, "class");
        std::size_t at = cls.find("language-");
        if (at == std::string_view::npos) return;
        // 9 is the length of "language-". For the class "hl language-cpp dark" the match is at 3,
        // the name runs from 12 to 15, and lang becomes "cpp".
        std::size_t end = at + 9;
        while (end < cls.size() && !is_html_space(cls[end])) ++end;
        lang = std::string(cls.substr(at + 9, end - at - 9));
    };
    language_of(n->v.element);
    // The class of an inner code element counts only when it is the sole child; a text node beside
    // it, even white space, turns this off.
    if (lang.empty() && children_of(n).length == 1) {
        const GumboNode* c = child_at(n, 0);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_CODE)
            language_of(c->v.element);
    }
    std::string code;
    append_raw_text(code, n);
    // The closing fence brings its own line break, so one final newline is dropped to avoid an
    // empty last line.
    if (!code.empty() && code.back() == '\n') code.pop_back();
    // The fence must be longer than any run of backticks in the code, or the block would end
    // early. Code holding three in a row gets a fence of four.
    std::string fence = "```";
    while (code.find(fence) != std::string::npos) fence += '`';
    return fence + lang + "\n" + code + "\n" + fence;
}

std::string Converter::list(const GumboNode* n, bool ordered, int depth) {
    std::string out;
    long number = 1;
    if (ordered) {
        std::string_view start = attr(n->v.element, "start");
        if (!start.empty()) {
            long v = 0;
            bool ok = start.size() < 9;
            for (char c : start) {
                if (c < '0' || c > '9')
                    ok = false;
                else
                    v = v * 10 + (c - '0');
            }
            // A start such as "-3" or "3a" leaves the numbering at 1, while "0" is accepted.
            if (ok) number = v;
        }
    }
    for (unsigned i = 0; i < children_of(n).length; ++i) {
        const GumboNode* c = child_at(n, i);
        // Text between the items is dropped. An element becomes an item whatever its tag.
        if (c->type != GUMBO_NODE_ELEMENT) continue;
        std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
        std::string item = blocks(c, depth + 1);
        if (!out.empty()) out += '\n';
        // Later lines are indented by the marker's width, which keeps them inside the item: two
        // spaces under "- ", four under "10. ".
        out += prefix_lines(item, marker, std::string(marker.size(), ' '));
    }
    return out;
}

std::string Converter::table(const GumboNode* n, int depth) {
    std::vector<std::vector<std::string>> rows;
    std::vector<const GumboNode*> trs;
    // Rows in document order, nested tables left to their cells.
    std::vector<std::pair<const GumboNode*, unsigned>> walk{{n, 0}};
    while (!walk.empty()) {
        // Both names refer into walk, so they must not be used after a push_back, which can move
        // the storage.
        auto& [cur, idx] = walk.back();
        if (idx >= children_of(cur).length) {
            walk.pop_back();
            continue;
        }
        // The index moves on before a section is pushed, so the walk resumes at the next child
        // when that section is done.
        const GumboNode* c = child_at(cur, idx++);
        if (c->type != GUMBO_NODE_ELEMENT) continue;
        GumboTag t = c->v.element.tag;
        // Only row groups are entered, so a caption gives no output and rows inside a cell are not
        // taken for rows of this table.
        if (t == GUMBO_TAG_TR)
            trs.push_back(c);
        else if (t == GUMBO_TAG_THEAD || t == GUMBO_TAG_TBODY || t == GUMBO_TAG_TFOOT)
            walk.push_back({c, 0});
    }
    std::size_t columns = 0;
    for (const GumboNode* tr : trs) {
        std::vector<std::string> cells;
        for (unsigned i = 0; i < children_of(tr).length; ++i) {
            const GumboNode* td = child_at(tr, i);
            if (td->type != GUMBO_NODE_ELEMENT) continue;
            std::string cell;
            inline_content(cell, td, depth + 1);
            std::string flat;
            for (char ch : trim_spaces(cell)) {
                // A table row must fit on one line, so line breaks inside a cell become spaces; a
                // bar is escaped because it would start a new cell.
                if (ch == '\n') ch = ' ';
                if (ch == '|') flat += '\\';
                flat += ch;
            }
            cells.push_back(flat);
        }
        columns = std::max(columns, cells.size());
        rows.push_back(std::move(cells));
    }
    // Also covers rows that hold no cells, for which no header could be written.
    if (rows.empty() || columns == 0) return {};
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Short rows are filled with empty cells: beside a row of three, a row with one cell gets
        // two more.
        rows[r].resize(columns);
        out += '|';
        for (const auto& cell : rows[r]) out += ' ' + cell + " |";
        out += '\n';
        // Markdown tables need a header, so the first row serves as one even when it did not come
        // from a thead.
        if (r == 0) {
            out += '|';
            for (std::size_t k = 0; k < columns; ++k) out += " --- |";
            out += '\n';
        }
    }
    out.pop_back();
    return out;
}

void Converter::node(std::string& out, const GumboNode* n, int depth) {
    switch (n->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            append_text(out, n->v.text.text);
            return;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        default:
            return;
    }
    const GumboElement& e = n->v.element;
    // The whole subtree is finished here: its raw text is escaped and collapsed like other text,
    // and its markup is lost.
    if (depth > k_max_depth) {
        std::string raw;
        append_raw_text(raw, n);
        append_text(out, raw);
        return;
    }
    // Markdown does not take a mark as opening or closing when white space sits just inside it, so
    // the content is trimmed first. A trailing space moves outside: "a " in bold gives "**a** ".
    auto wrap = [&](std::string_view mark) {
        std::string inner;
        inline_content(inner, n, depth);
        std::string t = trim_spaces(inner);
        if (t.empty()) return;
        if (!inner.empty() && is_html_space(inner.front()) && !out.empty() && out.back() != ' ')
            out += ' ';
        out += mark;
        out += t;
        out += mark;
        if (!inner.empty() && is_html_space(inner.back())) out += ' ';
    };
    switch (e.tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
            return;
        case GUMBO_TAG_BR:
            while (!out.empty() && out.back() == ' ') out.pop_back();
            // Two spaces before the newline make a hard break; spaces already there were removed
            // so that there are exactly two.
            out += "  \n";
            return;
        case GUMBO_TAG_HR:
            // The blank line matters: "---" directly below a line of text would turn that text
            // into a heading.
            end_block(out);
            out += "---\n\n";
            return;
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: {
            std::string inner;
            inline_content(inner, n, depth);
            end_block(out);
            // Relies on the six heading tags being consecutive in GumboTag: H3 gives 2 + 1 = 3
            // marks.
            out += std::string(static_cast<std::size_t>(e.tag - GUMBO_TAG_H1 + 1), '#') + " ";
            // A heading ends with its line, so a break inside it becomes a space.
            for (char c : trim_spaces(inner)) out += c == '\n' ? ' ' : c;
            out += "\n\n";
            return;
        }
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
            wrap("**");
            return;
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
            wrap("_");
            return;
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_S:
        case GUMBO_TAG_STRIKE:
            wrap("~~");
            return;
        case GUMBO_TAG_CODE: {
            std::string code;
            append_raw_text(code, n);
            std::string fence = "`";
            while (code.find(fence) != std::string::npos) fence += '`';
            // A backtick at either edge would merge with the fence, so a space is put between
            // them. Code made of one backtick and x gets a fence of two and a space on both sides.
            bool pad = !code.empty() && (code.front() == '`' || code.back() == '`');
            out += fence + (pad ? " " : "") + code + (pad ? " " : "") + fence;
            return;
        }
        case GUMBO_TAG_PRE:
            end_block(out);
            out += code_block(n) + "\n\n";
            return;
        case GUMBO_TAG_A: {
            std::string inner;
            inline_content(inner, n, depth);
            std::string text = trim_spaces(inner);
            std::string_view href = attr(e, "href");
            // An anchor without a target, such as a named one, keeps only its text.
            if (href.empty()) {
                out += text;
                return;
            }
            std::string dest;
            for (char c : href) {
                // A space or a bare parenthesis could end the destination early. "a b(1)" is
                // written as "a%20b\(1\)".
                if (c == '(' || c == ')' || c == ' ')
                    dest += c == ' ' ? "%20" : std::string("\\") + c;
                else
                    dest += c;
            }
            out += "[" + text + "](" + dest;
            std::string_view title = attr(e, "title");
            if (!title.empty()) {
                out += " \"";
                for (char c : title) {
                    if (c == '"') out += '\\';
                    out += c;
                }
                out += '"';
            }
            out += ')';
            return;
        }
        case GUMBO_TAG_IMG: {
            std::string_view src = attr(e, "src");
            if (src.empty()) return;
            std::string alt;
            append_text(alt, attr(e, "alt"));
            out += "![" + alt + "](" + std::string(src) + ")";
            return;
        }
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL: {
            std::string l = list(n, e.tag == GUMBO_TAG_OL, depth);
            end_block(out);
            out += l + "\n\n";
            return;
        }
        case GUMBO_TAG_BLOCKQUOTE: {
            // The content is complete before it is prefixed, so a quote inside a quote ends up
            // with "> > " on its lines.
            std::string inner = blocks(n, depth);
            end_block(out);
            out += prefix_lines(inner, "> ", "> ") + "\n\n";
            return;
        }
        case GUMBO_TAG_TABLE: {
            std::string t = table(n, depth);
            end_block(out);
            out += t + "\n\n";
            return;
        }
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_ADDRESS: {
            std::string inner = blocks(n, depth);
            end_block(out);
            // Empty content still adds two newlines; the next end_block or the final pass in
            // html_to_markdown takes the surplus away.
            out += inner + "\n\n";
            return;
        }
        // An element without a case, such as a span, leaves no mark of its own and its children
        // flow into the same text.
        default:
            inline_content(out, n, depth);
            return;
    }
}

}  // namespace

std::string html_to_markdown(std::string_view html) {
    detail::GumboTree tree(html);
    if (!tree.root()) return {};
    Converter converter;
    std::string md = converter.blocks(tree.root(), 0);
    // Blank lines never come more than one in a row, and lines carry no stray spaces.
    std::string out;
    out.reserve(md.size());
    int newlines = 0;
    for (char c : md) {
        if (c == '\n') {
            // The third and later newlines of a run are dropped, so four come out as two. Any
            // other character, a space included, restarts the count.
            if (++newlines > 2) continue;
        } else {
            newlines = 0;
        }
        out += c;
    }
    return std::string(detail::trim_white_space(out));
}

}  // namespace qo_core::sanitize
