// SPDX-License-Identifier: MIT
// The small formatting operations: every date, time, duration, size and count on the page.
import type { Dict } from "./en";
import type { FillReason, StayNote, SyncState, UpdateStatus } from "../bridge";
import { daysBetween, parseDate } from "./workdays";

/** A moment from a date-time text or a YYYY-MM-DD date (local midnight). */
export function moment(text: string): Date {
  return parseDate(text) ?? new Date(text);
}

export function round2(x: number): number {
  return Math.round(x * 100) / 100;
}

/** Hours rounded to 2 decimals with the language's decimal mark. */
export function hoursText(d: Dict, hours: number): string {
  return String(round2(hours)).replace(".", d.decimalMark);
}

/** As a fact value, 0 reads as empty. */
export function factHours(d: Dict, hours: number | null | undefined): string {
  return hours === null || hours === undefined || round2(hours) === 0
    ? ""
    : hoursText(d, hours);
}

/** H:MM. */
export function clock(at: Date): string {
  return `${at.getHours()}:${String(at.getMinutes()).padStart(2, "0")}`;
}

/** HH:MM. */
export function clock2(at: Date): string {
  return `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
}

/** Age of a past moment: "now", "5 min", "3 h", "2 d". */
export function relative(d: Dict, at: Date, now: Date): string {
  const minutes = Math.floor((now.getTime() - at.getTime()) / 60000);
  if (minutes < 1) return d.now;
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return d.hours(hours);
  return d.days(Math.floor(hours / 24));
}

/** The age as a phrase: "just now" or "5 min ago". */
export function agoPhrase(d: Dict, at: Date, now: Date): string {
  const span = relative(d, at, now);
  return span === d.now ? d.justNow : d.ago(span);
}

/** "3 Mar" of a YYYY-MM-DD text; any other text stays as it is. */
export function shortDate(d: Dict, text: string): string {
  const date = parseDate(text);
  return date ? shortDateOf(d, date) : text;
}

export function shortDateOf(d: Dict, date: Date): string {
  return `${date.getDate()} ${d.months[date.getMonth()] ?? ""}`;
}

/** The long day form of the days-off page: "3 Mar 2026". */
export function longDay(d: Dict, text: string): string {
  const date = parseDate(text);
  return date ? `${shortDateOf(d, date)} ${date.getFullYear()}` : text;
}

/** Reminders in rows, put-off moments. */
export function shortMoment(d: Dict, at: Date, now: Date): string {
  const diff = daysBetween(now, at);
  if (diff === 0) return clock(at);
  if (diff === -1) return d.yesterdayAt(clock(at));
  if (Math.abs(diff) <= 6)
    return `${d.weekdaysShort[at.getDay()] ?? ""} ${clock(at)}`;
  return `${shortDateOf(d, at)}, ${clock(at)}`;
}

/** Reminder-menu presets. */
export function momentWithWeekday(d: Dict, at: Date, now: Date): string {
  if (daysBetween(now, at) === 0) return clock(at);
  return `${d.weekdaysShort[at.getDay()] ?? ""} ${shortDateOf(d, at)}, ${clock(at)}`;
}

/** Reminder labels and the date picker's summary. */
export function longMoment(d: Dict, at: Date): string {
  return `${d.weekdays[at.getDay()] ?? ""} ${shortDateOf(d, at)}, ${clock(at)}`;
}

/** "Tue 3 Mar". */
export function tipDate(d: Dict, date: Date): string {
  return `${d.tipDays[date.getDay()] ?? ""} ${shortDateOf(d, date)}`;
}

/** The reminder confirmation: "in 5 minutes", "tomorrow at 9:00" … */
export function futureMoment(d: Dict, at: Date, now: Date): string {
  const minutes = Math.round((at.getTime() - now.getTime()) / 60000);
  if (minutes < 60) return d.inMinutes(Math.max(1, minutes));
  const diff = daysBetween(now, at);
  if (diff === 0) return d.inHours(Math.round(minutes / 60));
  if (diff === 1) return d.tomorrowAt(clock(at));
  if (diff < 7) return d.onDayAt(at.getDay(), clock(at));
  return d.onDateAt(shortDateOf(d, at), clock(at));
}

/** The reminder strip of a plan row. */
export function dueStripText(
  d: Dict,
  at: Date,
  setAt: Date,
  now: Date,
): string {
  const ago = daysBetween(at, now);
  const when =
    ago <= 0
      ? clock(at)
      : ago <= 6
        ? d.forDay(at.getDay(), clock(at))
        : d.forDate(shortDateOf(d, at), clock(at));
  const setAgo = daysBetween(setAt, now);
  const set =
    setAgo === 0
      ? d.setToday
      : setAgo === 1
        ? d.setYesterday
        : setAgo >= 0 && setAgo <= 6
          ? d.setOnDay(setAt.getDay())
          : d.setOnDate(shortDateOf(d, setAt));
  return d.dueStrip(when, set);
}

/** A past date in plan texts: today, yesterday or the short date. */
export function pastDay(d: Dict, date: Date, now: Date): string {
  const ago = daysBetween(date, now);
  if (ago === 0) return d.setToday;
  if (ago === 1) return d.setYesterday;
  return shortDateOf(d, date);
}

/** A future date in due texts: today, tomorrow or a weekday from the given table. */
export function futureDay(
  d: Dict,
  date: Date,
  now: Date,
  table: readonly string[] = d.dueDays,
) {
  const ahead = daysBetween(now, date);
  if (ahead === 0) return d.setToday;
  if (ahead === 1) return d.tomorrow;
  return table[date.getDay()] ?? "";
}

/** "today", "yesterday", "tomorrow" or the short date. */
export function nearDay(d: Dict, date: Date, now: Date): string {
  const ahead = daysBetween(now, date);
  if (ahead === 0) return d.setToday;
  if (ahead === -1) return d.setYesterday;
  if (ahead === 1) return d.tomorrow;
  return shortDateOf(d, date);
}

export interface Chip {
  text: string;
  late: boolean;
  why: string;
}

/** The due chip of a due date (YYYY-MM-DD). */
export function dueChip(d: Dict, due: string, now: Date): Chip {
  const date = moment(due);
  const ahead = daysBetween(now, date);
  const why = d.dueWhy(tipDate(d, date));
  if (ahead >= 0)
    return { text: d.dueChip(futureDay(d, date, now)), late: ahead === 0, why };
  const since =
    ahead >= -6 ? (d.sinceDay[date.getDay()] ?? "") : shortDateOf(d, date);
  return {
    text: d.overdueChip,
    late: true,
    why: `${d.overdueSince(since)}\n${why}`,
  };
}

/** The fill reason of a plan entry added from learned habits. */
export function fillText(d: Dict, fill: FillReason, now: Date): string {
  switch (fill.kind) {
    case "priority":
      return d.fillPriority(fill.name);
    case "status":
      return d.fillStatus(fill.days, fill.name);
    case "project":
      return d.fillProject(fill.name);
    case "weekday":
      return d.fillWeekday(fill.day, fill.name);
    case "inStatus":
      return d.fillInStatus(fill.name);
    case "tracker":
      return d.fillTracker(fill.name);
    case "time":
    case "opened": {
      const on = moment(fill.on);
      const ago = daysBetween(on, now);
      const day =
        ago <= 0
          ? d.setToday
          : ago === 1
            ? d.setYesterday
            : ago <= 6
              ? d.setOnDay(on.getDay())
              : d.setOnDate(shortDateOf(d, on));
      return fill.kind === "time"
        ? d.fillTime(day, hoursText(d, fill.hours))
        : d.fillOpened(day);
    }
  }
}

/** How long a ticket has been carried in the plan, with its explanation. */
export function carryText(
  d: Dict,
  carried: number,
  carriedFrom: string | null,
  now: Date,
): { line: string; why: string | null } {
  const from = carriedFrom === null ? null : moment(carriedFrom);
  let line: string;
  if (carried >= 2 || from === null) {
    line = d.inPlanFor(Math.max(2, carried));
  } else {
    const ago = daysBetween(from, now);
    const day =
      ago === 1
        ? d.setYesterday
        : ago <= 6
          ? (d.sinceDay[from.getDay()] ?? "")
          : shortDateOf(d, from);
    line = d.inPlanSince(day);
  }
  return { line, why: from === null ? null : d.inPlanWhy(tipDate(d, from)) };
}

/** The stay text of a status norm and its explanation. */
export function stayText(
  d: Dict,
  norm: StayNote,
): { stay: string; why: string } {
  return {
    stay: norm.kind === "longer" ? d.longerThanUsual : d.usualUpTo(norm.slow),
    why: d.normWhy(norm.median, norm.slow, norm.status, norm.now),
  };
}

/** The sync status line of the footer. */
export function syncText(d: Dict, state: SyncState, now: Date): string {
  switch (state.kind) {
    case "ok":
      return d.updated(agoPhrase(d, new Date(state.at), now));
    case "offline":
      return state.updated
        ? d.offlineSince(clock2(new Date(state.updated)))
        : d.offline;
    case "keyRejected":
      return d.keyRejected;
    case "roleUnavailable":
      return d.roleUnavailable;
    case "syncing":
      return d.syncing;
    case "needsKey":
      return "";
  }
}

export function updateText(d: Dict, status: UpdateStatus): string {
  return status.kind === "ready"
    ? d.installsOnClose(status.version)
    : (d.updates[status.kind] ?? "");
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function fileType(d: Dict, name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : d.file;
}

export type Hours =
  { kind: "empty" } | { kind: "invalid" } | { kind: "ok"; value: number };

/** Reads "1.5", "1,5", "1:30", "1h 30m", "90m"; the value is checked after rounding. */
export function parseHours(text: string, bound: number | null = null): Hours {
  const t = text.trim().toLowerCase().replace(",", ".");
  if (t === "") return { kind: "empty" };
  let value: number | null = null;
  let m: RegExpExecArray | null;
  if (/^\d+(\.\d+)?$|^\.\d+$/.test(t)) {
    value = Number(t);
  } else if ((m = /^(\d+):([0-5]\d)$/.exec(t))) {
    value = Number(m[1]) + Number(m[2]) / 60;
  } else if (
    (m = /^(?:(\d+(?:\.\d+)?|\.\d+)\s*h)?\s*(?:(\d+)\s*m)?$/.exec(t)) &&
    (m[1] || m[2])
  ) {
    value = Number(m[1] ?? 0) + Number(m[2] ?? 0) / 60;
  }
  if (value === null || !Number.isFinite(value)) return { kind: "invalid" };
  value = round2(value);
  if (value <= 0 || (bound !== null && value > bound))
    return { kind: "invalid" };
  return { kind: "ok", value };
}
