// SPDX-License-Identifier: MIT
// One change waiting to be sent: what it changes, why it waits, and what the user can do.
import { client, type OutboxItem } from "../bridge";
import { hoursText, type Dict } from "../i18n";
import { useDict } from "./page";

const FIELD_LABELS: Record<string, keyof Dict> = {
  status: "status",
  assignee: "assignee",
  priority: "priority",
  author: "author",
  sprint: "sprint",
  storyPoints: "storyPoints",
  dueDate: "due",
  estimatedHours: "estimate",
};

/** The change of a waiting entry in one line. */
export function changeLine(d: Dict, item: OutboxItem): string {
  const parts: string[] = [];
  if (item.text !== "") parts.push(`${d.comment}: ${item.text}`);
  for (const part of item.parts) {
    const key = FIELD_LABELS[part.field];
    const label = key ? String(d[key]) : part.field;
    parts.push(`${label}: ${part.value === "" ? d.none : part.value}`);
  }
  if (item.hours !== null) parts.push(d.hoursUnit(hoursText(d, item.hours)));
  return parts.join(" · ");
}

/** A waiting entry; with `onOpen` its title opens the ticket. */
export function WaitingItem(p: { item: OutboxItem; onOpen?: () => void }) {
  const d = useDict();
  const item = p.item;
  return (
    <article className="waiting-item">
      {p.onOpen && (
        <button type="button" className="link title" onClick={p.onOpen}>
          #{item.issueId} {item.subject}
        </button>
      )}
      <p>{changeLine(d, item)}</p>
      <footer>
        <span className="why">
          {item.held === null
            ? d.waitsForConnection
            : item.held.kind === "changed"
              ? d.heldChanged
              : item.held.kind === "unsure"
                ? d.heldUnsure
                : item.held.message}
        </span>
        {item.held !== null && (
          <button
            type="button"
            onClick={() => client.sendWaiting(item.id).catch(() => undefined)}
          >
            {d.sendAnyway}
          </button>
        )}
        <button
          type="button"
          onClick={() => client.discardWaiting(item.id).catch(() => undefined)}
        >
          {d.discardChange}
        </button>
      </footer>
    </article>
  );
}
