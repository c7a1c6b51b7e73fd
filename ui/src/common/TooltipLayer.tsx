// SPDX-License-Identifier: MIT
// One tooltip for the page: any element with data-tip gets it on hover or keyboard focus.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { keepInWindow } from "./inWindow";

interface Tip {
  lines: string[];
  x: number;
  y: number;
  below: boolean;
  anchor: DOMRect;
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

// A box moved by more than this (in pixels) has moved away from its tooltip.
const MOVED = 1;

function moved(a: DOMRect, b: DOMRect): boolean {
  return (
    Math.abs(a.left - b.left) > MOVED ||
    Math.abs(a.top - b.top) > MOVED ||
    Math.abs(a.width - b.width) > MOVED ||
    Math.abs(a.height - b.height) > MOVED
  );
}

const nextFrame = (fn: () => void): (() => void) => {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(fn);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(fn, 16);
  return () => clearTimeout(id);
};

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopWatch = () => {};
    // A pointer is pressed: the focus the press gives shows no tooltip.
    let pressing = false;
    const hide = () => {
      if (timer !== undefined) clearTimeout(timer);
      stopWatch();
      setTip(null);
    };
    // While a tooltip shows, its element is looked at every frame: once it moved, changed its
    // size or left the page, the tooltip goes.
    const watch = (el: Element, at: DOMRect) => {
      stopWatch();
      const look = () => {
        if (!el.isConnected || moved(el.getBoundingClientRect(), at)) hide();
        else stopWatch = nextFrame(look);
      };
      stopWatch = nextFrame(look);
    };
    const showFor = (target: EventTarget | null) => {
      const el =
        target instanceof Element ? target.closest("[data-tip]") : null;
      if (timer !== undefined) clearTimeout(timer);
      if (!el) {
        hide();
        return;
      }
      timer = setTimeout(() => {
        const text = el.getAttribute("data-tip") ?? "";
        if (text === "" || !el.isConnected) return;
        const rect = el.getBoundingClientRect();
        const pos = placeTip(rect, window.innerWidth, window.innerHeight, 240);
        setTip({ lines: text.split("\n"), ...pos, anchor: rect });
        watch(el, rect);
      }, 120);
    };
    const over = (e: Event) => showFor(e.target);
    const focus = (e: FocusEvent) => {
      if (pressing) hide();
      else showFor(e.target);
    };
    const press = () => {
      pressing = true;
      hide();
    };
    const release = () => {
      pressing = false;
    };
    document.addEventListener("mouseover", over);
    document.addEventListener("focusin", focus);
    document.addEventListener("focusout", hide);
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("pointerup", release, true);
    document.addEventListener("pointercancel", release, true);
    document.addEventListener("scroll", hide, true);
    document.documentElement.addEventListener("mouseleave", hide);
    return () => {
      hide();
      document.removeEventListener("mouseover", over);
      document.removeEventListener("focusin", focus);
      document.removeEventListener("focusout", hide);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("pointerup", release, true);
      document.removeEventListener("pointercancel", release, true);
      document.removeEventListener("scroll", hide, true);
      document.documentElement.removeEventListener("mouseleave", hide);
    };
  }, []);
  useLayoutEffect(() => {
    if (tip && box.current) keepInWindow(box.current, tip.anchor);
  }, [tip]);
  if (!tip) return null;
  return (
    <div
      ref={box}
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
