// SPDX-License-Identifier: MIT
// Up for grabs: tickets nobody has taken, offered while Your move is idle.
import {
  useEffect,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from "react";
import { client, type TicketItem } from "../../bridge";
import { usePage } from "../../common/page";
import { keepSame } from "./keepSame";

/** Loads the tickets up for grabs while `idle`, and again on each focus. */
export function useUpForGrabs(
  idle: boolean,
  setGrabs: Dispatch<SetStateAction<TicketItem[]>>,
) {
  useEffect(() => {
    if (!idle) return;
    let alive = true;
    const load = () =>
      client
        .upForGrabs()
        .then(
          (items) =>
            alive && keepSame(setGrabs, Array.isArray(items) ? items : []),
        )
        .catch(() => alive && keepSame(setGrabs, []));
    load();
    window.addEventListener("focus", load);
    return () => {
      alive = false;
      window.removeEventListener("focus", load);
    };
  }, [idle]);
}

export function GrabsSection(p: {
  count: number;
  takeError: string | null;
  children: ReactNode;
}) {
  const { dict: d } = usePage();
  return (
    <div className="section">
      <h2 className="section-head">
        {d.upForGrabs} <span className="count">{p.count}</span>
      </h2>
      {p.takeError && <div className="error">{p.takeError}</div>}
      {p.children}
    </div>
  );
}
