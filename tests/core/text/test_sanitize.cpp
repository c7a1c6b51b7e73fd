// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qo_core/text/sanitize.h"

namespace qo_core::sanitize {
namespace {

// The path part r lets the link cases tell two kinds of relative address apart: "issues/5" lands
// below r, while "/issues/5" replaces it.
constexpr std::string_view base = "https://srv/r/";

struct Case {
    std::string in;
    std::string out;
};

TEST(SanitizeHtml, AllowListTable) {
    // An element that is not allowed is unwrapped and its text kept, as with font, but script and
    // style go with their content. Some results come from the HTML parser rather than the list: a
    // td outside a table loses its tag, and table rows gain a tbody. The parser also drops the
    // first line break after a pre tag, so the writer has to put one back for the last row to come
    // out unchanged.
    const Case rows[] = {
        {R"(<img src="x.png" width="10" alt="a" data-att="7">)", R"(<img alt="a" data-att="7">)"},
        {R"(<pre class="language-rust other">x</pre>)", R"(<pre class="language-rust">x</pre>)"},
        {R"(<code class="rust">x</code>)", R"(<code class="rust">x</code>)"},
        {R"(<p class="language-rust">x</p>)", "<p>x</p>"},
        {"<script>alert(1)</script>text", "text"},
        {"<style>p{}</style><p>x</p>", "<p>x</p>"},
        {"<font color=red>x</font>", "x"},
        {"<table><tfoot><tr><td>1</td></tr></tfoot></table>",
         "<table><tbody><tr><td>1</td></tr></tbody></table>"},
        {"a<!-- hidden -->b", "ab"},
        {R"~(<p onclick="x()" title="t" lang="pl" style="color:red">x</p>)~",
         R"(<p title="t" lang="pl">x</p>)"},
        {"<p>a &amp; b &lt;c&gt;\xC2\xA0"
         "d</p>",
         "<p>a &amp; b &lt;c&gt;&nbsp;d</p>"},
        {R"(<td colspan="2">x</td>)", "x"},
        {R"(<table><tr><td colspan="2" onmouseover="x">x</td></tr></table>)",
         R"(<table><tbody><tr><td colspan="2">x</td></tr></tbody></table>)"},
        {R"(<ol start="3" type="a"><li>x</li></ol>)", R"(<ol start="3"><li>x</li></ol>)"},
        {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
    };
    for (const auto& row : rows) EXPECT_EQ(sanitize_html(row.in, base), row.out) << row.in;
}

TEST(SanitizeHtml, LinksAndAddresses) {
    // An a element gets the fixed rel value even without an href, and its own rel and target are
    // lost. The scheme is judged after references are decoded and tabs and capitals are evened
    // out, so the spelling with &#x09; is refused too. A refused address removes the attribute,
    // not the element. An accepted full address keeps its spelling, capitals included.
    const Case rows[] = {
        {R"(<a href="issues/5">x</a>)",
         R"(<a href="https://srv/r/issues/5" rel="noopener noreferrer">x</a>)"},
        {R"(<a href="/issues/5">x</a>)",
         R"(<a href="https://srv/issues/5" rel="noopener noreferrer">x</a>)"},
        {R"~(<a href="javascript:alert(1)">x</a>)~", R"(<a rel="noopener noreferrer">x</a>)"},
        {R"~(<a href=" JaVa&#x09;Script:alert(1)">x</a>)~",
         R"(<a rel="noopener noreferrer">x</a>)"},
        {R"(<a href="data:text/html,x">x</a>)", R"(<a rel="noopener noreferrer">x</a>)"},
        {R"(<a href="mailto:a@b.c" rel="opener" target="_blank">x</a>)",
         R"(<a href="mailto:a@b.c" rel="noopener noreferrer">x</a>)"},
        {R"(<a name="top">x</a>)", R"(<a rel="noopener noreferrer">x</a>)"},
        {R"(<blockquote cite="vbscript:x">q</blockquote>)", "<blockquote>q</blockquote>"},
        {R"(<q cite="notes/1">q</q>)", R"(<q cite="https://srv/r/notes/1">q</q>)"},
        {R"(<a href="HTTPS://other/x?a=1&amp;b=2">x</a>)",
         R"(<a href="HTTPS://other/x?a=1&amp;b=2" rel="noopener noreferrer">x</a>)"},
    };
    for (const auto& row : rows) EXPECT_EQ(sanitize_html(row.in, base), row.out) << row.in;
    // The base loses every trailing "/" and gets exactly one.
    for (std::string_view b : {"https://srv/r", "https://srv/r///"})
        EXPECT_EQ(sanitize_html(R"(<a href="issues/5">x</a>)", b),
                  R"(<a href="https://srv/r/issues/5" rel="noopener noreferrer">x</a>)");
}

TEST(SanitizeHtml, QuoteMarkerBeforeBlockQuote) {
    // The marker goes together with the space before it, and the white space between the paragraph
    // and the quote may stay.
    EXPECT_EQ(sanitize_html("<p>Jan wrote: &gt;</p>\n<blockquote>old</blockquote>", base),
              "<p>Jan wrote:</p>\n<blockquote>old</blockquote>");
    // Without a block quote after it, the same text is left alone.
    EXPECT_EQ(sanitize_html("<p>Jan wrote: &gt;</p>", base), "<p>Jan wrote: &gt;</p>");
    // Here no space stands before the sign, so it belongs to the text.
    EXPECT_EQ(sanitize_html("<p>a&gt;</p><blockquote>q</blockquote>", base),
              "<p>a&gt;</p><blockquote>q</blockquote>");
}

// Reads the cleaner's own output form: every "<" opens a tag, attribute values are quoted.
// Fails the test on any element or attribute the display allow-list does not hold.
void expect_only_allowed_markup(const std::string& html, const std::string& input) {
    // The stock configuration is the measure, and the checks below add the few attributes that
    // display cleaning handles beside it.
    const Config config = stock_config();
    std::size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string::npos) {
        // The tag ends at the first ">", so this reader works only while attribute values hold no
        // raw one.
        std::size_t end = html.find('>', pos);
        // A failed ASSERT leaves only this helper; the caller's loop goes on with its next check.
        ASSERT_NE(end, std::string::npos) << input;
        std::string tag = html.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        // Closing tags lose their slash and go through the same name check as opening ones.
        if (!tag.empty() && tag[0] == '/') tag.erase(0, 1);
        // Without a space there are no attributes: name_end is npos, the name is the whole tag and
        // the inner loop is skipped.
        std::size_t name_end = tag.find(' ');
        std::string name = tag.substr(0, name_end);
        EXPECT_TRUE(config.tags.count(name)) << "element " << name << " from " << input;
        // name_end sits on the space before the next attribute. For a href="x" rel="y" it starts
        // at 1, the equals sign is found at 6 and the closing quote at 9. That gives href and x,
        // and name_end moves to 10, the space before rel.
        while (name_end != std::string::npos) {
            std::size_t eq = tag.find("=\"", name_end);
            ASSERT_NE(eq, std::string::npos) << input;
            std::string attr = tag.substr(name_end + 1, eq - name_end - 1);
            std::size_t close = tag.find('"', eq + 2);
            ASSERT_NE(close, std::string::npos) << input;
            std::string value = tag.substr(eq + 2, close - eq - 2);
            auto per = config.tag_attributes.find(name);
            // The last three conditions cover what the configuration's tables need not list: rel
            // on links, the language class on pre and code, and data-att on pictures.
            bool allowed = config.generic_attributes.count(attr) ||
                           (per != config.tag_attributes.end() && per->second.count(attr)) ||
                           (attr == "rel" && name == "a") ||
                           (attr == "class" && (name == "pre" || name == "code")) ||
                           (attr == "data-att" && name == "img");
            EXPECT_TRUE(allowed) << "attribute " << attr << " on " << name << " from " << input;
            // This needs its own check because the stock configuration allows src on pictures, so
            // the test above would let it pass. Display cleaning must have removed it.
            EXPECT_NE(attr, "src") << input;
            if (attr == "href" || attr == "cite") {
                std::string lower;
                // Schemes are compared in lower case because their case does not matter to a
                // browser.
                for (char c : value) lower += static_cast<char>(std::tolower(c));
                // A relative address fails here as well, since cleaning should already have joined
                // it to the base.
                EXPECT_TRUE(lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 ||
                            lower.rfind("mailto:", 0) == 0)
                    << value << " from " << input;
            }
            // After the last attribute the closing quote is the end of the tag, and npos stops the
            // loop.
            name_end = close + 1 < tag.size() ? close + 1 : std::string::npos;
        }
    }
}

TEST(SanitizeHtml, HostileMarkupLeavesNothingExecutable) {
    // The inputs cover event handlers, script addresses hidden by capitals, control characters or
    // references, SVG and MathML content where parsing rules change, and broken nesting that makes
    // the parser move elements. New entries need no expected output, as the loop below checks
    // properties only.
    const std::string corpus[] = {
        "<script>alert(1)</script>",
        "<SCRIPT SRC=//x.js></SCRIPT>",
        "<scr<script>ipt>alert(1)</scr</script>ipt>",
        "<img src=x onerror=alert(1)>",
        "<img src=\"x\" onerror=\"alert(1)\"/>",
        "<body onload=alert(1)>",
        "<p onmouseover='x'>t</p>",
        "<a href=\"javascript:alert(1)\">x</a>",
        "<a href=\"JAVASCRIPT:alert(1)\">x</a>",
        "<a href=\"  javascript:alert(1)\">x</a>",
        "<a href=\"java\nscript:alert(1)\">x</a>",
        "<a href=\"java&#x0A;script:alert(1)\">x</a>",
        "<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>",
        "<a href=\"javascript&colon;alert(1)\">x</a>",
        "<a href=\"\x01javascript:alert(1)\">x</a>",
        "<a href=\"vbscript:msgbox(1)\">x</a>",
        "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
        "<a href=\"//evil.example/x\">x</a>",
        "<a href=\"\\\\evil.example\\x\">x</a>",
        "<a href=\"javascript%3Aalert(1)\">x</a>",
        "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">",
        "<svg onload=alert(1)><circle r=1 /></svg>",
        "<svg><script>alert(1)</script></svg>",
        "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
        "<svg><style><img src=x onerror=alert(1)></style></svg>",
        "<svg><foreignObject><p onclick=x>in</p></foreignObject></svg>",
        "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
        "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
        "<math><mi xlink:href=\"javascript:alert(1)\">x</mi></math>",
        "<math href=\"javascript:alert(1)\">x</math>",
        "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
        "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
        "<div style=\"background:url(javascript:alert(1))\">x</div>",
        "<div style=\"width: expression(alert(1))\">x</div>",
        "<style>@import 'http://evil/x.css';</style>x",
        "<link rel=stylesheet href=http://evil/x.css>",
        "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
        "<base href=\"javascript:alert(1)//\">",
        "<iframe src=\"javascript:alert(1)\"></iframe>",
        "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
        "<object data=\"javascript:alert(1)\"></object>",
        "<embed src=\"javascript:alert(1)\">",
        "<form action=\"javascript:alert(1)\"><button formaction=javascript:x>b</button></form>",
        "<input onfocus=alert(1) autofocus>",
        "<details open ontoggle=alert(1)>x</details>",
        "<video><source onerror=\"alert(1)\"></video>",
        "<table background=\"javascript:alert(1)\"><tr><td>x</td></tr></table>",
        "<textarea><script>alert(1)</script></textarea>",
        "<title><script>alert(1)</script></title>",
        "<xmp><img src=x onerror=alert(1)></xmp>",
        "<plaintext><script>alert(1)",
        "<template><script>alert(1)</script><img src=x onerror=x></template>",
        "<!--<img src=x onerror=alert(1)>-->",
        "<!-- --!><img src=x onerror=alert(1)> -->",
        "<![CDATA[<script>alert(1)</script>]]>",
        "<a href=\"https://ok\" onclick=\"x\" style=\"x\" target=_blank>ok</a>",
        "<img src=x onerror=alert(1)//",
        "<p <img src=x onerror=alert(1)>",
        "<a href='http://x' \"onclick=alert(1)\">x</a>",
        "<<script>alert(1)//<</script>",
        "<p>unclosed <b>bold <i>both</p> after",
        "<table><tr><td>a<table><tr><td>b</td></tr></table></td></tr><p>moved</p></table>",
        "<p><button><div>block in button</div></button></p>",
        "<ul><li><ul><li>x</ul></li><li>y",
        "<a href=http://a><a href=http://b>nested</a></a>",
        "<pre><font>\nlead</font></pre>",
        "<dl><dt>t<dd>d<dt>u</dl>",
        "<p><svg><desc><p>inner</p></desc></svg></p>",
        "<select><option>x<script>alert(1)</script></select>",
        "<h1><h2>x</h2></h1>",
        "<table><caption><div>c</div></caption><colgroup><col span=2 onclick=x></colgroup></table>",
        "<isindex action=javascript:alert(1)>",
        "<q cite=\"javascript:alert(1)\">q</q>",
        "<img alt=\"\" data-att=\"1\" onload=\"x\">",
        "<code class=\"language-rust\" onclick=\"x\">c</code>",
        "\xC2\xA0&nbsp;&#0;\r\n&#13;",
        "<a><table><a>",
        "<p>x <a href=\"issues/5\">y<table><tr><td><a href=\"#\">z</a></td></tr></table></a></p>",
    };
    for (const auto& input : corpus) {
        std::string once = sanitize_html(input, base);
        expect_only_allowed_markup(once, input);
        // Cleaning the result again must change nothing. If it did, the text would read back as a
        // different tree from the one just checked, and the check would say little about what a
        // browser builds.
        EXPECT_EQ(sanitize_html(once, base), once) << input;
    }
}

// Inputs whose first cleaning once read back as a different tree, or left a quote marker for a
// second cleaning to remove. The fuzz finds are kept beside the fuzz target.
TEST(SanitizeHtml, CleanedTextCleansToItself) {
    // Most of these make the parser move or repair elements. Written out carelessly, such a tree
    // is moved or repaired again on the next reading.
    std::vector<std::string> inputs = {
        "<li><table><li>",   // item moved out of a table into an item
        "<p><table><p>x",    // paragraph moved into a paragraph
        "<b><p>x</b>y</p>",  // misnested formatting repaired by the parser
        "<a href=http://a><table><tr><td>x</td></tr><a href=http://b>y</a></table></a>",
        "<p>a &gt; &gt;</p><blockquote>x</blockquote>",
        "<p>a &gt;\n &gt; &gt;</p>\n<blockquote>x</blockquote>",
        // Controls and noncharacters read as U+FFFD unless written as references.
        "&#5;&#x1;&#x7f;&#x81;&#xFDD0;&#x1FFFE;<a title=\"&#x0b;\" href=\"http://h/&#x1f;\">x</a>",
    };
    // Each file in the folder is one input, so a new find needs only a new file. A missing folder
    // makes the iterator throw, which fails the test instead of passing over the files.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(QO_SOURCE_DIR) / "fuzz/known")) {
        // Binary mode keeps the bytes as they are, line ends included.
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (const auto& input : inputs) {
        // The same input is also run as Markdown, which tests the cleaner on the renderer's
        // output.
        for (const std::string& html : {input, markdown_to_html(input)}) {
            std::string once = sanitize_html(html, base);
            EXPECT_EQ(sanitize_html(once, base), once) << html;
            std::string stripped = strip_all_markup(html);
            EXPECT_EQ(strip_all_markup(stripped), stripped) << html;
        }
    }
    // Both markers must go in one pass; removing only the last would leave the other for a second
    // cleaning.
    EXPECT_EQ(sanitize_html("<p>a &gt; &gt;</p><blockquote>x</blockquote>", base),
              "<p>a</p><blockquote>x</blockquote>");
    // The same control character ends in two ways: written as a reference it stays one, "&#x5;",
    // but as a raw byte it becomes U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(strip_all_markup("a&#5;b\x05"), "a&#x5;b\xEF\xBF\xBD");
}

TEST(SanitizeHtml, DeepNestingIsReadAsText) {
    std::string deep;
    // This opens 10000 elements, one inside the other, and closes none.
    for (int i = 0; i < 5000; ++i) deep += "<div><b>";
    deep += "x &amp; y<script>z</script>";
    // Past the depth limit the tags are dropped and the rest is kept as text. Even the script's
    // "z" stays, which normal cleaning would remove, and the reference is not escaped twice.
    EXPECT_EQ(sanitize_html(deep, base), "x &amp; yz");
    // Elements that need no end tag do not count as nesting.
    std::string items = "<ul>";
    // These are 6000 start tags without an end tag, but each new li closes the one before it, so
    // the real depth stays small. A plain count of unclosed tags would wrongly treat this as too
    // deep.
    for (int i = 0; i < 3000; ++i) items += "<li><p>i";
    std::string once = sanitize_html(items, base);
    // The first 15 characters are enough to show that the markup survived and that the paragraph
    // was closed.
    EXPECT_EQ(once.substr(0, 15), "<ul><li><p>i</p");
    EXPECT_EQ(sanitize_html(once, base), once);
}

TEST(StripQuoteMarkers, Pieces) {
    // The input is the text in front of a block quote. The marker goes only when white space
    // stands before it and a closing p tag follows, with nothing but white space after that. The
    // em space counts as white space. No opening tag is needed, so " &gt;</p>" becomes "</p>".
    const Case rows[] = {
        {"<p>Jan wrote: &gt;</p>\n", "<p>Jan wrote:</p>\n"},
        {"<p>Jan wrote:\xE2\x80\x83&gt; </p> \n", "<p>Jan wrote:</p> \n"},
        {"<p>a&gt;</p>", "<p>a&gt;</p>"},
        {"<p>&gt;</p>", "<p>&gt;</p>"},
        {"&gt;</p>", "&gt;</p>"},
        {" &gt;</p>", "</p>"},
        {"<p>x &gt;</div>", "<p>x &gt;</div>"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(strip_quote_markers(row.in), row.out) << row.in;
}

TEST(LanguageClassNames, NameThenPrefixedName) {
    const auto& names = language_class_names();
    // There are 20 languages with two entries each: the bare name at an even index and the
    // prefixed one right after it. Both forms are needed because a class may be written either
    // way.
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[0], "json");
    EXPECT_EQ(names[1], "language-json");
    EXPECT_EQ(names[38], "diff");
    EXPECT_EQ(names[39], "language-diff");
}

TEST(HtmlToText, LinesWithoutQuotes) {
    // References stay encoded in the result. The block quote goes with its content, and so does
    // the paragraph whose text begins with the quote sign.
    EXPECT_EQ(html_to_text("<p>Hello&nbsp;you</p><blockquote>old</blockquote><p>&gt; quoted</p>"
                           "<p>x &amp; y</p>"),
              "Hello&nbsp;you\nx &amp; y");
    EXPECT_EQ(html_to_text("a<br/>b"), "a\nb");
    EXPECT_EQ(html_to_text("a\r\nb"), "a\nb");
    // A br in capitals or with an attribute gives no line break, unlike the plain form above, so
    // the letters run together.
    EXPECT_EQ(html_to_text("a<BR>b<br class=x>c"), "abc");
    EXPECT_EQ(html_to_text("<ul><li>one</li><li>two</li></ul><div>z</div>"), "one\ntwo\nz");
    // An empty paragraph still yields an empty line.
    EXPECT_EQ(html_to_text("<p></p><p>x</p>"), "\nx");
    EXPECT_EQ(html_to_text("<script>@bob</script><style>x</style>y"), "y");
}

TEST(DropQuotedLines, Lines) {
    using V = std::vector<std::string>;
    // A line is quoted when ">" is its first character after any spaces, so "c > d" stays. The
    // final line break adds no empty entry.
    EXPECT_EQ(drop_quoted_lines("a\n&gt;\n  &gt; b\nc &gt; d\n"), (V{"a", "c &gt; d"}));
    // Blank lines are kept, and the carriage returns are not part of the lines.
    EXPECT_EQ(drop_quoted_lines("a\r\n\r\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(drop_quoted_lines(""), V{});
}

TEST(StripAllMarkup, KeepsOnlyText) {
    EXPECT_EQ(strip_all_markup("<p>a <b>b</b></p><img src=x><script>s</script>"), "a b");
    EXPECT_EQ(strip_all_markup("<p>&nbsp;</p>"), "&nbsp;");
    // Quoted text is kept here, whereas html_to_text drops it.
    EXPECT_EQ(strip_all_markup("<blockquote>q</blockquote>"), "q");
}

// Plain text and simple, well-nested markup are cleaned without the parser; a trailing comment
// sends the same markup through the parser, and both must agree, also for inputs just outside
// what the short way takes.
TEST(CleanHtml, ShortWayAgreesWithTheParser) {
    // The first group fits the short way; the second lies just outside it and must be passed on.
    // The length 3 in the entry with a zero byte is needed, since the string would otherwise end
    // after "a".
    const std::string inputs[] = {
        "",
        "plain text, \"quoted\" > and\ttabs\nand lines",
        "  \n leading and trailing white space \n ",
        "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 \xC2\xA0nbsp \xEF\xBF\xBD "
        "\xF0\x9F\x98\x80",
        "@ann can you look?\fform feed",
        "<p>I checked it, <strong>same</strong> result. @carol?</p>",
        "<p>a</p>\n<p>b<br>c<br/>d<br />e</p>text<p></p>",
        "<p><span><b><i>x</i></b><code>y</code></span><em>z</em><s>1</s><u>2</u><del>3</"
        "del><ins>4</ins>"
        "<sub>5</sub><sup>6</sup></p>",
        // Outside the short way: references, repairs, attributes, other elements, bad bytes.
        "a &amp; b &nbsp; &lt;",
        "a < b",
        "<p>x",
        "x</p>",
        "<b><p>x</p></b>",
        "<p><p>x</p></p>",
        "<b>x<i>y</b>z</i>",
        "<P>x</P>",
        "<p class=\"c\">x</p>",
        "<a href=\"x\">y</a>",
        "<div>x</div>",
        "<pre>\nx</pre>",
        "<b><b>x</b></b>",
        "</br>",
        "<br/ >",
        "a\r\nb",
        std::string("a\0b", 3),
        "a\x05"
        "b",
        "\xEF\xBB\xBF"
        "bom",
        "\xC2\x85next line",
        "bad \xC3 byte",
        "\xED\xA0\x80",
        "<script>x</script>",
        "<style>p{}</style>",
    };
    const Config stock = stock_config();
    Config few;
    // With only p allowed, the short way also has to unwrap elements such as b, and not just copy
    // well-formed markup.
    few.tags = {"p"};
    for (const std::string& in : inputs) {
        // An empty comment leaves nothing in the output, so a difference between the two results
        // can only come from the route taken.
        const std::string parsed = in + "<!---->";
        EXPECT_EQ(clean_html(in, stock), clean_html(parsed, stock)) << in;
        EXPECT_EQ(clean_html(in, few), clean_html(parsed, few)) << in;
        EXPECT_EQ(strip_all_markup(in), strip_all_markup(parsed)) << in;
        EXPECT_EQ(sanitize_html(in, base), sanitize_html(parsed, base)) << in;
        // The combined call must give the same two texts as the separate calls, whichever route it
        // takes.
        const auto both = clean_stock_and_strip(in);
        EXPECT_EQ(both.cleaned, clean_html(parsed, stock)) << in;
        EXPECT_EQ(both.stripped, strip_all_markup(parsed)) << in;
    }
    // br is written in one form whatever the input used, and the quote sign stays because no block
    // quote follows.
    EXPECT_EQ(clean_html("<p>a<br/>b &gt;</p>", stock), "<p>a<br>b &gt;</p>");
}

TEST(CleanHtml, StockConfigKeepsPictureAddresses) {
    auto config = stock_config();
    EXPECT_EQ(clean_html(R"(<img src="a.png" width="3" onerror="x">)", config),
              R"(<img src="a.png" width="3">)");
    // No base is passed to this function, so a relative address stays relative; sanitize_html is
    // the one that joins it.
    EXPECT_EQ(clean_html(R"(<a href="issues/5">x</a>)", config),
              R"(<a href="issues/5" rel="noopener noreferrer">x</a>)");
    // A refused picture address removes the attribute and leaves the bare element.
    EXPECT_EQ(clean_html(R"(<img src="javascript:x">)", config), "<img>");
}

TEST(MarkdownToHtml, Autolinks) {
    const Case rows[] = {
        {"see https://srv/a_b.", "<p>see <a href=\"https://srv/a_b\">https://srv/a_b</a>.</p>\n"},
        {"(https://srv/x)", "<p>(<a href=\"https://srv/x\">https://srv/x</a>)</p>\n"},
        {"https://srv/wiki/A_(b)",
         "<p><a href=\"https://srv/wiki/A_(b)\">https://srv/wiki/A_(b)</a></p>\n"},
        {"https:// and www.", "<p>https:// and www.</p>\n"},
        {"xhttps://srv", "<p>xhttps://srv</p>\n"},
        {"WWW.srv.org", "<p>WWW.srv.org</p>\n"},
        {"see www.example.org.",
         "<p>see <a href=\"http://www.example.org\">www.example.org</a>.</p>\n"},
        {"*www.example.org* and _http://srv_",
         "<p><em><a href=\"http://www.example.org\">www.example.org</a></em> and "
         "<em><a href=\"http://srv\">http://srv</a></em></p>\n"},
        {"`https://srv/x`", "<p><code>https://srv/x</code></p>\n"},
        {"```\nhttps://srv/x\n```", "<pre><code>https://srv/x\n</code></pre>\n"},
        {"[site](https://a/) https://b/<x",
         "<p><a href=\"https://a/\">site</a> <a href=\"https://b/\">https://b/</a>&lt;x</p>\n"},
        {"a=http://srv b", "<p>a=http://srv b</p>\n"},
        {"http://x.org\xE2\x80\x83tail",
         "<p><a href=\"http://x.org\">http://x.org</a>\xE2\x80\x83tail</p>\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(markdown_to_html(row.in), row.out) << row.in;
}

TEST(MarkdownToHtml, PicturesBreaksAndExtensions) {
    // A picture with a relative target, even an empty one, becomes the text attachment:"name", and
    // a full address becomes a real picture. A single line break is kept as a br. Quotes and
    // dashes are not turned into typographic ones. A known note type becomes a class on the block
    // quote, while an unknown one stays as text.
    const Case rows[] = {
        {"![shot](screen.png)", "<p>attachment:\"screen.png\"</p>\n"},
        {"![p](https://srv/p.png)", "<p><img src=\"https://srv/p.png\" alt=\"p\" /></p>\n"},
        {"![x](a&b.png)", "<p>attachment:\"a&amp;b.png\"</p>\n"},
        {"![x]()", "<p>attachment:\"\"</p>\n"},
        {"a\nb", "<p>a<br />\nb</p>\n"},
        {"~~gone~~", "<p><del>gone</del></p>\n"},
        {"- [x] done",
         "<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
        {"a \"b\" -- c", "<p>a &quot;b&quot; -- c</p>\n"},
        {"> [!NOTE]\n> Mind it",
         "<blockquote class=\"markdown-alert-note\">\n<p>Mind it</p>\n</blockquote>\n"},
        {"> [!OTHER]\n> x", "<blockquote>\n<p>[!OTHER]<br />\nx</p>\n</blockquote>\n"},
        {"```rust\nfn x() {}\n```",
         "<pre><code class=\"language-rust\">fn x() {}\n</code></pre>\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(markdown_to_html(row.in), row.out) << row.in;
    // Only the presence of a table and a footnote is checked, which leaves the exact markup free
    // to change.
    EXPECT_NE(markdown_to_html("| a | b |\n|---|---|\n| 1 | 2 |").find("<table>"),
              std::string::npos);
    EXPECT_NE(markdown_to_html("x[^1]\n\n[^1]: note").find("footnote"), std::string::npos);
}

TEST(HtmlToMarkdown, CommonBlocksAndInlines) {
    // Characters with a meaning in Markdown are escaped: "*" in text, brackets in a link target,
    // and "|" in a cell. Code that holds a backtick gets two around it. A short table row is
    // filled up to the width of the header, numbering starts from the start attribute, and a
    // nested list is indented by two spaces.
    const Case rows[] = {
        {"<h2>Title</h2><p>Hello <b>bold</b> and <em>it</em></p>",
         "## Title\n\nHello **bold** and _it_"},
        {"<p>a<br>b *c*</p>", "a  \nb \\*c\\*"},
        {R"~(<a href="https://x/(y)" title="t">link</a>)~", R"~([link](https://x/\(y\) "t"))~"},
        {"<ul><li>one</li><li>two<ul><li>in</li></ul></li></ul>", "- one\n- two\n\n  - in"},
        {"<ol start=\"3\"><li>c</li><li>d</li></ol>", "3. c\n4. d"},
        {"<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"},
        {"<pre class=\"language-rust\"><code>fn x() {}\n</code></pre>", "```rust\nfn x() {}\n```"},
        {"<table><tr><th>a</th><th>b</th></tr><tr><td>1|</td></tr></table>",
         "| a | b |\n| --- | --- |\n| 1\\| |  |"},
        {"<p>x <code>a`b</code></p>", "x ``a`b``"},
        {"<img src=\"p.png\" alt=\"pic\"><script>x</script>", "![pic](p.png)"},
        {"  <p>  spaced \n  out  </p>  ", "spaced out"},
    };
    for (const auto& row : rows) EXPECT_EQ(html_to_markdown(row.in), row.out) << row.in;
}

TEST(AutolinkBoundary, Characters) {
    // The second argument is the index where the link would start, and at 0 nothing stands before
    // it.
    EXPECT_TRUE(autolink_boundary_ok("http", 0));
    for (std::string_view s : {" x", "(x", "*x", "_x", "~x", "\xC2\xA0x"})
        EXPECT_TRUE(autolink_boundary_ok(s, s.size() - 1)) << s;
    // The character before the link can take two bytes, so its last byte alone does not decide: ó
    // (C3 B3) is a letter and refused, while the non-breaking space (C2 A0) above is accepted.
    for (std::string_view s : {"ax", "=x", "1x", "\xC3\xB3x"})
        EXPECT_FALSE(autolink_boundary_ok(s, s.size() - 1)) << s;
}

TEST(EscapeHtml, FourCharactersOnly) {
    // The apostrophe is left as it is, so the result suits text and double-quoted attributes, not
    // single-quoted ones.
    EXPECT_EQ(escape_html("<a> \"q\" & 'x'"), "&lt;a&gt; &quot;q&quot; &amp; 'x'");
}

}  // namespace
}  // namespace qo_core::sanitize
