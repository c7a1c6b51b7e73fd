// SPDX-License-Identifier: MIT
// The note editor's code (CodeMirror and its parsers) loads the first time an editor is drawn:
// the list, shown all day, never needs it. Until then an empty box of the editor's size holds its
// place.
import { lazy, Suspense, useLayoutEffect, useRef } from "react";
import { Icon } from "../common/icons";
import type { NoteEditorProps } from "./NoteEditor";

const Loaded = lazy(() =>
  import("./NoteEditor").then((m) => ({ default: m.NoteEditor })),
);

export function NoteEditor(props: NoteEditorProps) {
  // Where the focus was when the editor was asked for. An editor that arrives late takes the
  // focus only from there, never from what the user has moved on to meanwhile (a picker, a
  // field). Unset while the editor arrives in the same commit as its box.
  const asked = useRef<{ at: Element | null } | null>(null);
  useLayoutEffect(() => {
    asked.current = { at: document.activeElement };
  }, []);
  const focusUnmoved = () =>
    asked.current === null || document.activeElement === asked.current.at;
  return (
    <Suspense
      fallback={
        <div className="note-editor loading" aria-busy="true">
          <div className="note-toolbar" aria-hidden="true">
            <button type="button" className="ghost tool" tabIndex={-1}>
              <Icon name="bold" />
            </button>
          </div>
          <div className="note-host" />
        </div>
      }
    >
      <Loaded {...props} focusUnmoved={focusUnmoved} />
    </Suspense>
  );
}
