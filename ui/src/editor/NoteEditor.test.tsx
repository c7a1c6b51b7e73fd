// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { fakeBackEnd } from "../common/fakeBackEnd";
import { page } from "../common/page";
import { dictionary } from "../i18n";
import { useLayoutEffect, useRef } from "react";
import { NoteEditor, type NoteEditorHandle } from "./NoteEditor";

afterEach(cleanup);

/** An empty editor with no one to mention. */
const blank = {
  label: "Note",
  placeholder: "",
  people: [],
  initial: "",
  onChange: () => undefined,
};

/** The editor with one person whose login the server is asked for, the answer held back. */
function editor() {
  let answer: (login: string) => void = () => undefined;
  const backEnd = fakeBackEnd({
    mention_login: () =>
      new Promise<string>((resolve) => {
        answer = resolve;
      }),
  });
  const { container } = render(
    <NoteEditor
      label="Note"
      placeholder=""
      people={[{ id: 7, name: "Ann Lee", login: "" }]}
      initial=""
      onChange={() => undefined}
    />,
  );
  const host = container.querySelector<HTMLElement>(".cm-editor");
  const view = host && EditorView.findFromDOM(host);
  if (!view) throw new Error("no editor");
  const edit = (from: number, to: number, insert: string) =>
    act(() => {
      view.dispatch({
        changes: { from, to, insert },
        selection: EditorSelection.cursor(from + insert.length),
        userEvent: "input.type",
      });
    });
  const end = () => view.state.doc.length;
  return {
    view,
    backEnd,
    type: (text: string) => edit(end(), end(), text),
    edit,
    erase: (n: number) => edit(end() - n, end(), ""),
    key: (key: string) => fireEvent.keyDown(view.contentDOM, { key }),
    text: () => view.state.doc.toString(),
    answer: (login: string) => act(async () => answer(login)),
  };
}

type Editor = ReturnType<typeof editor>;

describe("a mention whose login is looked up", () => {
  it.each<[string, (e: Editor) => void, string]>([
    ["nothing more", () => undefined, "Hi @alee "],
    ["more letters of the name", (e) => e.type("n"), "Hi @alee "],
    ["the words after it", (e) => e.type(" there"), "Hi @alee there"],
    ["words in front of it", (e) => e.edit(0, 0, "Oh. "), "Oh. Hi @alee "],
    ["the query rewritten", (e) => (e.erase(2), e.type("Bo")), "Hi @Bo"],
    ["the query dismissed", (e) => e.key("Escape"), "Hi @An"],
  ])("with %s typed while it is pending", async (_, meanwhile, want) => {
    const e = editor();
    e.type("Hi @An");
    fireEvent.click(screen.getByRole("option", { name: /Ann Lee/ }));
    expect(e.backEnd.calls).toContainEqual(["mention_login", { id: 7 }]);
    meanwhile(e);
    await e.answer("alee");
    expect(e.text()).toBe(want);
  });

  it("leaves the cursor after the mention while it was in the name", async () => {
    const e = editor();
    e.type("Hi @An");
    fireEvent.click(screen.getByRole("option", { name: /Ann Lee/ }));
    e.type("n");
    await e.answer("alee");
    expect(e.view.state.selection.main.head).toBe(e.text().length);
  });
});

describe("the formatting toolbar", () => {
  afterEach(() =>
    page.set({ ...page.get(), lang: "en", dict: dictionary("en", "Easy8") }),
  );

  /** The toolbar's buttons in one language: label, tooltip and the drawing of the face. */
  function toolbar(lang: "en" | "pl") {
    page.set({ ...page.get(), lang, dict: dictionary(lang, "Easy8") });
    render(<NoteEditor {...blank} />);
    const tools = screen
      .getByRole("toolbar")
      .querySelectorAll<HTMLButtonElement>("button");
    const rows = [...tools].map((b) => ({
      label: b.getAttribute("aria-label"),
      tip: b.dataset.tip,
      face: b.innerHTML,
    }));
    cleanup();
    return rows;
  }

  it("names each button and gives it a face of its own, the same in both languages", () => {
    const en = toolbar("en");
    const pl = toolbar("pl");
    expect(en.map((b) => b.label)).toEqual([
      "Bold",
      "Italic",
      "Code",
      "Link",
      "Bulleted list",
      "Numbered list",
      "Checklist",
    ]);
    const d = dictionary("pl", "Easy8");
    expect(pl.map((b) => b.label)).toEqual([
      d.textBold,
      d.textItalic,
      d.textCode,
      d.textLink,
      d.listBullets,
      d.listNumbers,
      d.listChecks,
    ]);
    expect(new Set(en.map((b) => b.face)).size).toBe(7);
    expect(pl.map((b) => b.face)).toEqual(en.map((b) => b.face));
  });

  it("ends a tooltip with the shortcut off a Mac", () => {
    expect(toolbar("pl").map((b) => b.tip)).toEqual([
      "Pogrubienie\t(Ctrl+B)",
      "Kursywa\t(Ctrl+I)",
      "Kod",
      "Link\t(Ctrl+K)",
      "Lista punktowana",
      "Lista numerowana",
      "Lista zadań",
    ]);
  });
});

describe("the editor's handle", () => {
  it("places pictures handed to it in the same commit as the editor appears", () => {
    fakeBackEnd({});
    function Form() {
      const handle = useRef<NoteEditorHandle>(null);
      // The owner's own layout effect runs in the commit that mounts the editor.
      useLayoutEffect(() => handle.current?.insertPictures(["shot.png"]), []);
      return <NoteEditor {...blank} handle={handle} />;
    }
    const { container } = render(<Form />);
    const host = container.querySelector<HTMLElement>(".cm-editor");
    const view = host && EditorView.findFromDOM(host);
    expect(view?.state.doc.toString()).toContain("![shot.png](shot.png)");
  });
});
