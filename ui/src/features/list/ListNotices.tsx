// SPDX-License-Identifier: MIT
// The notices above the sections: time not yet logged, and the companion's proposals.
import { useEffect, useState } from "react";
import { client, type Proposal, type ShortDay } from "../../bridge";
import { usePage } from "../../common/page";
import { keepSame } from "./keepSame";
import { missingTimeLine, proposalsLine } from "./logic/lines";

/** The days short of logged time; absent when none is. Its error outlives its absence. */
export function TimeNotice(p: { days: ShortDay[]; now: Date }) {
  const { dict: d } = usePage();
  const [timeError, setTimeError] = useState<string | null>(null);
  if (p.days.length === 0) return null;
  return (
    <div className="notice">
      <span>{timeError ?? missingTimeLine(d, p.days, p.now)}</span>
      <button
        type="button"
        onClick={() =>
          client
            .openMyTime()
            .then(() => setTimeError(null))
            .catch((e: unknown) => setTimeError(String(e)))
        }
      >
        {d.fillIn}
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

/** The proposals waiting for the user; absent when none does. Its error outlives its
 *  absence. */
export function ProposalsNotice(p: { proposals: Proposal[]; now: Date }) {
  const { dict: d } = usePage();
  const [proposalError, setProposalError] = useState<string | null>(null);
  if (p.proposals.length === 0) return null;
  return (
    <div className="notice">
      <span>{proposalError ?? proposalsLine(d, p.proposals, p.now)}</span>
      <button
        type="button"
        onClick={() =>
          client
            .openProposals()
            .then(() => setProposalError(null))
            .catch((e: unknown) => setProposalError(String(e)))
        }
      >
        {d.openProposals}
      </button>
    </div>
  );
}
