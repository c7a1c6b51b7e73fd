// SPDX-License-Identifier: MIT
// What a proposal of the companion application says, in one line, and when it was made.
import type { Id, Proposal } from "../../bridge";
import {
  agoPhrase,
  clock,
  daysBetween,
  hoursText,
  moment,
  parseDate,
  shortDate,
  shortDateOf,
  type Dict,
} from "../../i18n";

/** "today", "yesterday", "tomorrow" or the short date. */
function dayOf(d: Dict, text: string, now: Date): string {
  const date = parseDate(text);
  if (date === null) return text;
  const ahead = daysBetween(now, date);
  if (ahead === 0) return d.proposalToday;
  if (ahead === -1) return d.proposalYesterday;
  if (ahead === 1) return d.tomorrow;
  return shortDateOf(d, date);
}

/** Today, tomorrow or the short date, a blank and H:MM. */
function momentOf(d: Dict, text: string, now: Date): string {
  const at = moment(text);
  if (Number.isNaN(at.getTime())) return text;
  const ahead = daysBetween(now, at);
  const day =
    ahead === 0
      ? d.proposalToday
      : ahead === 1
        ? d.tomorrow
        : shortDateOf(d, at);
  return `${day} ${clock(at)}`;
}

const FIELD_LABEL = {
  due: (d: Dict) => d.due,
  sprint: (d: Dict) => d.sprint,
  priority: (d: Dict) => d.priority,
  parent: (d: Dict) => d.parent,
  status: (d: Dict) => d.status,
} as const;

function setValue(
  d: Dict,
  field: string,
  value: unknown,
  label: string | null,
): string {
  if (value === null || value === undefined) return d.none;
  if (field === "due" && typeof value === "string") return shortDate(d, value);
  if (label !== null && label !== "") return label;
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** The proposal's action as one line of plain text. */
export function proposalText(d: Dict, p: Proposal, now: Date): string {
  switch (p.kind) {
    case "logTime":
      return d.proposalLog(
        hoursText(d, p.hours),
        dayOf(d, p.spentOn, now),
        p.comment === "" ? null : p.comment,
      );
    case "estimate":
      return d.proposalEstimate(
        hoursText(d, p.hours),
        p.current === null ? null : hoursText(d, p.current),
      );
    case "points":
      return d.proposalPoints(
        hoursText(d, p.points),
        p.current === null ? null : hoursText(d, p.current),
      );
    case "handOff":
      return d.proposalHandOff(p.assignee, p.status);
    case "comment":
      return d.proposalComment;
    case "nudge":
      return d.proposalNudge(p.person);
    case "reminder":
      return d.proposalReminder(momentOf(d, p.at, now));
    case "note":
      return d.proposalNote(p.text.trim().split("\n")[0] ?? "");
    case "newIssue":
      return d.proposalNewIssue(p.title);
    case "set": {
      const known = p.current !== null && p.current !== undefined;
      return d.proposalSet(
        FIELD_LABEL[p.field](d),
        setValue(d, p.field, p.value, p.label),
        known ? setValue(d, p.field, p.current, p.currentLabel) : null,
      );
    }
  }
}

/** The source, then when the proposal was made or last revised. */
export function proposalMeta(d: Dict, p: Proposal, now: Date): string {
  const when =
    p.revisedAt !== undefined
      ? d.proposalRevisedMeta(agoPhrase(d, new Date(p.revisedAt), now))
      : agoPhrase(d, new Date(p.createdAt), now);
  return `${p.source}, ${when}`;
}

/** The proposals about one ticket, newest (greatest id) first. */
export function proposalsOf(
  list: readonly Proposal[],
  issueId: Id,
): Proposal[] {
  return list.filter((p) => p.issueId === issueId).sort((a, b) => b.id - a.id);
}
