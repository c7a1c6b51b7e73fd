// SPDX-License-Identifier: MIT
// Your move: the tickets waiting on the user, in the order they chose, with those put off
// folded below.
import { useState, type ReactNode } from "react";
import { getItem, setItem } from "../../common/localStore";
import { usePage } from "../../common/page";
import { noteUserAction } from "../../motion";

export type MoveOrder = "newest" | "oldest";

/** The order of Your move, kept across sessions, and its flip. */
export function useMoveOrder(): [MoveOrder, () => void] {
  const [moveOrder, setMoveOrder] = useState<MoveOrder>(
    getItem("moveOrder") === "newest" ? "newest" : "oldest",
  );
  const flip = () => {
    noteUserAction(true);
    const next = moveOrder === "newest" ? "oldest" : "newest";
    setItem("moveOrder", next);
    setMoveOrder(next);
  };
  return [moveOrder, flip];
}

export function MoveSection(p: {
  count: number;
  putOffCount: number;
  moveOrder: MoveOrder;
  onOrder: () => void;
  /** What an empty section says, or nothing. */
  emptyText: string | null;
  /** The flag of the put-off fold's text. */
  putOffFlag: boolean | null;
  putOffOpen: boolean;
  onPutOff: () => void;
  rows: ReactNode;
  putOffRows: ReactNode;
}) {
  const { dict: d } = usePage();
  return (
    <div className="section">
      <h2
        className={
          p.count === 0 && p.putOffCount > 0
            ? "section-head"
            : "section-head move"
        }
      >
        {d.yourMove}
        {(p.count > 0 || p.putOffCount === 0) && (
          <span className="count">{p.count}</span>
        )}
        {p.count > 1 && (
          <button type="button" className="link" onClick={p.onOrder}>
            {p.moveOrder === "newest" ? d.newestFirst : d.oldestFirst}
          </button>
        )}
      </h2>
      {p.emptyText && <div className="empty">{p.emptyText}</div>}
      {p.rows}
      {p.putOffCount > 0 && (
        <button
          type="button"
          className="fold"
          onClick={p.onPutOff}
          aria-expanded={p.putOffOpen}
        >
          {d.putOff(p.putOffCount, p.putOffFlag)}
        </button>
      )}
      {p.putOffOpen && p.putOffRows}
    </div>
  );
}
