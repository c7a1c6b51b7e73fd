// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import {
  EditorSelection,
  EditorState,
  type TransactionSpec,
} from "@codemirror/state";
import {
  findMentions,
  insertLink,
  insertRefs,
  matchPeople,
  openableLink,
  pictureRef,
  queryAt,
  removeRefs,
  ticketSearch,
  toggleList,
  toggleMarker,
} from "./markdown";

function state(doc: string, from: number, to = from) {
  return EditorState.create({
    doc,
    selection: EditorSelection.range(from, to),
  });
}

function apply(s: EditorState, spec: TransactionSpec) {
  const next = s.update(spec).state;
  const r = next.selection.main;
  return {
    doc: next.doc.toString(),
    sel: next.doc.sliceString(r.from, r.to),
    head: r.head,
  };
}

describe("formatting", () => {
  it("toggles markers by the count around the selection", () => {
    const cases: [string, number, number, "**" | "*" | "`", string][] = [
      ["a *word* b", 3, 7, "*", "a word b"],
      ["a **word** b", 4, 8, "*", "a ***word*** b"],
      ["a **word** b", 4, 8, "**", "a word b"],
      ["a word b", 2, 6, "**", "a **word** b"],
      ["a `x` b", 3, 4, "`", "a x b"],
    ];
    for (const [doc, from, to, marker, want] of cases) {
      const got = apply(
        state(doc, from, to),
        toggleMarker(state(doc, from, to), marker),
      );
      expect(got.doc, `${doc} ${marker}`).toBe(want);
      expect(got.sel).toBe(doc.slice(from, to));
    }
  });

  it("wraps a selection as a link or inserts an empty one", () => {
    const sel = state("see docs", 4, 8);
    const linked = apply(sel, insertLink(sel));
    expect(linked.doc).toBe("see [docs]()");
    expect(linked.head).toBe("see [docs](".length);
    const empty = state("x ", 2);
    const inserted = apply(empty, insertLink(empty));
    expect(inserted.doc).toBe("x []()");
    expect(inserted.head).toBe(3);
  });

  it("lists: all of one kind are cleared, a mix becomes that kind", () => {
    const bullets = "- a\n- b\n- c";
    const all = state(bullets, 0, bullets.length);
    expect(apply(all, toggleList(all, "bullet")).doc).toBe("a\nb\nc");
    const mix = "- a\n1. b\nc";
    const m = state(mix, 0, mix.length);
    expect(apply(m, toggleList(m, "bullet")).doc).toBe("- a\n- b\n- c");
    expect(apply(m, toggleList(m, "number")).doc).toBe("1. a\n2. b\n3. c");
    const checks = state("- [x] a\n  b", 0, 11);
    expect(apply(checks, toggleList(checks, "check")).doc).toBe(
      "- [ ] a\n  - [ ] b",
    );
  });
});

describe("completion queries", () => {
  const people = [
    { id: 1, name: "Jan Kowalski", login: "jan.kowalski" },
    { id: 2, name: "Jadwiga Nowak", login: "jnowak" },
    { id: 3, name: "Piotr", login: "" },
  ];

  it("finds mention and ticket queries only where they may start", () => {
    expect(queryAt("hi @ja")).toEqual({ kind: "mention", from: 3, text: "ja" });
    expect(queryAt("mail me@ja")).toBeNull();
    expect(queryAt("see #12")).toEqual({ kind: "ticket", from: 4, text: "12" });
    expect(queryAt("a/#12")).toBeNull();
    expect(queryAt("&#12")).toBeNull();
    expect(queryAt("@")?.text).toBe("");
  });

  it("matches people by name and login words", () => {
    expect(matchPeople(people, "ja").map((p) => p.id)).toEqual([1, 2]);
    expect(matchPeople(people, "jan.k").map((p) => p.id)).toEqual([1]);
    expect(matchPeople(people, "").length).toBe(3);
  });

  it("searches tickets from 4 digits or 3 letters", () => {
    expect(ticketSearch("12")).toBeNull();
    expect(ticketSearch("1234")).toBe("#1234");
    expect(ticketSearch("ab")).toBeNull();
    expect(ticketSearch("abc")).toBe("abc");
  });
});

describe("mentions and links", () => {
  it("colours the longest known login that ends where a login may end", () => {
    const logins = new Set(["jan", "jan.kowalski", "ann"]);
    const text = "@jan.kowalski, ask @jan. Not x@ann or @annex";
    const found = findMentions(text, logins).map(([a, b]) => text.slice(a, b));
    expect(found).toEqual(["@jan.kowalski", "@jan"]);
  });

  it("opens only http and https, the scheme lower-cased", () => {
    expect(openableLink("HTTPS://example.com/A")).toBe("https://example.com/A");
    expect(openableLink("http://x")).toBe("http://x");
    expect(openableLink("mailto:a@b.c")).toBeNull();
    expect(openableLink("javascript:alert(1)")).toBeNull();
  });
});

describe("picture references", () => {
  it("encodes the name and drops brackets from the text", () => {
    expect(pictureRef("my [shot] (1).png")).toBe(
      "![my shot (1).png](my%20%5Bshot%5D%20%281%29.png)",
    );
  });

  it("inserts on a line of its own and removes with its new line", () => {
    const s = state("hello", 5);
    const spec = insertRefs(s, ["a.png", "b.png"]);
    expect(spec).not.toBeNull();
    const got = apply(s, spec ?? {});
    expect(got.doc).toBe("hello\n![a.png](a.png)\n![b.png](b.png)\n");
    expect(got.head).toBe(got.doc.length);
    expect(removeRefs(got.doc, "a.png")).toBe("hello\n![b.png](b.png)\n");
    expect(removeRefs("x ![a.png](a.png) y", "a.png")).toBe("x  y");
  });
});
