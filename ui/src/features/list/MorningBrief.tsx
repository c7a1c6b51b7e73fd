// SPDX-License-Identifier: MIT
// The morning brief above the plan: the day, the sprint and, with nothing planned, a hint.
import { useEffect, useState } from "react";
import type { Plan, Snapshot } from "../../bridge";
import { getItem, setItem } from "../../common/localStore";
import { usePage } from "../../common/page";
import { sprintLine } from "./logic/lines";

/** Whether the brief may hint at planning: only until it was once shown with an empty plan. */
export function useBriefHint(briefShown: boolean, plan: Plan | null): boolean {
  const [hintAllowed] = useState(getItem("planHinted") === null);
  useEffect(() => {
    if (briefShown && plan?.entries.length === 0) setItem("planHinted", "1");
  }, [briefShown, plan]);
  return hintAllowed;
}

export function MorningBrief(p: {
  snapshot: Snapshot;
  plan: Plan;
  /** Whether the plan is known: false while the first cycle after connecting runs. */
  planKnown: boolean;
  now: Date;
  hintAllowed: boolean;
}) {
  const { dict: d } = usePage();
  const now = p.now;
  return (
    <div className="brief">
      <div className="date-line">
        {d.dateLine(now.getDay(), now.getDate(), now.getMonth())}
      </div>
      {p.snapshot.sprint &&
        (() => {
          const line = sprintLine(d, p.snapshot.sprint, p.snapshot.items, now);
          return (
            <div className="sprint" data-tip={line.tip}>
              {line.text}
            </div>
          );
        })()}
      {p.planKnown && p.plan.entries.length === 0 && (
        <>
          <div>{d.planEmpty}</div>
          {p.hintAllowed && <div className="hint">{d.planHint}</div>}
        </>
      )}
    </div>
  );
}
