// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the HTML cleaner and the Markdown renderer. A cleaned text must
// clean to itself, and no text may crash either of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qo_core/text/sanitize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qo_core::sanitize;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view base = "https://srv/redmine/";

    std::string once = sanitize_html(text, base);
    if (sanitize_html(once, base) != once) __builtin_trap();

    std::string rendered = sanitize_html(markdown_to_html(text), base);
    if (sanitize_html(rendered, base) != rendered) __builtin_trap();

    std::string stripped = strip_all_markup(text);
    if (strip_all_markup(stripped) != stripped) __builtin_trap();

    (void)html_to_text(text);
    (void)html_to_markdown(text);
    return 0;
}
