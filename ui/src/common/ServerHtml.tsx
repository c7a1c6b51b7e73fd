// SPDX-License-Identifier: MIT
// HTML that the back end's cleaner produced (descriptions and comments). Nothing else may be
// drawn as HTML. Links open in the default browser; attachment pictures load through the
// bridge; code blocks get a copy button and are highlighted once the highlighter, loaded with the
// first code block, is there.
import { useEffect, useRef, type MouseEvent } from "react";
import { client } from "../bridge";
import { useDict } from "./page";

export function ServerHtml(p: {
  html: string;
  className?: string;
  onPicture?: (id: number) => void;
}) {
  const d = useDict();
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    for (const img of el.querySelectorAll<HTMLImageElement>("img[data-att]")) {
      if (img.getAttribute("src")) continue;
      const id = Number(img.dataset.att);
      if (!Number.isSafeInteger(id)) continue;
      client
        .attachmentImage(id)
        .then((url) => {
          img.src = url;
        })
        .catch(() => img.classList.add("broken"));
    }
    const pres = p.html.includes("<pre")
      ? el.querySelectorAll<HTMLPreElement>("pre")
      : [];
    const blocks: HTMLPreElement[] = [];
    for (const pre of pres) {
      if (pre.parentElement?.classList.contains("code-block")) continue;
      if ((pre.textContent ?? "").trim() === "") continue;
      const wrap = document.createElement("div");
      wrap.className = "code-block";
      pre.replaceWith(wrap);
      wrap.append(pre);
      blocks.push(pre);
      const copy = document.createElement("button");
      copy.type = "button";
      copy.className = "copy-code";
      copy.textContent = d.copyCode;
      wrap.append(copy);
    }
    if (blocks.length > 0)
      void import("./codeBlocks").then(({ highlightBlock }) =>
        blocks.forEach(highlightBlock),
      );
  }, [p.html, d]);

  const timers = useRef(new Map<Element, number>());
  const onClick = (e: MouseEvent) => {
    const target = e.target as Element;
    const copy = target.closest(".copy-code");
    if (copy) {
      e.preventDefault();
      e.stopPropagation();
      const text = copy.parentElement?.querySelector("pre")?.textContent ?? "";
      client.copyText(text).catch(() => undefined);
      copy.textContent = d.copied;
      clearTimeout(timers.current.get(copy));
      timers.current.set(
        copy,
        window.setTimeout(() => (copy.textContent = d.copyCode), 1500),
      );
      return;
    }
    const img = target.closest<HTMLElement>("img[data-att]");
    if (img && p.onPicture) {
      e.preventDefault();
      p.onPicture(Number(img.dataset.att));
      return;
    }
    const link = target.closest<HTMLAnchorElement>("a[href]");
    if (link) {
      e.preventDefault();
      client.openExternal(link.href).catch(() => undefined);
    }
  };

  return (
    <div
      ref={box}
      className={p.className ?? "html"}
      onClick={onClick}
      dangerouslySetInnerHTML={{ __html: p.html }}
    />
  );
}
