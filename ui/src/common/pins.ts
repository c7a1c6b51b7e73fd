// SPDX-License-Identifier: MIT
import { client, type Id } from "../bridge";
import { readPins, writeJson } from "./localStore";
import { createStore, useStore } from "./store";

export const pins = createStore<Id[]>(readPins());

export function usePins(): Id[] {
  return useStore(pins);
}

/** Sends the pins to the back end; failures are ignored. */
export function sendPins(): void {
  client.setPinned(pins.get()).catch(() => undefined);
}

/** Re-reads the stored pins (another screen may have changed them). */
export function reloadPins(): void {
  const stored = readPins();
  const cur = pins.get();
  if (stored.length !== cur.length || stored.some((id, i) => id !== cur[i]))
    pins.set(stored);
}

/** Unpins a pinned ticket, else pins it first. */
export function togglePin(id: Id): void {
  const cur = pins.get();
  const next = cur.includes(id) ? cur.filter((p) => p !== id) : [id, ...cur];
  writeJson("pinned", next);
  pins.set(next);
  sendPins();
}
