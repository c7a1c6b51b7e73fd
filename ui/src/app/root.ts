// SPDX-License-Identifier: MIT
// Pure decisions of the page's root.
import type { EventTable, Id, Reminder } from "../bridge";
import { isDayOff, isoDate } from "../i18n";

export type View =
  | { kind: "queue" }
  | { kind: "detail"; id: Id; handOver: boolean }
  | { kind: "settings" }
  | { kind: "create" };

/** The views a feedback report can be about. */
export type ReportedView = Exclude<View["kind"], "settings">;

/** Due reminders not yet seen: the number the tray tooltip names. */
export function dueUnseen(reminders: readonly Reminder[], now: number): number {
  return reminders.filter((r) => Date.parse(r.at) <= now && !r.seenAt).length;
}

/** When the next unseen reminder falls due after `now`, in epoch ms; null when none will. */
export function nextDue(
  reminders: readonly Reminder[],
  now: number,
): number | null {
  let next: number | null = null;
  for (const r of reminders) {
    const at = Date.parse(r.at);
    if (r.seenAt || !(at > now)) continue;
    if (next === null || at < next) next = at;
  }
  return next;
}

/** Where a click on a notice leads; null while a compose sheet is open. */
export function noticeView(
  payload: EventTable["notice-clicked"],
  updating: boolean,
): View | null {
  if (updating) return null;
  if (payload.kind === "ticket" && "id" in payload)
    return { kind: "detail", id: payload.id, handOver: false };
  if (payload.kind === "key") return { kind: "settings" };
  return { kind: "queue" };
}

/** A showing is the morning brief when today works and none was shown today. */
export function isMorning(now: Date, lastMorning: string | null): boolean {
  return !isDayOff(now) && lastMorning !== isoDate(now);
}
