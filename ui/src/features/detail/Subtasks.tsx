// SPDX-License-Identifier: MIT
// The ticket's subtasks, with their state once loaded.
import type { Id, IssueDetail, Subtask } from "../../bridge";
import { Avatar } from "../../common/components";
import { usePage } from "../../common/page";

export function Subtasks(p: {
  detail: IssueDetail;
  rows: Subtask[] | null;
  me: string | null;
  onOpen: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  const children = p.detail.children as { id: Id; subject: string }[];
  const rows: Subtask[] =
    p.rows ??
    children.map((c) => ({
      id: c.id,
      subject: c.subject,
      status: "",
      assignee: null,
    }));
  const closed = rows.filter((r) => r.done === true).length;
  return (
    <section className="block">
      <h2>
        {d.subtasks} <span className="count">{rows.length}</span>
        {p.rows && (
          <span className="meta">{d.closedOf(closed, rows.length)}</span>
        )}
      </h2>
      {rows.map((r) => (
        <button
          key={r.id}
          type="button"
          className="subtask"
          onClick={() => p.onOpen(r.id)}
        >
          {r.done === undefined ? null : (
            <span className={r.done ? "circle done" : "circle"}>
              {r.done ? "✓" : ""}
            </span>
          )}
          <span className="subject">{r.subject}</span>
          {r.assignee ? (
            <Avatar
              name={r.assignee.name}
              small
              me={r.assignee.name === p.me}
            />
          ) : (
            <span className="gap" />
          )}
          <span className="status">{r.status}</span>
        </button>
      ))}
    </section>
  );
}
