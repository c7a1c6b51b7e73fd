// SPDX-License-Identifier: MIT
// Pop-ups kept wholly inside what can be seen of the window: shifted back over an edge they
// would cross, or turned to the other side of what they hang from when they fit there.
import { useLayoutEffect, type RefObject } from "react";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The gap kept between a pop-up and the edge of what can be seen. */
export const EDGE = 4;

function shiftInto(lo: number, hi: number, min: number, max: number): number {
  if (hi - lo > max - min || lo < min) return min - lo;
  if (hi > max) return max - hi;
  return 0;
}

/**
 * The shift that brings `box` inside `bounds`, `EDGE` from its sides. A box that runs past
 * the bottom below `anchor` (or past the top above it) goes to the anchor's other side when
 * it fits there, and is shifted over the anchor only when it fits on neither side.
 */
export function fitShift(
  box: Box,
  bounds: Box,
  anchor: Box | null = null,
): { dx: number; dy: number } {
  const min = bounds.top + EDGE;
  const max = bounds.bottom - EDGE;
  const dx = shiftInto(
    box.left,
    box.right,
    bounds.left + EDGE,
    bounds.right - EDGE,
  );
  let dy = shiftInto(box.top, box.bottom, min, max);
  if (dy !== 0 && anchor) {
    const height = box.bottom - box.top;
    if (dy < 0 && box.top >= anchor.bottom - 1 && anchor.top - height >= min)
      dy = anchor.top - box.bottom;
    else if (
      dy > 0 &&
      box.bottom <= anchor.top + 1 &&
      anchor.bottom + height <= max
    )
      dy = anchor.bottom - box.top;
  }
  return { dx, dy };
}

/**
 * The tallest a pop-up hanging below `anchor` may be to lie wholly on one side of it inside
 * `bounds`: below it, or turned above it by `fitShift` where there is more room there.
 */
export function roomBeside(anchor: Box, bounds: Box): number {
  const below = bounds.bottom - EDGE - anchor.bottom;
  const above = anchor.top - bounds.top - EDGE;
  return Math.max(0, below, above);
}

function intersect(a: Box, b: Box): Box {
  return {
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  };
}

/**
 * What of the window an element can be seen in: the window, cut by every ancestor from the
 * element's containing block up that clips what overflows it.
 */
export function visibleBounds(el: HTMLElement): Box {
  const root = el.ownerDocument.documentElement;
  let bounds: Box = {
    left: 0,
    top: 0,
    right: window.innerWidth,
    bottom: window.innerHeight,
  };
  if (getComputedStyle(el).position === "fixed") return bounds;
  for (
    let a = el.offsetParent as HTMLElement | null;
    a && a !== root && a !== el.ownerDocument.body;
    a = a.parentElement
  ) {
    const s = getComputedStyle(a);
    if (s.overflowX === "visible" && s.overflowY === "visible") continue;
    const r = a.getBoundingClientRect();
    const left = r.left + a.clientLeft;
    const top = r.top + a.clientTop;
    bounds = intersect(bounds, {
      left,
      top,
      right: left + a.clientWidth,
      bottom: top + a.clientHeight,
    });
  }
  return bounds;
}

// The shift each pop-up carries now, taken off again before it is measured anew.
const shifted = new WeakMap<HTMLElement, { dx: number; dy: number }>();

/** Moves `el` (by its `translate`) so that it lies wholly inside what can be seen. */
export function keepInWindow(el: HTMLElement, anchor: Box | null): void {
  const was = shifted.get(el) ?? { dx: 0, dy: 0 };
  const r = el.getBoundingClientRect();
  const bounds = visibleBounds(el);
  // Nothing laid out (or nowhere to show it): leave it be.
  if (r.width === 0 || bounds.right <= bounds.left) return;
  const box = {
    left: r.left - was.dx,
    top: r.top - was.dy,
    right: r.right - was.dx,
    bottom: r.bottom - was.dy,
  };
  const { dx, dy } = fitShift(box, bounds, anchor);
  if (dx === was.dx && dy === was.dy) return;
  shifted.set(el, { dx, dy });
  el.style.translate = dx === 0 && dy === 0 ? "" : `${dx}px ${dy}px`;
}

/**
 * Keeps the pop-up in `ref` inside the window after every render, when its size changes, and
 * when the window or anything holding it scrolls or resizes. `anchor` is what it hangs from
 * (by default its parent).
 */
export function useInWindow(
  ref: RefObject<HTMLElement | null>,
  anchor?: () => Box | null,
): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () =>
      keepInWindow(
        el,
        anchor ? anchor() : (el.parentElement?.getBoundingClientRect() ?? null),
      );
    fit();
    const sizes =
      typeof ResizeObserver === "function" ? new ResizeObserver(fit) : null;
    sizes?.observe(el);
    window.addEventListener("resize", fit);
    document.addEventListener("scroll", fit, true);
    return () => {
      sizes?.disconnect();
      window.removeEventListener("resize", fit);
      document.removeEventListener("scroll", fit, true);
    };
  });
}
