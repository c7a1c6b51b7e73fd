// SPDX-License-Identifier: MIT
// Undo offers: the last three are held, the newest is shown in a toast for 5 seconds.
import { createStore } from "./store";

export interface Offer {
  text: string;
  revert: () => void;
  live?: () => boolean;
}

export interface UndoState {
  offers: Offer[];
  shown: Offer | null;
}

export function createUndo() {
  const state = createStore<UndoState>({ offers: [], shown: null });
  let timer: ReturnType<typeof setTimeout> | undefined;

  function show(offer: Offer | null): void {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    state.set({ ...state.get(), shown: offer });
    if (offer !== null) {
      timer = setTimeout(
        () => state.set({ ...state.get(), shown: null }),
        5000,
      );
    }
  }

  function isLive(o: Offer): boolean {
    return o.live === undefined || o.live();
  }

  return {
    state,
    offer(o: Offer): void {
      state.set({
        ...state.get(),
        offers: [...state.get().offers, o].slice(-3),
      });
      show(o);
    },
    clear(): void {
      state.set({ offers: [], shown: null });
      show(null);
    },
    /** Reverts the newest live offer and shows the next one; answers whether one was taken. */
    take(): boolean {
      const live = state.get().offers.filter(isLive);
      const newest = live.pop();
      state.set({ ...state.get(), offers: live });
      if (newest === undefined) {
        show(null);
        return false;
      }
      newest.revert();
      show(live[live.length - 1] ?? null);
      return true;
    },
  };
}

export type Undo = ReturnType<typeof createUndo>;
