// SPDX-License-Identifier: MIT
export {
  NoteEditor,
  type NoteEditorHandle,
  type NoteEditorProps,
} from "./NoteEditor";
export {
  isPictureFile,
  pictureRef,
  removeRefs,
  type MentionPerson,
} from "./markdown";
export {
  FileList,
  pastedName,
  stagePasted,
  useFileEvents,
  useStagedFiles,
  type FileEvents,
} from "./files";
