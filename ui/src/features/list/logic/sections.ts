// SPDX-License-Identifier: MIT
// Cuts the user's tickets into the list's sections, in keyboard order.
import type {
  Id,
  Plan,
  PlanEntry,
  Reminder,
  Skip,
  Snapshot,
  TicketItem,
} from "../../../bridge";
import { matchesWords, searchWords } from "../../../common/search";

export type SectionName =
  | "plan"
  | "reminders"
  | "pinned"
  | "updated"
  | "move"
  | "putOff"
  | "grabs"
  | "progress"
  | "waiting"
  | "rest"
  | "scheduled"
  | "hits";

export interface Row {
  ticket: TicketItem;
  section: SectionName;
  entry?: PlanEntry;
  reminder?: Reminder;
  waitingDays?: number;
  skip?: Skip;
}

export interface ListInput {
  snapshot: Snapshot;
  plan: Plan | null;
  reminders: Reminder[];
  now: number;
  pins: Id[];
  search: string;
  hits: { term: string; items: TicketItem[]; failed?: boolean } | null;
  pinnedHits: TicketItem[];
  grabs: TicketItem[];
  open: {
    rest: boolean;
    scheduled: boolean;
    putOff: boolean;
    updated: boolean;
  };
  moveOrder: "newest" | "oldest";
  planFolded: boolean;
}

export interface Sections {
  plan: Row[];
  reminders: Row[];
  pinned: Row[];
  updated: Row[];
  updatedShown: Row[];
  move: Row[];
  putOff: Row[];
  idle: boolean;
  grabs: Row[];
  progress: Row[];
  waiting: Row[];
  rest: Row[];
  scheduled: Row[];
  hits: Row[];
  /** Whether a server search is running for the current text. */
  serverSearch: boolean;
  selectable: Row[];
}

/** A ticket number, or at least three characters, goes to the server too. */
export function qualifiesForServer(search: string): boolean {
  const t = search.trim();
  return /^#?\d+$/.test(t) || t.length >= 3;
}

export function ticketFromReminder(r: Reminder): TicketItem {
  return {
    id: r.issueId,
    subject: r.subject,
    project: r.project,
    tracker: "",
    status: "",
    priority: "",
    assignee: null,
    assigneeIsMe: false,
    author: "",
    dueDate: null,
    dueNear: false,
    doneForMe: false,
    updatedOn: r.setAt,
    needsYou: null,
    stalled: false,
    unread: null,
    bucket: "rest",
    accepted: false,
    norm: null,
  };
}

/**
 * How many of `reminders` are due at `now`. The sections read the clock only for which
 * reminders are due, and those due at a time are due at every later one: for the same
 * reminders, two times with the same count give the same sections.
 */
export function dueCount(reminders: readonly Reminder[], now: number): number {
  let n = 0;
  for (const r of reminders) if (Date.parse(r.at) <= now) n++;
  return n;
}

export function buildSections(input: ListInput): Sections {
  const { snapshot, plan, now, pins, open } = input;
  const words = searchWords(input.search);
  const searching = words.length > 0;
  const matches = (t: TicketItem) =>
    words.length === 0 ||
    matchesWords(words, `${t.id} ${t.subject} ${t.project}`);

  const snapById = new Map(snapshot.items.map((t) => [t.id, t]));
  const matching = searching ? snapshot.items.filter(matches) : snapshot.items;

  // 1. Candidates.
  const serverSearch = qualifiesForServer(input.search);
  const liveHits =
    serverSearch && input.hits && input.hits.term === input.search.trim()
      ? input.hits
      : null;
  const matchingIds = liveHits
    ? new Set(matching.map((t) => t.id))
    : new Set<Id>();
  const hitItems = (liveHits?.items ?? [])
    .filter((h) => !matchingIds.has(h.id))
    .map((h) => snapById.get(h.id) ?? h);
  const pinnedHits = input.pinnedHits.filter(
    (t) => matches(t) && !snapById.has(t.id),
  );
  // Without a search or hits the candidates are the snapshot's own tickets.
  let candidates = snapById;
  if (searching || hitItems.length > 0 || pinnedHits.length > 0) {
    candidates = new Map<Id, TicketItem>();
    for (const t of [...matching, ...hitItems, ...pinnedHits])
      if (!candidates.has(t.id)) candidates.set(t.id, t);
  }
  const known = (id: Id) =>
    snapById.get(id) ??
    hitItems.find((t) => t.id === id) ??
    pinnedHits.find((t) => t.id === id);

  // 2. Reminders.
  const reminders = [...input.reminders].sort(
    (a, b) => Date.parse(a.at) - Date.parse(b.at),
  );
  const reminderOf = new Map<Id, Reminder>();
  for (const r of reminders)
    if (!reminderOf.has(r.issueId)) reminderOf.set(r.issueId, r);
  const due = reminders.filter((r) => Date.parse(r.at) <= now);
  const dueIds = new Set(due.map((r) => r.issueId));

  // 3. Plan rows.
  const planRows: Row[] = [];
  if (plan && !searching && !input.planFolded) {
    for (const entry of plan.entries) {
      const r = reminderOf.get(entry.issueId);
      const t =
        candidates.get(entry.issueId) ??
        (r ? ticketFromReminder(r) : undefined);
      if (t && !planRows.some((p) => p.ticket.id === t.id)) {
        planRows.push({
          ticket: t,
          section: "plan",
          entry,
          ...(r ? { reminder: r } : {}),
        });
      }
    }
  }
  const planIds = new Set(planRows.map((r) => r.ticket.id));

  const scheduledReminders = reminders.filter((r) => {
    if (
      Date.parse(r.at) <= now ||
      pins.includes(r.issueId) ||
      planIds.has(r.issueId)
    )
      return false;
    const t = snapById.get(r.issueId);
    return !t || t.bucket === "rest";
  });
  const scheduledIds = new Set(scheduledReminders.map((r) => r.issueId));

  // 4. Reminders section.
  const reminderRows: Row[] = [];
  for (const r of due) {
    if (
      planIds.has(r.issueId) ||
      reminderRows.some((x) => x.ticket.id === r.issueId)
    )
      continue;
    const t = known(r.issueId) ?? ticketFromReminder(r);
    if (matches(t))
      reminderRows.push({ ticket: t, section: "reminders", reminder: r });
  }

  // 5. Pinned.
  const pinnedRows: Row[] = [];
  for (const id of pins) {
    if (dueIds.has(id) || planIds.has(id)) continue;
    const t = candidates.get(id);
    if (t) {
      const r = reminderOf.get(id);
      pinnedRows.push({
        ticket: t,
        section: "pinned",
        ...(r ? { reminder: r } : {}),
      });
    }
  }
  const pinnedIds = new Set(pins);

  // 6. The rest by bucket.
  const skips = new Map((plan?.skipped ?? []).map((s) => [s.issueId, s]));
  const waitingDays = new Map(snapshot.waiting.map((w) => [w.issueId, w.days]));
  const updatedHigh: Row[] = [];
  const updatedOther: Row[] = [];
  let move: Row[] = [];
  const putOff: Row[] = [];
  const progress: Row[] = [];
  const waiting: Row[] = [];
  const rest: Row[] = [];
  for (const t of matching) {
    if (pinnedIds.has(t.id) || dueIds.has(t.id) || planIds.has(t.id)) continue;
    const r = reminderOf.get(t.id);
    const withReminder = r ? { reminder: r } : {};
    if (t.bucket === "move") {
      const skip = skips.get(t.id);
      if (skip)
        putOff.push({ ticket: t, section: "putOff", skip, ...withReminder });
      else move.push({ ticket: t, section: "move", ...withReminder });
    } else if (t.bucket === "updated") {
      (t.unread?.high ? updatedHigh : updatedOther).push({
        ticket: t,
        section: "updated",
        ...withReminder,
      });
    } else if (t.bucket === "progress") {
      progress.push({ ticket: t, section: "progress", ...withReminder });
    } else {
      const days = waitingDays.get(t.id);
      if (days !== undefined)
        waiting.push({
          ticket: t,
          section: "waiting",
          waitingDays: days,
          ...withReminder,
        });
      else if (!scheduledIds.has(t.id))
        rest.push({ ticket: t, section: "rest", ...withReminder });
    }
  }
  if (input.moveOrder === "newest") move = move.reverse();
  const updated = [...updatedHigh, ...updatedOther];
  const updatedShown =
    open.updated || searching ? updated : updated.slice(0, 2);

  // 7. Up for grabs while Your move is idle.
  const idle =
    !searching &&
    move.length === 0 &&
    ![...planRows, ...reminderRows, ...pinnedRows].some(
      (r) => r.ticket.bucket === "move",
    );
  const grabs: Row[] = idle
    ? input.grabs
        .filter((t) => !candidates.has(t.id))
        .map((t) => ({ ticket: t, section: "grabs" }))
    : [];

  // 8. Scheduled and search hits.
  const scheduled: Row[] = [];
  for (const r of scheduledReminders) {
    if (scheduled.some((x) => x.ticket.id === r.issueId)) continue;
    const t = known(r.issueId) ?? ticketFromReminder(r);
    if (matches(t))
      scheduled.push({ ticket: t, section: "scheduled", reminder: r });
  }
  const placed = new Set(
    [
      planRows,
      reminderRows,
      pinnedRows,
      updated,
      move,
      putOff,
      grabs,
      progress,
      waiting,
      rest,
      scheduled,
    ]
      .flat()
      .map((r) => r.ticket.id),
  );
  const hits: Row[] = hitItems
    .filter((t) => !placed.has(t.id))
    .map((t) => {
      const r = reminderOf.get(t.id);
      return { ticket: t, section: "hits", ...(r ? { reminder: r } : {}) };
    });

  // 9. Keyboard order.
  const selectable = [
    ...planRows,
    ...reminderRows,
    ...pinnedRows,
    ...updatedShown,
    ...move,
    ...(open.putOff ? putOff : []),
    ...grabs,
    ...progress,
    ...waiting,
    ...(open.rest || searching ? rest : []),
    ...(open.scheduled || searching ? scheduled : []),
    ...hits,
  ];

  return {
    plan: planRows,
    reminders: reminderRows,
    pinned: pinnedRows,
    updated,
    updatedShown,
    move,
    putOff,
    idle,
    grabs,
    progress,
    waiting,
    rest,
    scheduled,
    hits,
    serverSearch: serverSearch && searching,
    selectable,
  };
}
