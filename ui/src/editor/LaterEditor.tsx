// SPDX-License-Identifier: MIT
// The note editor's code (CodeMirror and its parsers) loads the first time an editor is drawn:
// the list, shown all day, never needs it. Until then an empty box of the editor's size holds its
// place.
import { lazy, Suspense } from "react";
import { Icon } from "../common/icons";
import type { NoteEditorProps } from "./NoteEditor";

const Loaded = lazy(() =>
  import("./NoteEditor").then((m) => ({ default: m.NoteEditor })),
);

export function NoteEditor(props: NoteEditorProps) {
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
      <Loaded {...props} />
    </Suspense>
  );
}
