// SPDX-License-Identifier: MIT
// The list's one-line notices: missing time, proposals, sprint, away and put-off texts.
import type {
  Proposal,
  ShortDay,
  Skip,
  SprintView,
  TicketItem,
} from "../../../bridge";
import {
  addDays,
  daysBetween,
  futureDay,
  hoursText,
  isoDate,
  moment,
  nearDay,
  tipDate,
  type Dict,
} from "../../../i18n";

export function missingTimeLine(
  d: Dict,
  days: readonly ShortDay[],
  now: Date,
): string {
  if (days.length > 1) return d.timeShortDays(days.length);
  const day = days[0];
  if (!day) return "";
  const h = hoursText(d, day.missing);
  const date = moment(day.day);
  return isoDate(date) === isoDate(now)
    ? d.timeShortToday(h)
    : d.timeShortOn(h, date.getDay());
}

function datedDay(p: Proposal, now: Date): Date | null {
  if (p.kind !== "logTime") return null;
  const day = moment(p.spentOn);
  return daysBetween(now, day) > 0 ? day : null;
}

export function proposalsLine(
  d: Dict,
  proposals: readonly Proposal[],
  now: Date,
): string {
  const dated = proposals
    .map((p) => datedDay(p, now))
    .filter((x): x is Date => x !== null);
  if (dated.length === 0) return d.proposalsWaiting(proposals.length);
  const first = dated.reduce((a, b) => (a < b ? a : b));
  const m = dated.filter((x) => isoDate(x) === isoDate(first)).length;
  const day = nearDay(d, first, now);
  const undated = proposals.length - dated.length;
  return undated > 0
    ? `${d.proposalsWaiting(undated)}, ${d.alsoComing(m, day)}`
    : d.proposalsComing(m, day);
}

export function sprintLine(
  d: Dict,
  sprint: SprintView,
  items: readonly TicketItem[],
  now: Date,
): { text: string; tip: string } {
  const ends = moment(sprint.ends);
  const day = futureDay(d, ends, now, d.sprintDays);
  const noon = new Date(
    ends.getFullYear(),
    ends.getMonth(),
    ends.getDate(),
    12,
  );
  const byId = new Map(items.map((t) => [t.id, t]));
  const lines = [d.sprintWhy(sprint.name, tipDate(d, noon))];
  for (const id of sprint.issueIds.slice(0, 6))
    lines.push(`#${id} ${byId.get(id)?.subject ?? ""}`.trimEnd());
  if (sprint.issueIds.length > 6)
    lines.push(d.sprintMore(sprint.issueIds.length - 6));
  return {
    text: d.sprintLine(day, sprint.issueIds.length),
    tip: lines.join("\n"),
  };
}

/** The tickets that arrived while the user was away. */
export function arrivedWhileAway(
  items: readonly TicketItem[],
  away: string | null,
) {
  if (away === null) return { moves: [], changes: [] };
  const since = Date.parse(away);
  const moves = items.filter(
    (t) =>
      t.bucket === "move" && t.needsYou && Date.parse(t.needsYou.at) >= since,
  );
  const changes = items.filter(
    (t) =>
      t.bucket === "updated" && t.unread && Date.parse(t.unread.at) >= since,
  );
  return { moves, changes };
}

/** Whether all put-off tickets come back tomorrow (true), on another single day (false). */
export function putOffFlag(skips: readonly Skip[], now: Date): boolean | null {
  const days = new Set(skips.map((s) => s.until));
  if (days.size !== 1) return null;
  return [...days][0] === isoDate(addDays(now, 1));
}

/** Whether the day after today is a working day (for the Not today texts). */
export function tomorrowWorks(now: Date, next: Date): boolean {
  return daysBetween(now, next) === 1;
}
