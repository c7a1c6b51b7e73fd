// SPDX-License-Identifier: MIT
// For page tests: a ticket of the list with plain values, each one changed by `extra`.
import type { Reaction, TicketItem } from "../bridge";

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
