// SPDX-License-Identifier: MIT
// Tickets changed since the user last looked, the newest few unless unfolded.
import type { ReactNode } from "react";
import { client } from "../../bridge";
import { usePage } from "../../common/page";
import { noteUserAction } from "../../motion";

export function UpdatedSection(p: {
  count: number;
  shownCount: number;
  open: boolean;
  searching: boolean;
  onFlip: () => void;
  children: ReactNode;
}) {
  const { dict: d } = usePage();
  if (p.count === 0) return null;
  return (
    <div className="section">
      <h2 className="section-head">
        {d.updatedSection} <span className="count">{p.count}</span>
        <button
          type="button"
          className="link"
          onClick={() => {
            noteUserAction(true);
            client.markAllRead().catch(() => undefined);
          }}
        >
          {d.markAllRead}
        </button>
      </h2>
      {p.children}
      {p.count > 2 && !p.searching && (
        <button type="button" className="fold" onClick={p.onFlip}>
          {p.open ? d.showLess : d.moreChanges(p.count - p.shownCount)}
        </button>
      )}
    </div>
  );
}
