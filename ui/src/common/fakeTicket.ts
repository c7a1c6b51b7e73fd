// SPDX-License-Identifier: MIT
// For page tests: a ticket of the list with plain values, each one changed by `extra`.
import type { Reaction, Snapshot, TicketItem } from "../bridge";

export function fakeTicket(extra: Partial<TicketItem> = {}): TicketItem {
  return {
    id: 1,
    subject: `Ticket ${extra.id ?? 1}`,
    project: "Web",
    tracker: "Bug",
    status: "New",
    priority: "Normal",
    assignee: null,
    assigneeIsMe: true,
    author: "Ann",
    dueDate: null,
    dueNear: false,
    doneForMe: false,
    updatedOn: "2026-03-04T10:00:00Z",
    needsYou: null,
    stalled: false,
    unread: null,
    bucket: "move",
    accepted: false,
    norm: null,
    ...extra,
  };
}

/** A reaction on a comment; the user's own when `mine`. */
export function fakeReaction(
  id: string,
  unicode: string,
  userName: string,
  mine = false,
): Reaction {
  return { id, unicode, userId: mine ? 1 : 2, userName, mine };
}

/** A snapshot of a signed-in user's empty list on an Easy8 server, each part changed by `over`. */
export function fakeSnapshot(over: Partial<Snapshot> = {}): Snapshot {
  return {
    state: { kind: "ok", at: new Date().toISOString() },
    me: { id: 1, login: "ann", name: "Ann" },
    items: [],
    time: [],
    sprint: null,
    waiting: [],
    offDays: [],
    baseUrl: "https://a.example",
    server: "easy8",
    ...over,
  };
}
