// SPDX-License-Identifier: MIT
// The server's answer to a search: tickets beyond the user's own that match the text.
import {
  useEffect,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from "react";
import { client, type TicketItem } from "../../bridge";
import { usePage } from "../../common/page";
import { qualifiesForServer } from "./logic/sections";

/** The server's answer for a search text. */
export interface Hits {
  term: string;
  items: TicketItem[];
  failed: boolean;
}

/** Asks the server 400 ms after the last change of a qualifying text. */
export function useServerSearch(
  search: string,
  setHits: Dispatch<SetStateAction<Hits | null>>,
) {
  useEffect(() => {
    const term = search.trim();
    if (!qualifiesForServer(term)) return;
    let alive = true;
    const timer = setTimeout(() => {
      client
        .findTickets(term)
        .then(
          (items) =>
            alive &&
            setHits({
              term,
              items: Array.isArray(items) ? items : [],
              failed: false,
            }),
        )
        .catch(() => alive && setHits({ term, items: [], failed: true }));
    }, 400);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [search]);
}

export function HitsSection(p: {
  search: string;
  hits: Hits | null;
  /** How many of the hits are not already in the list. */
  count: number;
  children: ReactNode;
}) {
  const { dict: d } = usePage();
  const hits = p.hits;
  return (
    <div className="section">
      <h2 className="section-head">
        {d.inEasyRedmine}
        {hits && hits.term === p.search.trim() && !hits.failed && (
          <span className="count">{hits.items.length}</span>
        )}
      </h2>
      {!hits || hits.term !== p.search.trim() ? (
        <div className="empty">{d.searchingEasyRedmine}</div>
      ) : hits.failed ? (
        <div className="empty">{d.searchFailed}</div>
      ) : p.count === 0 ? (
        <div className="empty">{d.noOtherTickets}</div>
      ) : (
        p.children
      )}
    </div>
  );
}
