// SPDX-License-Identifier: MIT
// Markdown to HTML on cmark-gfm, with our own links, attachment references and alerts.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "detail/unicode_text.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::sanitize {
namespace {

// Lets markdown_to_html hold the parser in a unique_ptr, so that it is freed however the function
// ends.
struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
// Meant for the root: cmark_node_free takes the whole subtree with it, so nodes still linked into
// the tree need no owner of their own.
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// Starts at the parent, so a node never counts as its own ancestor.
bool has_ancestor(cmark_node* node, cmark_node_type type) {
    for (cmark_node* p = cmark_node_parent(node); p; p = cmark_node_parent(p))
        if (cmark_node_get_type(p) == type) return true;
    return false;
}

// Dropped from the end of an address but allowed inside it. All are ASCII, so removing them byte
// by byte cannot cut a UTF-8 sequence.
constexpr std::string_view k_trailing = "?!.,:;*_~'\"";

bool is_link_end(char32_t cp) {
    return cp == '<' || detail::is_white_space(cp);
}

// The new node belongs to the caller until it is linked into a tree. The literal setter wants a C
// string, hence the terminated copy of the view.
cmark_node* text_node(std::string_view s) {
    cmark_node* n = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(n, std::string(s).c_str());
    return n;
}

// Replaces one text node by plain text and links for every web address in it.
void link_text(cmark_node* node) {
    const char* lit = cmark_node_get_literal(node);
    if (!lit) return;
    std::string_view s = lit;
    static constexpr std::string_view prefixes[] = {"https://", "http://", "www."};
    // pending is the first byte not yet copied into a new node; search is where the next lookup
    // starts. They differ after a rejected candidate, whose text must still be output.
    std::size_t pending = 0;
    std::size_t search = 0;
    bool changed = false;
    for (;;) {
        std::size_t best = std::string_view::npos;
        std::string_view prefix;
        for (auto p : prefixes) {
            std::size_t at = s.find(p, search);
            while (at != std::string_view::npos && !autolink_boundary_ok(s, at))
                at = s.find(p, at + 1);
            if (at < best) {
                best = at;
                prefix = p;
            }
        }
        if (best == std::string_view::npos) break;
        std::size_t end = best + prefix.size();
        while (end < s.size()) {
            auto d = detail::decode_utf8(s, end);
            if (is_link_end(d.cp)) break;
            end += d.len;
        }
        std::string_view cand = s.substr(best, end - best);
        for (;;) {
            std::size_t before = cand.size();
            while (!cand.empty() && k_trailing.find(cand.back()) != std::string_view::npos)
                cand.remove_suffix(1);
            if (!cand.empty() && cand.back() == ')') {
                std::size_t open = 0;
                std::size_t close = 0;
                for (char c : cand) {
                    open += c == '(';
                    close += c == ')';
                }
                if (open < close) cand.remove_suffix(1);
            }
            if (cand.size() == before) break;
        }
        if (cand.size() <= prefix.size()) {
            search = best + prefix.size();
            continue;
        }
        changed = true;
        cmark_node_insert_before(node, text_node(s.substr(pending, best - pending)));
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        std::string url = prefix == "www." ? "http://" + std::string(cand) : std::string(cand);
        cmark_node_set_url(link, url.c_str());
        cmark_node_set_title(link, "");
        cmark_node_append_child(link, text_node(cand));
        cmark_node_insert_before(node, link);
        pending = search = best + cand.size();
    }
    if (!changed) return;
    // s points into the literal owned by node, so the tail must be copied before node is freed.
    cmark_node_insert_before(node, text_node(s.substr(pending)));
    cmark_node_unlink(node);
    cmark_node_free(node);
}

// A picture named only by a file name becomes a reference to the ticket's attachment.
void attachment_reference(cmark_node* image) {
    const char* url = cmark_node_get_url(image);
    std::string_view dest = url ? url : "";
    if (dest.find('/') != std::string_view::npos || dest.find(':') != std::string_view::npos)
        return;
    cmark_node* ref = cmark_node_new(CMARK_NODE_HTML_INLINE);
    // The renderer writes this literal as it stands, so the name has to be escaped here.
    std::string html = "attachment:\"" + escape_html(dest) + "\"";
    cmark_node_set_literal(ref, html.c_str());
    cmark_node_insert_before(image, ref);
    cmark_node_unlink(image);
    cmark_node_free(image);
}

// "> [!NOTE]" on the first line of a block quote makes it an alert.
void alert_block(cmark_node* quote) {
    static constexpr std::string_view kinds[] = {"note", "tip", "important", "warning", "caution"};
    cmark_node* para = cmark_node_first_child(quote);
    if (!para || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return;
    cmark_node* first = cmark_node_first_child(para);
    if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT) return;
    std::string_view lit = cmark_node_get_literal(first);
    lit = detail::trim_white_space_end(lit);
    // Four characters is the least that leaves one between "[!" and "]". For "[!NOTE]" the next
    // line takes 7 - 3 = 4 characters from position 2.
    if (lit.size() < 4 || lit.substr(0, 2) != "[!" || lit.back() != ']') return;
    std::string kind = detail::to_lower(lit.substr(2, lit.size() - 3));
    bool known = false;
    for (auto k : kinds) known = known || kind == k;
    if (!known) return;
    cmark_node* after = cmark_node_next(first);
    // The marker must be alone on its line. In "[!NOTE] *x*" the trimmed text matches, but
    // emphasis follows, so the quote stays a plain one.
    if (after && cmark_node_get_type(after) != CMARK_NODE_SOFTBREAK &&
        cmark_node_get_type(after) != CMARK_NODE_LINEBREAK)
        return;
    // lit dangles from here on; kind is a copy and stays valid. The line break goes too, or the
    // alert would open with an empty line, and a paragraph left without children is removed.
    cmark_node_free(first);
    if (after) cmark_node_free(after);
    if (!cmark_node_first_child(para)) cmark_node_free(para);
    cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
    // Written out raw, which is fine because kind is one of the fixed words above.
    std::string enter = "<blockquote class=\"markdown-alert-" + kind + "\">\n";
    cmark_node_set_on_enter(block, enter.c_str());
    cmark_node_set_on_exit(block, "</blockquote>\n");
    // Unlinking makes the next child the first one, which moves the loop on and keeps the order.
    while (cmark_node* child = cmark_node_first_child(quote)) {
        cmark_node_unlink(child);
        cmark_node_append_child(block, child);
    }
    cmark_node_insert_before(quote, block);
    cmark_node_unlink(quote);
    cmark_node_free(quote);
}

}  // namespace

// Works in one pass, so the ampersands it adds are not escaped again. Apostrophes stay, so in
// attributes the result fits only between double quotes.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

bool autolink_boundary_ok(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    if (pos > text.size()) return false;
    // Decodes a whole code point, so that white space outside ASCII counts as a boundary too.
    char32_t before = detail::decode_utf8_before(text, pos).cp;
    return detail::is_white_space(before) || before == '(' || before == '*' || before == '_' ||
           before == '~';
}

std::string markdown_to_html(std::string_view markdown) {
    static std::once_flag registered;
    // Must come before the lookup by name below, which finds only registered extensions.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // UNSAFE is needed for the raw inline nodes made by attachment_reference; without it the
    // renderer would replace them with a comment.
    const int options = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_HARDBREAKS;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (auto* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
    // The parser splits text at special characters such as "_" and "[". Without merging, addresses
    // and alert markers could be spread over several nodes.
    cmark_consolidate_text_nodes(root.get());

    // Nodes are collected first and changed after the walk, since the iterator must not meet freed
    // nodes.
    std::vector<cmark_node*> texts;
    std::vector<cmark_node*> images;
    std::vector<cmark_node*> quotes;
    cmark_iter* iter = cmark_iter_new(root.get());
    for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_BLOCK_QUOTE && ev == CMARK_EVENT_ENTER) {
            quotes.push_back(node);
        } else if (type == CMARK_NODE_IMAGE && ev == CMARK_EVENT_ENTER) {
            // Replacing an outer image frees its children, so a nested image in the list would
            // become a dangling pointer.
            if (!has_ancestor(node, CMARK_NODE_IMAGE)) images.push_back(node);
        } else if (type == CMARK_NODE_TEXT) {
            if (!has_ancestor(node, CMARK_NODE_LINK) && !has_ancestor(node, CMARK_NODE_IMAGE))
                texts.push_back(node);
        }
    }
    cmark_iter_free(iter);
    // Has to run before alert_block, which frees marker text nodes that are also in texts.
    for (auto* t : texts) link_text(t);
    for (auto* i : images) attachment_reference(i);
    // Innermost first, so that a quote inside a quote is handled before its parent moves.
    for (auto it = quotes.rbegin(); it != quotes.rend(); ++it) alert_block(*it);

    // The extension list comes from the parser, which therefore has to live until rendering is
    // done.
    char* html =
        cmark_render_html(root.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
    std::string out = html ? html : "";
    std::free(html);
    return out;
}

}  // namespace qo_core::sanitize
