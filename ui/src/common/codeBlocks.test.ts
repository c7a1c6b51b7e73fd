// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import { highlightBlock, highlightCode, namedLanguage } from "./codeBlocks";

function pre(html: string): HTMLPreElement {
  const box = document.createElement("div");
  box.innerHTML = html;
  const found = box.querySelector("pre");
  if (!found) throw new Error(`no pre in ${html}`);
  return found;
}

describe("code blocks", () => {
  it.each([
    ['<pre class="language-ruby">x</pre>', "ruby"],
    ['<pre><code class="language-js">x</code></pre>', "javascript"],
    ['<pre><code class="language-shell">x</code></pre>', "bash"],
    ['<pre><code class="language-yml">x</code></pre>', "yaml"],
    ['<pre><code class="language-html">x</code></pre>', "xml"],
    ['<pre><code class="language-cobol">x</code></pre>', null],
    ["<pre><code>x</code></pre>", null],
  ])("%s names %s", (html, language) => {
    expect(namedLanguage(pre(html))).toBe(language);
  });

  it("chooses the language: named, JSON, guessed or plain", () => {
    expect(highlightCode('{"a": [1, 2]}', null).language).toBe("json");
    expect(highlightCode("[1, 2", null).language).not.toBe("json");
    const python =
      'import os\n\ndef total(rows):\n    """Sum the prices."""\n    for r in rows:\n' +
      "        if r is None:\n            continue\n    return sum(r.price for r in rows)\n";
    expect(highlightCode(python, null).language).toBe("python");
    expect(highlightCode("just a few words", null).language).toBe("plaintext");
    // Too long to guess: plain, whatever it holds.
    const long = python.repeat(Math.ceil(20001 / python.length));
    expect(highlightCode(long, null).language).toBe("plaintext");
    // A named language takes text it can't parse.
    const odd = highlightCode("SELECT ` FROM ]]", "sql");
    expect(odd.language).toBe("sql");
    expect(odd.html).toContain("hljs-keyword");
  });

  it("keeps the text and escapes it", () => {
    const block = pre(
      '<pre><code class="language-js">if (a &lt; b) alert("&lt;b&gt;");</code></pre>',
    );
    highlightBlock(block);
    const code = block.querySelector("code");
    expect(code?.dataset.language).toBe("javascript");
    expect(code?.querySelector(".hljs-keyword")?.textContent).toBe("if");
    expect(block.textContent).toBe('if (a < b) alert("<b>");');
    expect(block.querySelector("b")).toBeNull();
  });
});
