// SPDX-License-Identifier: MIT
// The date picker's calendar and the local date-time texts it hands on.
import { addDays, isoDate } from "../i18n";

/** The 21 times from 8:00 to 18:00 in half hours. */
export const PICKER_TIMES: string[] = Array.from({ length: 21 }, (_, i) => {
  const minutes = 8 * 60 + i * 30;
  return `${Math.floor(minutes / 60)}:${minutes % 60 === 0 ? "00" : "30"}`;
});

/** Whole weeks from the Monday on or before the 1st through the month's last day. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  const start = addDays(first, -((first.getDay() + 6) % 7));
  const last = new Date(year, month + 1, 0);
  const days: Date[] = [];
  for (let d = start; days.length % 7 !== 0 || d <= last; d = addDays(d, 1))
    days.push(d);
  return days;
}

export function atTime(day: Date, time: string): Date {
  const [h, m] = time.split(":").map(Number);
  return new Date(
    day.getFullYear(),
    day.getMonth(),
    day.getDate(),
    h ?? 0,
    m ?? 0,
  );
}

/** YYYY-MM-DDTHH:MM:00 and the local offset, as +HH:MM. */
export function localDateTime(at: Date): string {
  const off = -at.getTimezoneOffset();
  const sign = off >= 0 ? "+" : "-";
  const abs = Math.abs(off);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${isoDate(at)}T${two(at.getHours())}:${two(at.getMinutes())}:00${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`;
}
