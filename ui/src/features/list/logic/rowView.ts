// SPDX-License-Identifier: MIT
// What one ticket row says: dot, avatar, age, reason line, tooltip, due chip.
import type { HabitEntry, Reminder } from "../../../bridge";
import {
  carryText,
  dueChip,
  dueStripText,
  fillText,
  futureDay,
  moment,
  pastDay,
  relative,
  shortMoment,
  stayText,
  tipDate,
  type Chip,
  type Dict,
} from "../../../i18n";
import { daysBetween } from "../../../i18n";
import type { Row } from "./sections";

export interface Part {
  text: string;
  bold?: boolean;
}

export type LineAction = "moveReminder" | "handOver" | "openTicket";

export interface RowView {
  dot: "red" | "blue" | null;
  avatar: string;
  age: string | null;
  ageRed: boolean;
  line: Part[];
  tip: string | null;
  action: LineAction | null;
  due: (Chip & { red: boolean }) | null;
  reminderKind: "mark" | "due" | "seen" | "waiting" | null;
  bell: string | null;
  shownReminder: Reminder | null;
}

export interface RowContext {
  dict: Dict;
  now: Date;
  /** The ticket's snoozes since its last done reminder. */
  snoozes: HabitEntry[];
}

function boldFirst(text: string, name: string): Part[] {
  const i = name === "" ? -1 : text.indexOf(name);
  if (i < 0) return [{ text }];
  return [
    ...(i > 0 ? [{ text: text.slice(0, i) }] : []),
    { text: name, bold: true },
    ...(i + name.length < text.length
      ? [{ text: text.slice(i + name.length) }]
      : []),
  ];
}

function plainLine(line: Part[]): string {
  return line.map((p) => p.text).join("");
}

export function reminderKind(row: Row, now: Date): RowView["reminderKind"] {
  const r = row.reminder;
  if (!r) return null;
  if (row.entry?.kind === "wait") return "mark";
  const due = Date.parse(r.at) <= now.getTime();
  if (due) return r.seenAt ? "seen" : "due";
  return "waiting";
}

export function rowView(row: Row, ctx: RowContext): RowView {
  const { dict: d, now } = ctx;
  const t = row.ticket;
  const isPlan = row.section === "plan" && row.entry !== undefined;
  const v: RowView = {
    dot: null,
    avatar: t.assigneeIsMe || t.assignee === null ? t.author : t.assignee,
    age: t.updatedOn ? relative(d, new Date(t.updatedOn), now) : null,
    ageRed: false,
    line: [{ text: [t.status, t.project].filter((s) => s !== "").join(" · ") }],
    tip: null,
    action: null,
    due: null,
    reminderKind: reminderKind(row, now),
    bell: null,
    shownReminder: null,
  };
  const r = row.reminder;
  const kind = v.reminderKind;

  if (r && kind !== "mark" && !isPlan) {
    v.shownReminder = r;
    v.line = [{ text: r.subject }];
    const second = [t.status, t.assignee ?? ""]
      .filter((s) => s !== "")
      .join(", ");
    v.line = [{ text: second !== "" ? second : t.project }];
    v.age = shortMoment(d, new Date(r.at), now);
    if (kind === "due") {
      v.dot = "red";
      v.ageRed = true;
    }
  } else if (t.bucket === "move" && t.needsYou) {
    v.dot = "red";
    v.avatar = t.needsYou.actor || t.author;
    v.age = relative(d, new Date(t.needsYou.at), now);
    v.line = boldFirst(t.needsYou.text, t.needsYou.actor);
    if (t.stalled) v.ageRed = true;
  } else if (t.bucket === "updated" && t.unread) {
    const u = t.unread;
    v.dot = "blue";
    v.avatar = u.actor;
    v.age = relative(d, new Date(u.at), now);
    if (u.tip) {
      const at = new Date(u.at);
      v.line = [{ text: u.summary }];
      v.tip = `${u.tip}\n${u.actor}, ${tipDate(d, at)} ${at.getHours()}:${String(at.getMinutes()).padStart(2, "0")}`;
    } else {
      v.line = [{ text: u.actor, bold: true }, { text: ` ${u.summary}` }];
    }
  } else if (t.bucket === "progress" && t.norm && !isPlan) {
    const { stay, why } = stayText(d, t.norm);
    v.line = [
      { text: `${t.status}, ` },
      { text: stay },
      { text: ` · ${t.project}` },
    ];
    v.tip = why;
    v.action = "openTicket";
  }

  if (kind === "mark" && r) v.bell = shortMoment(d, new Date(r.at), now);

  if (t.dueNear && t.dueDate && !isPlan) {
    const chip = dueChip(d, t.dueDate, now);
    v.due = { ...chip, red: chip.late && t.assigneeIsMe };
  }

  if (row.section === "waiting" && row.waitingDays !== undefined) {
    v.line = [{ text: d.waitingSince(row.waitingDays) }];
    v.age = d.days(row.waitingDays);
  }

  if (isPlan && row.entry) applyPlan(v, row, ctx);
  return v;
}

function applyPlan(v: RowView, row: Row, ctx: RowContext): void {
  const { dict: d, now } = ctx;
  const e = row.entry;
  if (!e) return;
  const t = row.ticket;
  const r = row.reminder;
  const tips: string[] = [];
  const defaultLine = v.line;
  v.dot = null;
  v.ageRed = false;
  v.tip = null;
  v.action = null;

  const daysAge = e.days > 0 ? d.days(e.days) : null;
  const needsAt = t.needsYou ? new Date(t.needsYou.at) : null;

  if (e.kind === "reminder" && r) {
    const at = new Date(r.at);
    const strip = dueStripText(d, at, new Date(r.setAt), now);
    if (ctx.snoozes.length >= 2) {
      v.line = [{ text: d.pushedLine(ctx.snoozes.length) }];
      v.tip = `${strip}.\n${d.pushedOn(ctx.snoozes.map((s) => tipDate(d, new Date(s.at))))}`;
      v.action = "moveReminder";
    } else {
      v.line = [{ text: strip }];
    }
    v.age = shortMoment(d, at, now);
    v.ageRed = !r.seenAt;
    v.dot = r.seenAt ? null : "red";
  } else if (e.kind === "promised" && e.promise) {
    v.line = [{ text: d.promisedLine(e.promise.word) }];
    v.tip = d.promisedWhy(tipDate(d, new Date(e.promise.at)));
    v.age = null;
  } else if (e.kind === "due" && (e.due ?? t.dueDate)) {
    const date = moment((e.due ?? t.dueDate) as string);
    const ahead = daysBetween(now, date);
    v.line = [
      {
        text: d.dueLine(
          ahead > 0 ? futureDay(d, date, now) : pastDay(d, date, now),
        ),
      },
    ];
    v.tip = dueChip(d, (e.due ?? t.dueDate) as string, now).why;
    v.age =
      ahead > 0
        ? (d.weekdaysShort[date.getDay()] ?? "")
        : pastDay(d, date, now);
    v.ageRed = ahead <= 0;
    return;
  } else if (e.kind === "fill" && e.fill) {
    const text = fillText(d, e.fill, now);
    v.line = [{ text }];
    v.tip = text;
    v.age = e.days > 0 && e.fill.kind !== "status" ? d.days(e.days) : null;
  } else if (e.kind === "picked" || e.kind === "carried") {
    v.line = defaultLine;
    v.age = daysAge ?? (needsAt ? relative(d, needsAt, now) : null);
    v.dot = t.needsYou ? "red" : null;
  } else {
    v.line = defaultLine;
    if (needsAt) v.tip = d.waitsOnYouSince(shortMoment(d, needsAt, now));
    if (t.stalled) tips.push(d.waitsForYourMove(e.days));
    v.age =
      daysAge ??
      (needsAt
        ? relative(d, needsAt, now)
        : relative(d, new Date(t.updatedOn), now));
    v.ageRed = t.stalled;
    v.dot = "red";
  }

  // Norm.
  let normUsed = false;
  if (t.norm) {
    const { stay, why } = stayText(d, t.norm);
    if (e.kind === "picked" && plainLine(v.line) === "" && !t.needsYou) {
      v.line = [{ text: `${t.norm.status}, ${stay}` }];
      v.tip = why;
      normUsed = true;
    } else {
      tips.push(d.normLine(stay, why));
    }
  }

  // Carried.
  const dueDate = e.due ? moment(e.due) : null;
  const dueReached = dueDate !== null && daysBetween(now, dueDate) <= 0;
  if (e.carried > 0) {
    const stalledWait = e.kind === "wait" && e.stalled;
    const { line, why } = carryText(d, e.carried, e.carriedFrom, now);
    if (!dueReached && !normUsed && e.kind !== "reminder" && !stalledWait) {
      tips.unshift(
        ...[plainLine(v.line), v.tip].filter((x): x is string => !!x),
      );
      v.line = [{ text: line }];
      v.tip = why;
      v.action = "handOver";
    } else {
      tips.push(line);
    }
  }

  // Due.
  if (dueDate !== null) {
    const ahead = daysBetween(now, dueDate);
    if (ahead > 0) {
      tips.push(d.dueLine(futureDay(d, dueDate, now)));
    } else {
      const text = d.dueLine(pastDay(d, dueDate, now));
      tips.unshift(
        ...[plainLine(v.line), v.tip].filter((x): x is string => !!x),
      );
      v.line = [{ text }];
      v.tip = text;
      v.ageRed = true;
      v.action = null;
    }
  }

  // Above.
  if (e.above && e.fill?.kind !== "priority")
    tips.push(d.fillPriority(t.priority));

  const all = [...new Set([v.tip, ...tips].filter((x): x is string => !!x))];
  v.tip = all.length > 0 ? all.join("\n") : v.tip;
}
