// SPDX-License-Identifier: MIT
// Rows that move after the user's own action slide to their new places.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { lastActionAt, MOTION_MS, onCapture } from "./actions";

export const ANIMATION_MS = 200;
const EASING = "cubic-bezier(0.2, 0, 0, 1)";

interface Capture {
  tops: Map<string, number>;
  order: string[];
  filter: string;
}

function rows(list: HTMLElement): HTMLElement[] {
  return [...list.querySelectorAll<HTMLElement>("[data-key]")];
}

function topIn(list: HTMLElement, el: HTMLElement): number {
  return (
    el.getBoundingClientRect().top -
    list.getBoundingClientRect().top +
    list.scrollTop
  );
}

/** Whether the keys kept on both sides stay in the same relative order. */
export function sameOrder(
  before: readonly string[],
  after: readonly string[],
): boolean {
  const kept = new Set(after);
  const a = before.filter((k) => kept.has(k));
  const was = new Set(before);
  const b = after.filter((k) => was.has(k));
  return a.length === b.length && a.every((k, i) => k === b[i]);
}

function opaqueBackground(el: HTMLElement): string {
  for (
    let node: HTMLElement | null = el.parentElement;
    node;
    node = node.parentElement
  ) {
    const bg = getComputedStyle(node).backgroundColor;
    if (bg && bg !== "transparent" && bg !== "rgba(0, 0, 0, 0)") return bg;
  }
  return "Canvas";
}

export function useRowMotion(
  list: RefObject<HTMLElement | null>,
  filter: string,
  off: boolean,
) {
  const capture = useRef<Capture | null>(null);
  const running = useRef<Animation[]>([]);
  const filterRef = useRef(filter);
  filterRef.current = filter;

  useEffect(
    () =>
      onCapture(() => {
        const el = list.current;
        if (!el) return;
        for (const a of running.current) a.finish();
        running.current = [];
        const tops = new Map<string, number>();
        const order: string[] = [];
        for (const row of rows(el)) {
          const key = row.dataset.key ?? "";
          tops.set(key, topIn(el, row));
          order.push(key);
        }
        capture.current = { tops, order, filter: filterRef.current };
      }),
    [list],
  );

  useLayoutEffect(() => {
    const c = capture.current;
    const el = list.current;
    if (!c || !el) return;
    if (Date.now() - lastActionAt() > MOTION_MS) {
      capture.current = null;
      return;
    }
    const now = rows(el);
    const order = now.map((r) => r.dataset.key ?? "");
    if (sameOrder(c.order, order)) return;
    capture.current = null;
    const reduced =
      window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    if (off || c.filter !== filter || document.hidden || reduced) return;
    for (const row of now) {
      const before = c.tops.get(row.dataset.key ?? "");
      if (before === undefined || typeof row.animate !== "function") continue;
      const delta = before - topIn(el, row);
      if (Math.abs(delta) < 1) continue;
      if (delta > 0) {
        // The row's own colour laid over its ancestors' so that it covers the rows it passes.
        const own = getComputedStyle(row).backgroundColor;
        row.style.position = "relative";
        row.style.zIndex = "1";
        row.style.backgroundColor = opaqueBackground(row);
        if (own && own !== "transparent" && own !== "rgba(0, 0, 0, 0)")
          row.style.backgroundImage = `linear-gradient(${own}, ${own})`;
      }
      const a = row.animate(
        [
          { transform: `translateY(${delta}px)` },
          { transform: "translateY(0)" },
        ],
        { duration: ANIMATION_MS, easing: EASING },
      );
      a.onfinish = () => {
        row.style.zIndex = "";
        row.style.backgroundColor = "";
        row.style.backgroundImage = "";
        row.style.position = "";
      };
      running.current.push(a);
    }
  });
}
