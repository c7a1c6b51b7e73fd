// SPDX-License-Identifier: MIT
export { NoteEditor } from "./LaterEditor";
export type { NoteEditorHandle, NoteEditorProps } from "./NoteEditor";
export { pictureRef, removeRefs, type MentionPerson } from "./markdown";
export {
  FileList,
  isPictureFile,
  pastedName,
  stagePasted,
  useFileEvents,
  useStagedFiles,
  type FileEvents,
} from "./files";
