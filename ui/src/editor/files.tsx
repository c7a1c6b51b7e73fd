// SPDX-License-Identifier: MIT
// Files of the compose forms: pasted and dropped files staged in the back end, and their list.
import { useEffect, useRef, useState } from "react";
import { client, subscribe, type StagedFile } from "../bridge";
import { usePage } from "../common/page";
import { sizeText } from "../i18n";

const PICTURE = /\.(bmp|gif|jpe?g|png|webp)$/i;

export function isPictureFile(name: string): boolean {
  return PICTURE.test(name);
}

const two = (n: number) => String(n).padStart(2, "0");

/** A pasted picture without a real name is called image_YYYYMMDDHHMMSS.<type>. */
export function pastedName(name: string, type: string, now: Date): string {
  if (!type.startsWith("image/")) return name;
  if (name !== "" && !/^image\.[^.]+$/i.test(name)) return name;
  const stamp =
    String(now.getFullYear()).padStart(4, "0") +
    two(now.getMonth() + 1) +
    two(now.getDate()) +
    two(now.getHours()) +
    two(now.getMinutes()) +
    two(now.getSeconds());
  return `image_${stamp}.${type.slice("image/".length)}`;
}

function dataOf(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error?.message ?? "read failed");
    reader.readAsDataURL(file);
  });
}

/** Stages the pasted files one by one; each answer or failure text goes to the callbacks. */
export async function stagePasted(
  files: readonly File[],
  onStaged: (file: StagedFile) => void,
  onError: (text: string) => void,
): Promise<void> {
  for (const file of files) {
    try {
      const name = pastedName(file.name, file.type, new Date());
      onStaged(await client.addPastedFile(name, await dataOf(file)));
    } catch (e: unknown) {
      onError(typeof e === "string" ? e : String(e));
    }
  }
}

/** The files of a paste event, when it carries any. */
export function pastedFiles(e: ClipboardEvent): File[] {
  const list = e.clipboardData?.files;
  return list ? Array.from(list) : [];
}

/** What a compose form hears while it is open. */
export interface FileEvents {
  /** Files dropped or pasted, in order. */
  staged: (files: StagedFile[]) => void;
  /** The error of each drop or paste of copied files, or null. */
  dropped: (error: string | null) => void;
  /** A pasted file could not be staged. */
  failed: (text: string) => void;
  hover: (on: boolean) => void;
}

/** While a form is open the window stays up, and dropped and pasted files reach the handlers. */
export function useFileEvents(on: FileEvents): void {
  const handlers = useRef(on);
  handlers.current = on;
  useEffect(() => {
    void client.setUpdating(true).catch(() => undefined);
    const offs = [
      // Files dropped, and files copied in a file manager and pasted: the back end stages both
      // by path.
      subscribe("files-dropped", (p) => {
        handlers.current.dropped(p.error ?? null);
        handlers.current.staged(Array.isArray(p.files) ? p.files : []);
      }),
      subscribe("drop-hover", (on) => handlers.current.hover(on === true)),
    ];
    const paste = (e: ClipboardEvent) => {
      const list = pastedFiles(e);
      if (list.length === 0) return;
      e.preventDefault();
      void stagePasted(
        list,
        (f) => handlers.current.staged([f]),
        (text) => handlers.current.failed(text),
      );
    };
    document.addEventListener("paste", paste);
    return () => {
      document.removeEventListener("paste", paste);
      for (const off of offs) void off.then((f) => f());
      void client.setUpdating(false).catch(() => undefined);
    };
  }, []);
}

/** Files dropped on the window and pasted into the page, while a form is open. */
export function useStagedFiles(onPictures?: (names: string[]) => void) {
  const [files, setFiles] = useState<StagedFile[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  useFileEvents({
    staged: (list) => {
      setFiles((f) => [...f, ...list]);
      const names = list.map((f) => f.name).filter(isPictureFile);
      if (names.length > 0) onPictures?.(names);
    },
    dropped: setError,
    failed: setError,
    hover: setHover,
  });
  const remove = (file: StagedFile) => {
    setFiles((f) => f.filter((x) => x.id !== file.id));
    void client.removeFile(file.id).catch(() => undefined);
  };
  return { files, error, hover, remove };
}

export function FileList(props: {
  files: readonly StagedFile[];
  error: string | null;
  hover: boolean;
  onRemove: (f: StagedFile) => void;
  /** The list's title; "Files" when not given, none for null. */
  title?: string | null;
  /** The drop zone's text, when not the general one. */
  drop?: string;
}) {
  const { dict: d } = usePage();
  const title = props.title === undefined ? d.files : props.title;
  return (
    <div className="files">
      {title !== null && <div className="label">{title}</div>}
      {props.files.map((f) => (
        <div key={f.id} className="staged">
          <span className="name">{f.name}</span>
          <span className="size">{sizeText(f.size)}</span>
          <button
            type="button"
            className="ghost"
            aria-label={d.remove(f.name)}
            onClick={() => props.onRemove(f)}
          >
            ×
          </button>
        </div>
      ))}
      <div className={props.hover ? "drop hover" : "drop"}>
        {props.drop ?? d.dropFiles}
      </div>
      {props.error && (
        <div className="file-error" role="alert">
          {props.error}
        </div>
      )}
    </div>
  );
}
