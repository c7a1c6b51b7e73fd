// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include <gumbo.h>

namespace qo_core::detail {

/// A gumbo parse of an HTML fragment in a body, freed with the object.
struct GumboTree {
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;

    explicit GumboTree(std::string_view html) {
        options.fragment_context = GUMBO_TAG_BODY;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
        options.max_errors = 0;
        output = gumbo_parse_with_options(&options, html.data(), html.size());
    }
    ~GumboTree() {
        if (output) gumbo_destroy_output(&options, output);
    }
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;

    const GumboNode* root() const { return output ? output->root : nullptr; }
};

}  // namespace qo_core::detail
