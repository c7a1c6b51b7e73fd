// SPDX-License-Identifier: MIT
// One tooltip for the page: any element with data-tip gets it on hover or keyboard focus.
import { useEffect, useState } from "react";

interface Tip {
  lines: string[];
  x: number;
  y: number;
  below: boolean;
}

export function placeTip(
  rect: DOMRect,
  winW: number,
  winH: number,
  width: number,
) {
  const below = rect.top < winH / 3;
  const centre = rect.left + rect.width / 2;
  const x = Math.min(
    Math.max(centre - width / 2, 8),
    Math.max(8, winW - width - 8),
  );
  return { x, y: below ? rect.bottom + 6 : rect.top - 6, below };
}

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const hide = () => {
      if (timer !== undefined) clearTimeout(timer);
      setTip(null);
    };
    const showFor = (target: EventTarget | null) => {
      const el =
        target instanceof Element ? target.closest("[data-tip]") : null;
      if (timer !== undefined) clearTimeout(timer);
      if (!el) {
        setTip(null);
        return;
      }
      timer = setTimeout(() => {
        const text = el.getAttribute("data-tip") ?? "";
        if (text === "") return;
        const rect = el.getBoundingClientRect();
        const pos = placeTip(rect, window.innerWidth, window.innerHeight, 240);
        setTip({ lines: text.split("\n"), ...pos });
      }, 120);
    };
    const over = (e: Event) => showFor(e.target);
    const focus = (e: FocusEvent) => showFor(e.target);
    document.addEventListener("mouseover", over);
    document.addEventListener("focusin", focus);
    document.addEventListener("focusout", hide);
    document.addEventListener("pointerdown", hide);
    document.addEventListener("scroll", hide, true);
    document.documentElement.addEventListener("mouseleave", hide);
    return () => {
      document.removeEventListener("mouseover", over);
      document.removeEventListener("focusin", focus);
      document.removeEventListener("focusout", hide);
      document.removeEventListener("pointerdown", hide);
      document.removeEventListener("scroll", hide, true);
      document.documentElement.removeEventListener("mouseleave", hide);
    };
  }, []);
  if (!tip) return null;
  return (
    <div
      className={tip.below ? "tooltip below" : "tooltip above"}
      style={{ left: tip.x, top: tip.y }}
      role="tooltip"
    >
      {tip.lines.map((line, i) => {
        const [label, key] = line.split("\t");
        return (
          <div key={i} className={i === 0 ? "tip-title" : "tip-note"}>
            {label}
            {key !== undefined && <span className="tip-key">{key}</span>}
          </div>
        );
      })}
    </div>
  );
}
