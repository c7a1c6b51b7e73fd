// SPDX-License-Identifier: MIT
// The habit records shared by the screens, and the delayed forgetting of reminder times.
import { client, type HabitEntry, type HabitKind, type Id } from "../bridge";
import { isoDate } from "../i18n";
import { sameData } from "./sameData";
import { createStore, useStore } from "./store";

export const habits = createStore<HabitEntry[]>([]);
let loaded = false;

function load(): void {
  client
    .habits()
    .then((list) => {
      const next = Array.isArray(list) ? list : [];
      // A focus that brings the same records draws nothing again.
      if (!sameData(habits.get(), next)) habits.set(next);
    })
    .catch(() => undefined);
}

/** The records; the first reader triggers loading, and then every window focus reloads. */
export function useHabits(): HabitEntry[] {
  if (!loaded) {
    loaded = true;
    load();
    window.addEventListener("focus", load);
  }
  return useStore(habits);
}

function localDate(at: string): string {
  return isoDate(new Date(at));
}

export function noteHabit(
  kind: HabitKind,
  issueId: Id,
  extra?: string,
  now = new Date(),
): void {
  const list = habits.get();
  const today = isoDate(now);
  if (
    kind === "opened" &&
    list.some(
      (h) =>
        h.kind === "opened" &&
        h.issueId === issueId &&
        localDate(h.at) === today,
    )
  ) {
    return;
  }
  const entry: HabitEntry = { kind, issueId, at: now.toISOString() };
  if (extra !== undefined) entry.extra = extra;
  habits.set([...list, entry]);
  client.noteHabit(kind, issueId, extra ?? null).catch(() => undefined);
}

/** The latest opening of a ticket before today, if any. */
export function lastOpenedBeforeToday(
  list: HabitEntry[],
  issueId: Id,
  now = new Date(),
) {
  const today = isoDate(now);
  // Today's opening (noted while the ticket is on view) does not hide the earlier ones.
  const opened = list.filter(
    (h) =>
      h.kind === "opened" && h.issueId === issueId && localDate(h.at) < today,
  );
  return opened.reduce<HabitEntry | null>(
    (a, h) => (a === null || Date.parse(h.at) > Date.parse(a.at) ? h : a),
    null,
  );
}

/** The ticket's snoozes since its last done reminder. */
export function snoozesSinceDone(
  list: HabitEntry[],
  issueId: Id,
): HabitEntry[] {
  const done = list
    .filter((h) => h.kind === "reminderDone" && h.issueId === issueId)
    .reduce((m, h) => Math.max(m, Date.parse(h.at)), -Infinity);
  return list.filter(
    (h) =>
      h.kind === "snoozed" && h.issueId === issueId && Date.parse(h.at) > done,
  );
}

/** Reminder times chosen at least 3 times, most frequent first, ties in text order. */
export function learnedTimes(list: HabitEntry[]): string[] {
  const counts = new Map<string, number>();
  for (const h of list) {
    if (h.kind === "reminderAt" && h.extra !== undefined) {
      counts.set(h.extra, (counts.get(h.extra) ?? 0) + 1);
    }
  }
  return [...counts]
    .filter(([, n]) => n >= 3)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))
    .map(([t]) => t);
}

const pendingForgets = new Map<string, ReturnType<typeof setTimeout>>();
export const forgetting = createStore<ReadonlySet<string>>(new Set());

function syncForgetting(): void {
  forgetting.set(new Set(pendingForgets.keys()));
}

/** Forgets a learned reminder time after 5 seconds, unless cancelled meanwhile. */
export function scheduleForgetTime(
  time: string,
  onFail: () => void = () => undefined,
): void {
  const old = pendingForgets.get(time);
  if (old !== undefined) clearTimeout(old);
  pendingForgets.set(
    time,
    setTimeout(() => {
      pendingForgets.delete(time);
      syncForgetting();
      client
        .forgetReminderTime(time)
        .then((list) => habits.set(list))
        .catch(onFail);
    }, 5000),
  );
  syncForgetting();
}

export function cancelForgetTime(time: string): void {
  const t = pendingForgets.get(time);
  if (t !== undefined) clearTimeout(t);
  pendingForgets.delete(time);
  syncForgetting();
}

export function isForgetPending(time: string): boolean {
  return pendingForgets.has(time);
}
