// SPDX-License-Identifier: MIT
// Page-wide record of the user's own actions and saves, and of updates still being saved.
import type { Id } from "../bridge";
import { createStore } from "../common/store";

export const MOTION_MS = 500;
export const OWN_SAVE_MS = 60000;
export const SAVING_AFTER_MS = 1000;

let lastAction = -Infinity;
let lastAccepting = -Infinity;
const ownSaves = new Map<Id, number>();
const captures = new Set<() => void>();

/** Ticket ids whose update has run for more than a second. */
export const saving = createStore<ReadonlySet<Id>>(new Set());

/** Records a user action; accepting ones also take the changes they cause as seen. */
export function noteUserAction(accepting: boolean, now = Date.now()): void {
  lastAction = now;
  if (accepting) lastAccepting = now;
  for (const capture of [...captures]) capture();
}

export function noteOwnSave(id: Id, now = Date.now()): void {
  ownSaves.set(id, now);
  noteUserAction(false, now);
}

export function actedRecently(now = Date.now()): boolean {
  return now - lastAction <= MOTION_MS;
}

export function acceptedRecently(now = Date.now()): boolean {
  return now - lastAccepting <= MOTION_MS;
}

export function lastActionAt(): number {
  return lastAction;
}

export function savedRecently(id: Id, now = Date.now()): boolean {
  const at = ownSaves.get(id);
  return at !== undefined && now - at <= OWN_SAVE_MS;
}

/** Lets a list remember its row positions just before each user action. */
export function onCapture(capture: () => void): () => void {
  captures.add(capture);
  return () => captures.delete(capture);
}

/** Marks the ticket as saving when its update runs longer than a second; answers the promise. */
export function trackSaving<T>(id: Id, update: Promise<T>): Promise<T> {
  const timer = setTimeout(() => {
    saving.set(new Set([...saving.get(), id]));
  }, SAVING_AFTER_MS);
  const settle = () => {
    clearTimeout(timer);
    if (saving.get().has(id)) {
      const next = new Set(saving.get());
      next.delete(id);
      saving.set(next);
    }
    noteOwnSave(id);
  };
  update.then(settle, settle);
  return update;
}

/** For tests: forget every recorded action. */
export function resetActions(): void {
  lastAction = -Infinity;
  lastAccepting = -Infinity;
  ownSaves.clear();
  saving.set(new Set());
}
