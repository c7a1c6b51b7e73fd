// SPDX-License-Identifier: MIT
// The note editor's text rules, apart from the editor: picture references, formatting
// commands, list markers, completion queries and mention matching.
import {
  EditorSelection,
  type EditorState,
  type TransactionSpec,
} from "@codemirror/state";
import { normalise } from "../common/search";

// ---- picture references ------------------------------------------------------------------

/** "![name](encoded name)" with brackets dropped from the text and parentheses encoded. */
export function pictureRef(name: string): string {
  const alt = name.replace(/[[\]]/g, "");
  const target = encodeURIComponent(name)
    .replace(/\(/g, "%28")
    .replace(/\)/g, "%29");
  return `![${alt}](${target})`;
}

/** The references one per line at the cursor, on a line of their own; the cursor after them. */
export function insertRefs(
  state: EditorState,
  names: readonly string[],
): TransactionSpec | null {
  if (names.length === 0) return null;
  const at = state.selection.main.head;
  const line = state.doc.lineAt(at);
  const text =
    (at > line.from ? "\n" : "") + names.map(pictureRef).join("\n") + "\n";
  return {
    changes: { from: at, insert: text },
    selection: EditorSelection.cursor(at + text.length),
  };
}

/** Every occurrence of the file's reference removed, with the new line after a reference that
 * stands at the start of a line. */
export function removeRefs(text: string, name: string): string {
  const ref = pictureRef(name);
  let out = "";
  let i = 0;
  for (;;) {
    const at = text.indexOf(ref, i);
    if (at < 0) break;
    out += text.slice(i, at);
    let end = at + ref.length;
    const lineStart = at === 0 || text[at - 1] === "\n";
    if (lineStart && text[end] === "\n") end++;
    i = end;
  }
  return out + text.slice(i);
}

// ---- inline markers ----------------------------------------------------------------------

function countRun(text: string, from: number, step: number, ch: string) {
  let n = 0;
  for (let i = from; n < 3 && i >= 0 && i < text.length; i += step) {
    if (text[i] !== ch) break;
    n++;
  }
  return n;
}

/** Toggles "**", "*" or "`" around every selection. */
export function toggleMarker(
  state: EditorState,
  marker: "**" | "*" | "`",
): TransactionSpec {
  const doc = state.doc.toString();
  const ch = marker[0] ?? "*";
  const len = marker.length;
  const wrapped = (from: number, to: number) => {
    const before = countRun(doc, from - 1, -1, ch);
    const after = countRun(doc, to, 1, ch);
    return len === 2
      ? before >= 2 && after >= 2
      : before % 2 === 1 && after % 2 === 1;
  };
  const tr = state.changeByRange((range) => {
    if (wrapped(range.from, range.to)) {
      return {
        changes: [
          { from: range.from - len, to: range.from },
          { from: range.to, to: range.to + len },
        ],
        range: EditorSelection.range(range.from - len, range.to - len),
      };
    }
    return {
      changes: [
        { from: range.from, insert: marker },
        { from: range.to, insert: marker },
      ],
      range: EditorSelection.range(range.from + len, range.to + len),
    };
  });
  return tr;
}

/** "[text]()" with the cursor in the parentheses, or "[]()" with the cursor in the brackets. */
export function insertLink(state: EditorState): TransactionSpec {
  return state.changeByRange((range) => {
    if (range.empty) {
      return {
        changes: { from: range.from, insert: "[]()" },
        range: EditorSelection.cursor(range.from + 1),
      };
    }
    return {
      changes: [
        { from: range.from, insert: "[" },
        { from: range.to, insert: "]()" },
      ],
      range: EditorSelection.cursor(range.to + 3),
    };
  });
}

// ---- list markers ------------------------------------------------------------------------

export type ListKind = "bullet" | "number" | "check";

const MARKER = /^(\s*)(?:([-*+])\s+\[[ xX]\]\s|([-*+])\s|(\d+)[.)]\s)?/;

function kindOf(line: string): ListKind | null {
  const m = MARKER.exec(line);
  if (!m || m[0].trim() === "") return null;
  if (m[2] !== undefined) return "check";
  if (m[4] !== undefined) return "number";
  return "bullet";
}

/** Sets or removes a list kind on every line the selections touch. */
export function toggleList(
  state: EditorState,
  kind: ListKind,
): TransactionSpec {
  const lines = new Set<number>();
  for (const r of state.selection.ranges) {
    const a = state.doc.lineAt(r.from).number;
    const b = state.doc.lineAt(r.to).number;
    for (let n = a; n <= b; n++) lines.add(n);
  }
  const numbers = [...lines].sort((x, y) => x - y);
  const all = numbers.every((n) => kindOf(state.doc.line(n).text) === kind);
  const changes = numbers.map((n, i) => {
    const line = state.doc.line(n);
    const m = MARKER.exec(line.text);
    const indent = m?.[1] ?? "";
    const from = line.from + indent.length;
    const to = line.from + (m?.[0].length ?? indent.length);
    if (all) return { from, to, insert: "" };
    const insert =
      kind === "bullet" ? "- " : kind === "number" ? `${i + 1}. ` : "- [ ] ";
    return { from, to, insert };
  });
  return { changes };
}

/** Whether Tab indents this line: it begins, after blanks, with a list marker. */
export function isListLine(line: string): boolean {
  return /^\s*(?:[-*+]|\d+[.)])(?:\s|$)/.test(line);
}

/** The position of a drawn check box's brackets on its line, or none. */
export function taskBox(line: string): { at: number; checked: boolean } | null {
  const m = /^(\s*(?:[-*+]|\d+[.)]) )\[([ xX])\]/.exec(line);
  if (!m || m[1] === undefined || m[2] === undefined) return null;
  return { at: m[1].length, checked: m[2] !== " " };
}

// ---- completion queries ------------------------------------------------------------------

export interface Query {
  kind: "mention" | "ticket";
  from: number; // position of "@" or "#" in the line text
  text: string;
}

/** The query that ends at the cursor, from the text of its line before the cursor. */
export function queryAt(before: string): Query | null {
  const mention = /(^|[^\p{L}\p{N}_.@-])@([\p{L}\p{N}_.-]*)$/u.exec(before);
  if (mention) {
    return {
      kind: "mention",
      from: mention.index + (mention[1] ?? "").length,
      text: mention[2] ?? "",
    };
  }
  const ticket = /(^|[^\p{L}\p{N}_&#/])#([\p{L}\p{N}_-]*)$/u.exec(before);
  if (ticket) {
    return {
      kind: "ticket",
      from: ticket.index + (ticket[1] ?? "").length,
      text: ticket[2] ?? "",
    };
  }
  return null;
}

/** A mention query as it stood when a person was picked: its range and its text. */
export interface PickedQuery {
  from: number;
  to: number;
  text: string;
}

/**
 * Puts a login in place of the query it was picked for, `at` mapped through the edits made
 * since: letters typed on into the name go with the query, text after the name stays; the
 * cursor goes after the mention when it was in the name. Null when the query was edited away.
 */
export function placeMention(
  state: EditorState,
  at: PickedQuery,
  login: string,
): TransactionSpec | null {
  const doc = state.doc;
  if (doc.sliceString(at.from, at.to) !== at.text) return null;
  const line = doc.lineAt(at.to);
  const rest = /^[\p{L}\p{N}_.-]*/u.exec(line.text.slice(at.to - line.from));
  const end = at.to + (rest?.[0] ?? "").length;
  const insert = `@${login}${doc.sliceString(end, end + 1) === " " ? "" : " "}`;
  const { head } = state.selection.main;
  const inName =
    state.selection.ranges.length === 1 && head >= at.from && head <= end;
  return {
    changes: { from: at.from, to: end, insert },
    ...(inName
      ? { selection: EditorSelection.cursor(at.from + insert.length) }
      : {}),
  };
}

export interface MentionPerson {
  id: number;
  name: string;
  login: string;
}

function peopleWords(text: string): string[] {
  return normalise(text.replace(/[._-]/g, " "))
    .split(/\s+/)
    .filter((w) => w !== "");
}

/** The people whose name and login contain every word of the query. */
export function matchPeople(
  people: readonly MentionPerson[],
  query: string,
): MentionPerson[] {
  const words = peopleWords(query);
  return people.filter((p) => {
    const hay = peopleWords(`${p.name} ${p.login}`).join(" ");
    return words.every((w) => hay.includes(w));
  });
}

/** What a ticket query searches: "#" and digits from 4 digits, other texts from 3 letters. */
export function ticketSearch(text: string): string | null {
  if (/^\d+$/.test(text)) return text.length >= 4 ? `#${text}` : null;
  return text.length >= 3 ? text : null;
}

// ---- mentions in the text ----------------------------------------------------------------

/** Ranges [from, to) of mentions of known logins in a text. */
export function findMentions(
  text: string,
  logins: ReadonlySet<string>,
): [number, number][] {
  const out: [number, number][] = [];
  const known = [...logins].filter((l) => l !== "");
  const re = /(^|[^\p{L}\p{N}_.@-])@(?=[\p{L}\p{N}_.-])/gu;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    const at = m.index + (m[1] ?? "").length;
    const rest = text.slice(at + 1);
    let best = 0;
    for (const login of known) {
      if (login.length <= best || !rest.startsWith(login)) continue;
      const after = rest.slice(login.length);
      if (
        after === "" ||
        /^[^\p{L}\p{N}_.-]/u.test(after) ||
        /^\.(?![\p{L}\p{N}_-])/u.test(after)
      )
        best = login.length;
    }
    if (best > 0) out.push([at, at + 1 + best]);
  }
  return out;
}

/** The address a Cmd/Ctrl-click opens: http and https only, the scheme in lower case. */
export function openableLink(href: string): string | null {
  const m = /^(https?):/i.exec(href);
  if (!m || m[1] === undefined) return null;
  return m[1].toLowerCase() + href.slice(m[1].length);
}
