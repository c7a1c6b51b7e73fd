// SPDX-License-Identifier: MIT
// The ticket detail's rules apart from its drawing: in-place changes and what they read as.
import type {
  DetailAttachment,
  Id,
  IssueDetail,
  TicketItem,
  TicketUpdate,
  UpdateOptions,
} from "../../bridge";
import { hoursText, parseHours, type Dict } from "../../i18n";

export type Fact =
  | "status"
  | "priority"
  | "assignee"
  | "author"
  | "sprint"
  | "storyPoints"
  | "dueDate"
  | "estimate";

/** The value a fact change sends: an id, a number, a date text, or null for none. */
export type FactValue = number | string | null;

/** An update that changes one fact and nothing else. */
export function factUpdate(fact: Fact, value: FactValue): TicketUpdate {
  const update: TicketUpdate = {
    statusId: null,
    assigneeId: null,
    priorityId: null,
    authorId: null,
    note: "",
    hours: null,
    files: [],
  };
  const id = typeof value === "number" ? value : null;
  switch (fact) {
    case "status":
      update.statusId = id;
      break;
    case "priority":
      update.priorityId = id;
      break;
    case "assignee":
      update.assigneeId = id;
      break;
    case "author":
      update.authorId = id;
      break;
    case "sprint":
      update.sprintId = id;
      break;
    case "storyPoints":
      update.storyPoints = id;
      break;
    case "dueDate":
      update.dueDate = typeof value === "string" && value !== "" ? value : null;
      break;
    case "estimate":
      update.estimatedHours = id;
      break;
  }
  return update;
}

/** How a fact of the ticket reads, in the form the picked value is compared in. */
export function factReading(
  d: Dict,
  fact: Fact,
  item: TicketItem,
  options: UpdateOptions | null,
): string {
  switch (fact) {
    case "status":
      return item.status;
    case "priority":
      return item.priority;
    case "assignee":
      return item.assignee ?? d.none;
    case "author":
      return item.author;
    case "sprint":
      return item.sprint?.name ?? d.none;
    case "storyPoints":
      return item.storyPoints === undefined || item.storyPoints === null
        ? d.none
        : hoursText(d, item.storyPoints);
    case "dueDate":
      return item.dueDate ?? d.none;
    case "estimate":
      return item.estimatedHours === undefined ||
        item.estimatedHours === null ||
        item.estimatedHours === 0
        ? d.none
        : d.hoursUnit(hoursText(d, item.estimatedHours));
  }
  void options;
}

/** The name the notice uses for a fact. */
export const NOTICE_FIELD: Record<Fact, string> = {
  status: "status",
  priority: "priority",
  assignee: "assignee",
  author: "author",
  sprint: "sprint",
  storyPoints: "storyPoints",
  dueDate: "dueDate",
  estimate: "estimate",
};

export type EstimateEdit =
  | { kind: "none" }
  | { kind: "invalid" }
  | { kind: "save"; value: number | null };

/** What leaving the estimate editor does with its text. */
export function estimateEdit(
  text: string,
  current: number | null,
): EstimateEdit {
  const parsed = parseHours(text, null);
  if (parsed.kind === "invalid") return { kind: "invalid" };
  const value = parsed.kind === "ok" ? parsed.value : null;
  if (value === null) return { kind: "none" };
  return value === (current ?? null)
    ? { kind: "none" }
    : { kind: "save", value };
}

/** What leaving the due editor does: an empty text or the same date saves nothing. */
export function dueEdit(text: string, current: string | null): string | null {
  const t = text.trim();
  return t === "" || t === current ? null : t;
}

/** Pictures first, then the other files; the first four unless all are shown. */
export function shownAttachments(
  list: readonly DetailAttachment[],
  all: boolean,
): DetailAttachment[] {
  const ordered = [
    ...list.filter((a) => a.image),
    ...list.filter((a) => !a.image),
  ];
  return all ? ordered : ordered.slice(0, 4);
}

/** The user's latest own comment as plain text: tags removed, white space collapsed. */
export function lastOwnComment(
  detail: IssueDetail,
): { text: string; at: string } | null {
  const mine = detail.comments.filter((c) => c.mine);
  const last = mine[mine.length - 1];
  if (!last) return null;
  const text = last.html
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
    .trim();
  return text === "" ? null : { text, at: last.at };
}

/** Whether the move comes from a comment or mention, which the user may set aside. */
export function canAccept(item: TicketItem): boolean {
  return (
    item.needsYou !== null &&
    (item.needsYou.kind === "commented" || item.needsYou.kind === "mentioned")
  );
}

/** A picked id's name among options, for the comparison after a save. */
export function nameOf(list: { id: Id; name: string }[], id: Id): string {
  return list.find((x) => x.id === id)?.name ?? "";
}
