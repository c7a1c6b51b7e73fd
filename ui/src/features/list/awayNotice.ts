// SPDX-License-Identifier: MIT
// The notice of what arrived while the user was away ends on their own key or pointer, or
// after two syncs seen in focus.
import { useEffect, useRef, type RefObject } from "react";
import { mod } from "./listKeys";

/** The list's props the notice reads: a new props object may end it. */
interface AwayProps {
  hidden: boolean;
  clearAway: () => void;
}

/** Ends the notice once two more syncs have ended after it was first seen in focus. */
export function useAwayEndsAfterSyncs(
  p: AwayProps,
  arrivedCount: number,
  syncAt: string | null,
) {
  const seenAtSync = useRef<{ at: string | null; count: number } | null>(null);
  useEffect(() => {
    if (arrivedCount === 0 || p.hidden) {
      seenAtSync.current = null;
      return;
    }
    if (seenAtSync.current === null) {
      if (document.hasFocus()) seenAtSync.current = { at: syncAt, count: 0 };
      return;
    }
    if (syncAt !== seenAtSync.current.at) {
      seenAtSync.current = { at: syncAt, count: seenAtSync.current.count + 1 };
      if (seenAtSync.current.count >= 2) p.clearAway();
    }
  }, [syncAt, arrivedCount, p]);
}

/** Ends the notice on the user's own key or pointer in the list. */
export function useAwayEndsOnInput(
  p: AwayProps,
  arrivedCount: number,
  list: RefObject<HTMLDivElement | null>,
) {
  useEffect(() => {
    if (arrivedCount === 0) return;
    const onKey = (e: KeyboardEvent) => {
      if (["Shift", "Control", "Alt", "Meta", "Tab"].includes(e.key)) return;
      if (mod(e) && e.key.toLowerCase() === "j") return;
      if (
        document.activeElement === document.body &&
        (e.metaKey || e.ctrlKey || e.key === "Escape")
      )
        return;
      p.clearAway();
    };
    const onPointer = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (t === document.body || list.current?.contains(t)) p.clearAway();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer);
    };
  }, [arrivedCount, p]);
}
