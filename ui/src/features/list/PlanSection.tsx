// SPDX-License-Identifier: MIT
// The day's plan at the top of the list, folded by its heading until the next working day.
import { useState, type ReactNode } from "react";
import type { Plan } from "../../bridge";
import { Icon } from "../../common/icons";
import { getItem, removeItem, setItem } from "../../common/localStore";
import { usePage } from "../../common/page";
import { isoDate, nextWorkingDay } from "../../i18n";
import { noteUserAction } from "../../motion";

/** Whether the plan is folded on the day `now`, and the ways to change it. */
export function usePlanFold(now: Date) {
  const [planFolded, setPlanFolded] = useState(getItem("planFolded"));
  const folded = planFolded !== null && planFolded > isoDate(now);
  const unfold = () => {
    removeItem("planFolded");
    setPlanFolded(null);
  };
  const toggle = () => {
    noteUserAction(true);
    if (folded) {
      unfold();
    } else {
      const until = isoDate(nextWorkingDay(now));
      setItem("planFolded", until);
      setPlanFolded(until);
    }
  };
  return { folded, toggle, unfold };
}

export function PlanSection(p: {
  plan: Plan;
  folded: boolean;
  onFold: () => void;
  children: ReactNode;
}) {
  const { dict: d } = usePage();
  const plan = p.plan;
  return (
    <div className="section plan">
      <button
        type="button"
        className="section-head move"
        data-tip={d.planTip}
        onClick={p.onFold}
        aria-expanded={!p.folded}
      >
        {d.planToday}{" "}
        <span className="count">{plan.entries.length + plan.rest}</span>
        <span className="chevron">
          <Icon name={p.folded ? "chevronRight" : "chevronDown"} size={12} />
        </span>
      </button>
      {p.children}
      {!p.folded && plan.rest > 0 && (
        <div className="more">{d.moreInQueue(plan.rest)}</div>
      )}
    </div>
  );
}
