// SPDX-License-Identifier: MIT
// The texts: may use base, json, records.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qo_core::sanitize {

/// How addresses without a scheme are treated by the cleaner.
enum class RelativeUrls {
    PassThrough,  ///< kept as written
    Resolve,      ///< joined to the configured base address
};

/// An allow-list configuration of the HTML cleaner. Everything not listed is removed: an
/// element not kept is dropped and its content stays in its place, except the elements of
/// `clean_content_tags`, which go with their content. Comments are always removed.
struct Config {
    std::set<std::string, std::less<>> tags;
    std::set<std::string, std::less<>> clean_content_tags;
    std::set<std::string, std::less<>> generic_attributes;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> tag_attributes;
    /// Class names kept per element; a `class` attribute survives only through this map.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> allowed_classes;
    std::set<std::string, std::less<>> url_schemes;
    RelativeUrls relative = RelativeUrls::PassThrough;
    /// Base for `RelativeUrls::Resolve`: an absolute address ending in "/".
    std::string base;
    /// Value of the `rel` attribute written on every kept link; empty writes none.
    std::string link_rel;
};

/// The cleaner's stock allow-list: 75 elements, their usual attributes, 25 address schemes,
/// script and style removed with their content, links marked noopener noreferrer, relative
/// addresses passed through.
Config stock_config();

/// Cleans `html` under `config` and writes the result back as HTML: in text "&", "<", ">" and
/// the no-break space become "&amp;", "&lt;", "&gt;" and "&nbsp;"; attribute values stand in
/// double quotes. The result cleans to itself.
std::string clean_html(std::string_view html, const Config& config);

/// `clean_html` under `stock_config()` and `strip_all_markup` of the same text, read in one go
/// where the text allows.
struct CleanedAndStripped {
    std::string cleaned;
    std::string stripped;
};
CleanedAndStripped clean_stock_and_strip(std::string_view html);

/// Ticket HTML cleaned for display: the stock allow-list with pictures reduced to "alt" and
/// "data-att", the code-language classes kept on `pre` and `code`, relative addresses joined to
/// `base_url`, and the dangling "&gt;" markers that end a paragraph before a block quote removed.
std::string sanitize_html(std::string_view html, std::string_view base_url);

/// Removes a trailing quote marker (" &gt;" at the end of the last paragraph) from one piece of
/// cleaned HTML that stood before a "<blockquote".
std::string strip_quote_markers(std::string_view piece);

/// The 40 class names allowed on `pre` and `code`: each code language, then "language-" and it.
const std::vector<std::string>& language_class_names();

/// Every element removed (script and style with their content), comments removed, the text
/// written in the cleaner's text form. Used to ask whether notes hold visible text.
std::string strip_all_markup(std::string_view html);

/// Ticket HTML reduced to plain text lines joined by "\n": block ends become line ends, block
/// quotes and quoted "&gt;" lines are dropped, text keeps the cleaner's text form.
std::string html_to_text(std::string_view html);

/// The lines of `text` (a carriage return before a line feed dropped, no empty line for a final
/// line feed) without those whose text after leading white space begins with "&gt;".
std::vector<std::string> drop_quoted_lines(std::string_view text);

/// "&", "<", ">" and '"' as references; the apostrophe stays.
std::string escape_html(std::string_view text);

/// Markdown rendered to HTML (CommonMark with tables, footnotes, strikethrough, task lists and
/// alert block quotes): bare web addresses linked, pictures named by a bare file name turned
/// into attachment references (attachment:"name"), every line end in a paragraph a line break.
std::string markdown_to_html(std::string_view markdown);

/// Whether a web address may start at byte `pos` of `text`: at the start, or after white space
/// or one of "(", "*", "_", "~".
bool autolink_boundary_ok(std::string_view text, std::size_t pos);

/// Ticket HTML turned into Markdown, trimmed of white space at both ends.
std::string html_to_markdown(std::string_view html);

}  // namespace qo_core::sanitize
