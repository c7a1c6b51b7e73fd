// SPDX-License-Identifier: MIT
#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>

namespace qo_core::detail {

/// The parser's work grows with the square of the nesting depth. Text nested deeper than this
/// (by a rough count of start and end tags) is parsed with its tags removed.
inline constexpr std::size_t k_max_rough_depth = 2000;

/// The deepest nesting of start tags over end tags, not counting tags that need no end tag.
std::size_t rough_nesting_depth(std::string_view html);
/// The text with everything from "<" to the next ">" removed.
std::string without_tags(std::string_view html);

/// A gumbo parse of an HTML fragment in a body, freed with the object.
struct GumboTree {
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;

    explicit GumboTree(std::string_view html) {
        if (rough_nesting_depth(html) > k_max_rough_depth) {
            m_flat = without_tags(html);
            html = m_flat;
        }
        options.fragment_context = GUMBO_TAG_BODY;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
        // One recorded error is enough to tell that the parser repaired the markup.
        options.max_errors = 1;
        output = gumbo_parse_with_options(&options, html.data(), html.size());
    }
    ~GumboTree() {
        if (output) gumbo_destroy_output(&options, output);
    }
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;

    const GumboNode* root() const { return output ? output->root : nullptr; }
    /// Whether the parser met markup it had to repair.
    bool had_errors() const { return output && output->errors.length > 0; }

private:
    std::string m_flat;
};

}  // namespace qo_core::detail
