// SPDX-License-Identifier: MIT
// Highlighting of the code blocks in descriptions and comments: a language named by the
// block's class, JSON recognised by parsing, else a guess among the known languages.
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import css from "highlight.js/lib/languages/css";
import diff from "highlight.js/lib/languages/diff";
import go from "highlight.js/lib/languages/go";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import php from "highlight.js/lib/languages/php";
import plaintext from "highlight.js/lib/languages/plaintext";
import python from "highlight.js/lib/languages/python";
import ruby from "highlight.js/lib/languages/ruby";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";

const LANGUAGES = {
  json,
  javascript,
  typescript,
  php,
  ruby,
  python,
  yaml,
  sql,
  bash,
  xml,
  css,
  go,
  rust,
  diff,
};
for (const [name, language] of Object.entries(LANGUAGES))
  hljs.registerLanguage(name, language);
hljs.registerLanguage("plaintext", plaintext);
hljs.registerAliases("shell", { languageName: "bash" });

const DETECTED = Object.keys(LANGUAGES);

/** Class names that choose a language, short forms included. */
const NAMED: Record<string, string> = {
  ...Object.fromEntries(DETECTED.map((n) => [n, n])),
  js: "javascript",
  ts: "typescript",
  yml: "yaml",
  sh: "bash",
  shell: "bash",
  html: "xml",
};

/** Guessing is left out for longer texts. */
const GUESS_LIMIT = 20000;
const GUESS_RELEVANCE = 5;

/** The language a `language-…` class on the block or its code element names, if known. */
export function namedLanguage(pre: Element): string | null {
  for (const el of [pre, pre.querySelector("code")]) {
    for (const c of el?.classList ?? []) {
      if (!c.startsWith("language-")) continue;
      const name = NAMED[c.slice("language-".length).toLowerCase()];
      if (name) return name;
    }
  }
  return null;
}

function parsesAsJson(text: string): boolean {
  const t = text.trim();
  if (!t.startsWith("[") && !t.startsWith("{")) return false;
  try {
    JSON.parse(t);
    return true;
  } catch {
    return false;
  }
}

/** The code as highlighted HTML and the language used ("plaintext" when none). */
export function highlightCode(
  text: string,
  named: string | null,
): { html: string; language: string } {
  if (named) {
    const r = hljs.highlight(text, { language: named, ignoreIllegals: true });
    return { html: r.value, language: named };
  }
  if (parsesAsJson(text)) {
    const r = hljs.highlight(text, { language: "json", ignoreIllegals: true });
    return { html: r.value, language: "json" };
  }
  if (text.length <= GUESS_LIMIT) {
    const r = hljs.highlightAuto(text, DETECTED);
    if (r.language && r.relevance >= GUESS_RELEVANCE)
      return { html: r.value, language: r.language };
  }
  const r = hljs.highlight(text, { language: "plaintext" });
  return { html: r.value, language: "plaintext" };
}

/** Replaces the inside of a block by its highlighted code, marked with its language. */
export function highlightBlock(pre: HTMLPreElement): void {
  const { html, language } = highlightCode(
    pre.textContent ?? "",
    namedLanguage(pre),
  );
  const code = document.createElement("code");
  code.className = `hljs language-${language}`;
  code.dataset.language = language;
  code.innerHTML = html;
  pre.replaceChildren(code);
}
