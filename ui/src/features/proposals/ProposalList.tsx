// SPDX-License-Identifier: MIT
// The companion application's proposals about one ticket: the first two, each opening in it.
import { useEffect, useState } from "react";
import {
  client,
  type Id,
  type Proposal,
  type ProposalAction,
} from "../../bridge";
import { useDict } from "../../common/page";
import { proposalMeta, proposalText, proposalsOf } from "./logic";

const SHOWN = 2;

// One small line drawing per action kind.
const ICONS: Record<ProposalAction["kind"], string> = {
  logTime: "M8 2.5a5.5 5.5 0 1 0 0 11 5.5 5.5 0 0 0 0-11zM8 5v3l2 1.5",
  estimate:
    "M4.5 2.5h7M4.5 13.5h7M5 2.5c0 3 6 3 6 5.5S5 10 5 13.5M11 2.5c0 3-6 3-6 5.5s6 2 6 5.5",
  points: "M2.5 10.5 8 13l5.5-2.5M2.5 8 8 10.5 13.5 8M8 3 2.5 5.5 8 8l5.5-2.5z",
  handOff: "M2.5 8h9M8.5 4.5 12 8l-3.5 3.5",
  comment: "M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z",
  nudge: "M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z",
  reminder: "M4 11V7a4 4 0 0 1 8 0v4l1 1H3zM6.5 13.5a1.5 1.5 0 0 0 3 0",
  note: "M3.5 2.5h6l3 3v8h-9zM9.5 2.5v3h3M5.5 8.5h5M5.5 11h5",
  newIssue: "M8 3v10M3 8h10",
  set: "M2.5 4.5h11M2.5 11.5h11M5.5 3v3M10.5 10v3",
};

function KindIcon(props: { kind: ProposalAction["kind"] }) {
  return (
    <svg
      className="icon"
      width={14}
      height={14}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.3}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      data-kind={props.kind}
    >
      <path d={ICONS[props.kind]} />
    </svg>
  );
}

function Row(props: { p: Proposal; now: Date }) {
  const d = useDict();
  const [error, setError] = useState<string | null>(null);
  const open = () =>
    client
      .openProposals(props.p.id)
      .then(() => setError(null))
      .catch((e: unknown) => setError(String(e)));
  return (
    <li className="proposal" data-id={props.p.id}>
      <KindIcon kind={props.p.kind} />
      <div className="proposal-body">
        <div className="proposal-text">
          {error ?? proposalText(d, props.p, props.now)}
        </div>
        <div className="proposal-meta">
          {proposalMeta(d, props.p, props.now)}
        </div>
      </div>
      <button type="button" className="link" onClick={() => void open()}>
        {d.openInTeam}
      </button>
    </li>
  );
}

/** Loads the proposals when it shows and lists those about the ticket; nothing when none. */
export function ProposalList(props: { issueId: Id; now: Date }) {
  const d = useDict();
  const [list, setList] = useState<Proposal[]>([]);
  useEffect(() => {
    let alive = true;
    client
      .proposals()
      .then((all) => alive && setList(Array.isArray(all) ? all : []))
      .catch(() => alive && setList([]));
    return () => {
      alive = false;
    };
  }, [props.issueId]);
  const own = proposalsOf(list, props.issueId);
  if (own.length === 0) return null;
  return (
    <section className="proposals" aria-label={d.agentProposal}>
      <ul>
        {own.slice(0, SHOWN).map((p) => (
          <Row key={p.id} p={p} now={props.now} />
        ))}
      </ul>
      {own.length > SHOWN && (
        <div className="proposals-more">
          {d.proposalsMore(own.length - SHOWN)}
        </div>
      )}
    </section>
  );
}
