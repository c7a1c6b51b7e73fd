// SPDX-License-Identifier: MIT
// Live decorations: Markdown marks hidden away from the cursor, bullets and check boxes drawn,
// pictures as chips, links and mentions coloured.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import {
  StateEffect,
  StateField,
  type EditorState,
  type Range,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { findMentions, openableLink, taskBox } from "./markdown";

/** The logins the mention colouring knows. */
export const setLogins = StateEffect.define<ReadonlySet<string>>();
export const loginsField = StateField.define<ReadonlySet<string>>({
  create: () => new Set(),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setLogins)) return e.value;
    return value;
  },
});

class TextWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly cls: string,
  ) {
    super();
  }
  override eq(other: TextWidget) {
    return other.text === this.text && other.cls === this.cls;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = this.cls;
    span.textContent = this.text;
    return span;
  }
}

class CheckWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }
  override eq(other: CheckWidget) {
    return other.checked === this.checked;
  }
  toDOM() {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = this.checked;
    box.className = "cm-task";
    box.tabIndex = -1;
    return box;
  }
  override ignoreEvent() {
    return false;
  }
}

const dim = Decoration.mark({ class: "cm-mark-dim" });
const hide = Decoration.replace({});
const strong = Decoration.mark({ class: "cm-strong" });
const em = Decoration.mark({ class: "cm-em" });
const code = Decoration.mark({ class: "cm-inline-code" });
const mention = Decoration.mark({ class: "cm-mention" });
const link = (href: string) =>
  Decoration.mark({ class: "cm-link", attributes: { "data-href": href } });

const NO_MENTION = new Set([
  "URL",
  "InlineCode",
  "CodeBlock",
  "FencedCode",
  "Autolink",
  "CodeText",
]);

function activeLines(view: EditorView): Set<number> {
  const out = new Set<number>();
  if (!view.hasFocus) return out;
  for (const r of view.state.selection.ranges) {
    const a = view.state.doc.lineAt(r.from).number;
    const b = view.state.doc.lineAt(r.to).number;
    for (let n = a; n <= b; n++) out.add(n);
  }
  return out;
}

function build(view: EditorView): DecorationSet {
  const state = view.state;
  const active = activeLines(view);
  const onActive = (pos: number) => active.has(state.doc.lineAt(pos).number);
  const out: Range<Decoration>[] = [];
  const tree = syntaxTree(state);
  const skip: [number, number][] = [];
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter(node) {
        const name = node.name;
        if (NO_MENTION.has(name)) skip.push([node.from, node.to]);
        switch (name) {
          case "EmphasisMark":
          case "CodeMark":
          case "LinkMark":
            if (node.from < node.to)
              out.push(
                (onActive(node.from) ? dim : hide).range(node.from, node.to),
              );
            return;
          case "Escape":
            if (!onActive(node.from))
              out.push(hide.range(node.from, node.from + 1));
            return;
          case "StrongEmphasis":
            out.push(strong.range(node.from, node.to));
            return;
          case "Emphasis":
            out.push(em.range(node.from, node.to));
            return;
          case "InlineCode":
            out.push(code.range(node.from, node.to));
            return;
          case "Image": {
            if (onActive(node.from)) return;
            const text = state.doc.sliceString(node.from, node.to);
            const alt = /^!\[([^\]]*)\]/.exec(text)?.[1] ?? "";
            out.push(
              Decoration.replace({
                widget: new TextWidget(alt || "picture", "cm-picture"),
              }).range(node.from, node.to),
            );
            return false;
          }
          case "Link": {
            const url = node.node.getChild("URL");
            if (!url) return;
            const href = state.doc.sliceString(url.from, url.to);
            out.push(link(href).range(node.from, node.to));
            return;
          }
          case "URL": {
            const parent = node.node.parent?.name;
            const href = state.doc.sliceString(node.from, node.to);
            if (parent === "Link") {
              out.push(
                (onActive(node.from) ? dim : hide).range(node.from, node.to),
              );
            } else if (parent !== "Image") {
              out.push(link(href).range(node.from, node.to));
            }
            return;
          }
          case "ListMark":
          case "TaskMarker": {
            if (onActive(node.from)) {
              out.push(dim.range(node.from, node.to));
              return;
            }
            if (name === "TaskMarker") return;
            const line = state.doc.lineAt(node.from);
            const box = taskBox(line.text);
            const mark = state.doc.sliceString(node.from, node.to);
            if (box) {
              const numbered = /\d/.test(mark);
              const start = numbered ? line.from + box.at : node.from;
              out.push(
                Decoration.replace({
                  widget: new CheckWidget(box.checked),
                }).range(start, line.from + box.at + 3),
              );
            } else if (/^[-*+]$/.test(mark)) {
              out.push(
                Decoration.replace({
                  widget: new TextWidget("•", "cm-bullet"),
                }).range(node.from, node.to),
              );
            }
            return;
          }
        }
        return;
      },
    });
    const logins = state.field(loginsField, false) ?? new Set<string>();
    if (logins.size > 0) {
      const text = state.doc.sliceString(from, to);
      for (const [a, b] of findMentions(text, logins)) {
        const at = from + a;
        if (skip.some(([s, e]) => at >= s && at < e)) continue;
        out.push(mention.range(at, from + b));
      }
    }
  }
  return Decoration.set(out, true);
}

export const liveDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      ensureSyntaxTree(view.state, view.viewport.to, 50);
      this.decorations = build(view);
    }
    update(u: ViewUpdate) {
      const parsed = syntaxTree(u.startState) !== syntaxTree(u.state);
      const logins =
        u.startState.field(loginsField, false) !==
        u.state.field(loginsField, false);
      if (
        u.docChanged ||
        u.selectionSet ||
        u.focusChanged ||
        u.viewportChanged ||
        parsed ||
        logins
      ) {
        ensureSyntaxTree(u.state, u.view.viewport.to, 50);
        this.decorations = build(u.view);
      }
    }
  },
  {
    decorations: (v) => v.decorations,
    eventHandlers: {
      mousedown(e: MouseEvent, view: EditorView) {
        const target = e.target as HTMLElement | null;
        if (target?.classList.contains("cm-task")) {
          e.preventDefault();
          flipTask(view, view.posAtDOM(target));
          return true;
        }
        return false;
      },
    },
  },
);

/** Flips the check box on the line of `pos`. */
export function flipTask(view: EditorView, pos: number): void {
  const line = view.state.doc.lineAt(pos);
  const box = taskBox(line.text);
  if (!box) return;
  view.dispatch({
    changes: {
      from: line.from + box.at + 1,
      to: line.from + box.at + 2,
      insert: box.checked ? " " : "x",
    },
  });
}

/** Cmd/Ctrl-click on a coloured link hands its address to `open`. */
export function linkClicks(open: (url: string) => void) {
  return EditorView.domEventHandlers({
    click(e: MouseEvent) {
      if (!(e.metaKey || e.ctrlKey)) return false;
      const el = (e.target as HTMLElement | null)?.closest("[data-href]");
      const href = el?.getAttribute("data-href");
      const url = href ? openableLink(href) : null;
      if (!url) return false;
      e.preventDefault();
      open(url);
      return true;
    },
  });
}

export function loginsOf(state: EditorState): ReadonlySet<string> {
  return state.field(loginsField, false) ?? new Set();
}
