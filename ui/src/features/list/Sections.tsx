// SPDX-License-Identifier: MIT
// The list's plain sections: rows under a heading with their count.
import type { ReactNode } from "react";
import { Icon } from "../../common/icons";

/** A section of rows under its heading and count, absent without rows. */
export function PlainSection(p: {
  head: string;
  count: number;
  move?: boolean;
  children: ReactNode;
}) {
  if (p.count === 0) return null;
  return (
    <div className="section">
      <h2 className={p.move ? "section-head move" : "section-head"}>
        {p.head} <span className="count">{p.count}</span>
      </h2>
      {p.children}
    </div>
  );
}

/** A section folded by its heading, absent without rows. */
export function FoldingSection(p: {
  head: string;
  count: number;
  unfolded: boolean;
  onFlip: () => void;
  children: ReactNode;
}) {
  if (p.count === 0) return null;
  return (
    <div className="section">
      <button
        type="button"
        className="section-head"
        onClick={p.onFlip}
        aria-expanded={p.unfolded}
      >
        {p.head} <span className="count">{p.count}</span>
        <span className="chevron">
          <Icon name={p.unfolded ? "chevronDown" : "chevronRight"} size={12} />
        </span>
      </button>
      {p.unfolded && p.children}
    </div>
  );
}
