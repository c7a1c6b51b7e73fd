// SPDX-License-Identifier: MIT
// The settings screens' rules apart from their drawing: reminder times, role rules, days off
// and what the application learned.
import type {
  CalendarView,
  CountryEntry,
  Id,
  LearnedSuggestion,
  Named,
  RoleRule,
} from "../../bridge";
import { longDay, parseDate, type Dict } from "../../i18n";

/** The 25 half-hour times from 08:00 to 20:00. */
export const HALF_HOURS: readonly string[] = Array.from(
  { length: 25 },
  (_, i) => {
    const minutes = 8 * 60 + i * 30;
    return `${String(Math.floor(minutes / 60)).padStart(2, "0")}:${minutes % 60 === 0 ? "00" : "30"}`;
  },
);

export const MAX_TIMES = 4;
export const POLL_CHOICES = [1, 3, 5, 10] as const;

/** The times a row may pick: every half hour not chosen in another row. */
export function timeChoices(times: readonly string[], row: number): string[] {
  const others = new Set(times.filter((_, i) => i !== row));
  return HALF_HOURS.filter((t) => !others.has(t));
}

export function sortTimes(times: readonly string[]): string[] {
  return [...times].sort();
}

/** One more time: the first free one after the last chosen, else the last free one. */
export function addTime(times: readonly string[]): string[] {
  if (times.length >= MAX_TIMES) return [...times];
  const free = HALF_HOURS.filter((t) => !times.includes(t));
  const last = times[times.length - 1] ?? "";
  const next = free.find((t) => t > last) ?? free[free.length - 1];
  return next === undefined ? [...times] : sortTimes([...times, next]);
}

export function removeTime(times: readonly string[], row: number): string[] {
  return times.length <= 1 ? [...times] : times.filter((_, i) => i !== row);
}

export function replaceTime(
  times: readonly string[],
  row: number,
  time: string,
): string[] {
  return sortTimes(times.map((t, i) => (i === row ? time : t)));
}

/** A name from a list by id; a missing one reads "#" and the id. */
export function nameOf(list: readonly Named[], id: Id): string {
  return list.find((n) => n.id === id)?.name ?? `#${id}`;
}

/** A new rule can be added when both sides are picked and the pair is not yet a rule. */
export function canAddRule(
  roles: readonly RoleRule[],
  rule: RoleRule,
): boolean {
  return (
    rule.projectId !== 0 &&
    rule.statusId !== 0 &&
    !roles.some(
      (r) => r.projectId === rule.projectId && r.statusId === rule.statusId,
    )
  );
}

/** The line under "Days off"; null for none. */
export function daysOffStatus(
  d: Dict,
  view: CalendarView,
  today: Date,
): string | null {
  if (view.zqActive) return d.daysOffE8(view.zqName);
  if (view.choice === "country") {
    if (view.publicStatus === "unsupported") return d.daysOffUnsupported;
    if (view.publicStatus === "ready")
      return d.daysOffPublicCount(view.publicCount, today.getFullYear());
    if (view.country === null || view.country === "PL") return null;
    return d.daysOffPending;
  }
  if (view.choice === "days" && view.last !== null) {
    const last = parseDate(view.last);
    const day = longDay(d, view.last);
    const start = new Date(
      today.getFullYear(),
      today.getMonth(),
      today.getDate(),
    );
    return last !== null && last < start
      ? d.daysOffEnded(day)
      : d.daysOffCount(view.count, day);
  }
  return null;
}

/** The value of the Days-off row on the main page. */
export function daysOffSummary(
  d: Dict,
  view: CalendarView,
  countryName: string | null,
): string {
  if (view.zqActive) return d.daysOffE8(null);
  if (
    view.choice === "country" &&
    view.country !== null &&
    countryName !== null
  )
    return `${d.daysOffShort.country}, ${countryName}`;
  return d.daysOffShort[view.choice];
}

/** A failed import or link as the page says it. */
export function icsErrorText(d: Dict, code: string, fromLink: boolean): string {
  if (code === "no-days") return d.daysOffNone;
  if (!fromLink) return code;
  return code === "too-large" ? d.daysOffTooLarge : d.daysOffLinkFailed;
}

/** The browser's name of a region in the page's language, when it knows one. */
function regionName(code: string, lang: string): string | null {
  try {
    const name = new Intl.DisplayNames([lang], { type: "region" }).of(code);
    return name !== undefined && name !== code ? name : null;
  } catch {
    return null;
  }
}

/** The countries to pick from, named in the page's language and sorted by name; the current
 *  one is added under its code when the list lacks it. */
export function countryOptions(
  list: readonly CountryEntry[],
  current: string | null,
  lang: string,
): { id: string; name: string }[] {
  const rows = list.map((c) => ({
    id: c.code,
    name: regionName(c.code, lang) ?? c.name,
  }));
  if (current !== null && !rows.some((r) => r.id === current))
    rows.push({ id: current, name: regionName(current, lang) ?? current });
  return rows.sort((a, b) => a.name.localeCompare(b.name, lang));
}

/** The text of a learned suggestion row. */
export function learnedText(
  d: Dict,
  s: LearnedSuggestion,
  myName: string | null,
): string {
  const [first = "", second = ""] = s.names;
  switch (s.kind) {
    case "next":
      return d.learnedNext(first);
    case "receiver":
      return d.learnedReceiver(first, second);
    case "owner":
      return d.learnedOwner;
    case "role":
      return myName !== null && first === myName
        ? d.learnedRoleMe(second)
        : d.learnedRole(first, second);
    default:
      return first;
  }
}

export function learnedSub(s: LearnedSuggestion): string {
  return s.kind === "owner" ? `${s.project}, ${s.names[0] ?? ""}` : s.project;
}
