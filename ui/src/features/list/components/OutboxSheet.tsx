// SPDX-License-Identifier: MIT
import { useEffect } from "react";
import { client, type Id, type OutboxItem } from "../../../bridge";
import { useDict } from "../../../common/page";
import { hoursText, type Dict } from "../../../i18n";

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

export function OutboxSheet(p: {
  rows: OutboxItem[];
  onClose: () => void;
  onOpen: (id: Id) => void;
}) {
  const d = useDict();
  const empty = p.rows.length === 0;
  const { onClose } = p;
  useEffect(() => {
    if (empty) onClose();
  }, [empty, onClose]);
  return (
    <div className="sheet-wrap">
      <div className="scrim" onClick={p.onClose} />
      <section className="sheet" role="dialog" aria-label={d.waitingToSend}>
        <header>
          <h2>{d.waitingToSend}</h2>
          <button type="button" className="ghost" onClick={p.onClose}>
            {d.done}
          </button>
        </header>
        {p.rows.map((item) => (
          <article key={item.id} className="waiting-item">
            <button
              type="button"
              className="link title"
              onClick={() => {
                p.onClose();
                p.onOpen(item.issueId);
              }}
            >
              #{item.issueId} {item.subject}
            </button>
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
                  onClick={() =>
                    client.sendWaiting(item.id).catch(() => undefined)
                  }
                >
                  {d.sendAnyway}
                </button>
              )}
              <button
                type="button"
                onClick={() =>
                  client.discardWaiting(item.id).catch(() => undefined)
                }
              >
                {d.discardChange}
              </button>
            </footer>
          </article>
        ))}
      </section>
    </div>
  );
}
