// SPDX-License-Identifier: MIT
// Cleaning and rendering a 200 KB ticket description, next to gumbo's parse of the same text.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <string>

#include "qo_core/text/sanitize.h"

namespace {

constexpr std::size_t k_size = 200 * 1024;
constexpr std::string_view k_base = "https://srv/redmine/";

// Appends whole blocks until the text has at least k_size bytes, so it may run over by less than
// one block but never ends inside a tag. The block mixes ordinary markup with a script, an event
// attribute, a comment and a relative link, to give the cleaner varied work.
std::string ticket_html() {
    const std::string block =
        "<h2>Steps</h2>\n<p>Open <a href=\"issues/42\">#42</a> and <b>check</b> the "
        "<span style=\"color:red\">totals</span> &amp; the <em>dates</em>.<br>Then see "
        "<a href=\"https://example.org/docs?a=1&amp;b=2\" target=\"_blank\">the docs</a>.</p>\n"
        "<ul><li>first <code>x = 1</code></li><li>second<ul><li>nested</li></ul></li></ul>\n"
        "<p>Jan wrote: &gt;</p>\n<blockquote><p>Older text with <i>style</i></p></blockquote>\n"
        "<pre class=\"language-rust other\"><code class=\"language-rust\">fn main() {\n    "
        "println!(\"hi\");\n}\n</code></pre>\n"
        "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td colspan=\"2\" "
        "onclick=\"x()\">1</td></tr></tbody></table>\n"
        "<p><img src=\"shot.png\" data-att=\"7\" alt=\"shot\" width=\"300\"><font>old</font>"
        "<script>alert(1)</script><!-- note --></p>\n";
    std::string out;
    while (out.size() < k_size) out += block;
    return out;
}

// Built from whole blocks like the HTML text. The block closes its code fence and ends with a
// blank line, so each repetition starts afresh as a heading and does not run into the image
// paragraph before it.
std::string ticket_markdown() {
    const std::string block =
        "## Steps\n\nOpen #42 and **check** the totals & the _dates_.\nThen see "
        "https://example.org/docs?a=1&b=2 or www.example.org.\n\n- first `x = 1`\n- second\n"
        "  - nested\n\n> Older text with *style*\n\n```rust\nfn main() {\n    println!(\"hi\");\n"
        "}\n```\n\n| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n![shot](shot.png)\n\n";
    std::string out;
    while (out.size() < k_size) out += block;
    return out;
}

// Mean time in seconds of one gumbo parse, the freeing of its tree included. This is the baseline
// that report_ratio divides by.
double parse_seconds(const std::string& html) {
    constexpr int rounds = 5;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        GumboOptions options = kGumboDefaultOptions;
        // The text is parsed as the inside of a body element, since a description is a fragment
        // and not a whole page.
        options.fragment_context = GUMBO_TAG_BODY;
        GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(out);
        // Freed in each round with the options it was parsed with, because they hold the
        // deallocator that matches the allocations.
        gumbo_destroy_output(&options, out);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void report_ratio(benchmark::State& state, double parse, double total) {
    double per_call = total / static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parse * 1000;
    state.counters["ratio_to_parse"] = per_call / parse;
    // Throughput counts the nominal k_size for each iteration; in the Markdown benchmark that is
    // the length of the Markdown, not of the HTML rendered from it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
}

// The description of an Easy8 ticket: HTML cleaned for the ticket view.
void BM_SanitizeTicketHtml(benchmark::State& state) {
    const std::string html = ticket_html();
    // Measured before the clock below starts, so the baseline's own rounds are not counted in the
    // total.
    const double parse = parse_seconds(html);
    // A clock of its own beside the library's, because the ratio needs the loop's total time while
    // still inside the function.
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(qo_core::sanitize::sanitize_html(html, k_base));
    report_ratio(state, parse,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The description of a Redmine ticket: Markdown rendered, then cleaned. The ratio is to the
// parse of the rendered HTML, the text the cleaner is given (about three times the Markdown).
void BM_RenderAndSanitizeMarkdown(benchmark::State& state) {
    const std::string md = ticket_markdown();
    // Rendered once here only to get the text for the baseline; the time of this rendering enters
    // neither side of the ratio.
    const double parse = parse_seconds(qo_core::sanitize::markdown_to_html(md));
    auto start = std::chrono::steady_clock::now();
    // Each iteration renders again, so the ratio sets rendering plus cleaning against a bare
    // parse.
    for (auto _ : state) {
        std::string html = qo_core::sanitize::markdown_to_html(md);
        benchmark::DoNotOptimize(qo_core::sanitize::sanitize_html(html, k_base));
    }
    report_ratio(state, parse,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// The unit changes only how the library prints its times; parse_ms is converted by report_ratio
// itself.
BENCHMARK(BM_SanitizeTicketHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderAndSanitizeMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
