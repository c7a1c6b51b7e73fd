// SPDX-License-Identifier: MIT
// The notices above the sections: time not yet logged, and the companion's proposals.
import { useEffect, useState } from "react";
import { client, type Proposal } from "../../bridge";
import { keepSame } from "./keepSame";

/** A line with a button that opens where it is dealt with; absent while not `shown`. The
 *  opening's error takes the line's place, and outlives the notice's absence. */
export function Notice(p: {
  shown: boolean;
  line: () => string;
  action: string;
  open: () => Promise<unknown>;
}) {
  const [error, setError] = useState<string | null>(null);
  if (!p.shown) return null;
  return (
    <div className="notice">
      <span>{error ?? p.line()}</span>
      <button
        type="button"
        onClick={() =>
          p
            .open()
            .then(() => setError(null))
            .catch((e: unknown) => setError(String(e)))
        }
      >
        {p.action}
      </button>
    </div>
  );
}

/** The companion's proposals, loaded on mount and on each focus. */
export function useProposals(): Proposal[] {
  const [proposals, setProposals] = useState<Proposal[]>([]);
  useEffect(() => {
    const load = () =>
      client
        .proposals()
        .then((list) => keepSame(setProposals, Array.isArray(list) ? list : []))
        .catch(() => keepSame(setProposals, []));
    load();
    window.addEventListener("focus", load);
    return () => window.removeEventListener("focus", load);
  }, []);
  return proposals;
}
