// SPDX-License-Identifier: MIT
// Local calendar dates, day numbers and working days.

let offDays = new Set<string>();

/** Installs the snapshot's days off (YYYY-MM-DD). */
export function setOffDays(days: readonly string[]): void {
  offDays = new Set(days);
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/** The local date of a moment as YYYY-MM-DD. */
export function isoDate(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Local midnight of a YYYY-MM-DD text; null for anything else. */
export function parseDate(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return isoDate(d) === text ? d : null;
}

/** Calendar days counted so that differences ignore daylight saving. */
export function dayNumber(d: Date): number {
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86400000;
}

/** Whole calendar days from a to b (positive when b is later). */
export function daysBetween(a: Date, b: Date): number {
  return dayNumber(b) - dayNumber(a);
}

export function isDayOff(d: Date): boolean {
  const wd = d.getDay();
  return wd === 0 || wd === 6 || offDays.has(isoDate(d));
}

export function addDays(d: Date, n: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

/** The first later date that is not a day off. */
export function nextWorkingDay(d: Date): Date {
  let next = addDays(d, 1);
  while (isDayOff(next)) next = addDays(next, 1);
  return next;
}
