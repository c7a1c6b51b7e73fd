// SPDX-License-Identifier: MIT
// What the application learned: hidden suggestions, usual reminder times, the plan's history
// and the notice limit, each shown and taken back.
import { useEffect, useRef, useState } from "react";
import {
  client,
  type LearnedSuggestion,
  type NoticeLimit,
  type PlanLearning,
} from "../../bridge";
import { UndoToast } from "../../common/components";
import {
  cancelForgetTime,
  forgetting,
  habits as habitStore,
  isForgetPending,
  learnedTimes,
  scheduleForgetTime,
  useHabits,
} from "../../common/habits";
import { usePage } from "../../common/page";
import { useStore } from "../../common/store";
import { createUndo } from "../../common/undo";
import { fillText } from "../../i18n";
import { learnedSub, learnedText } from "./logic";
import { SettingRow } from "./rows";

function reloadHabits(): void {
  client
    .habits()
    .then((list) => habitStore.set(Array.isArray(list) ? list : []))
    .catch(() => undefined);
}

export function RemembersPage(props: { myName: string | null; now: Date }) {
  const { dict: d } = usePage();
  const list = useHabits();
  const pending = useStore(forgetting);
  const [undo] = useState(createUndo);
  const [suggestions, setSuggestions] = useState<LearnedSuggestion[] | null>(
    null,
  );
  const [plan, setPlan] = useState<PlanLearning | null>(null);
  const [limit, setLimit] = useState<NoticeLimit | null>(null);
  const [failed, setFailed] = useState(false);
  const [asking, setAsking] = useState(false);
  const [said, setSaid] = useState("");
  const [focusAt, setFocusAt] = useState<number | null>(null);
  const root = useRef<HTMLDivElement>(null);

  const load = () => {
    client
      .planLearning()
      .then(setPlan)
      .catch(() => setPlan(null));
    client
      .noticeLimit()
      .then(setLimit)
      .catch(() => setLimit(null));
    client
      .learnedSuggestions()
      .then((l) => setSuggestions(Array.isArray(l) ? l : []))
      .catch(() => setSuggestions([]));
  };
  useEffect(load, []);

  // After a row leaves, the focus goes to the button of the row now at its place.
  useEffect(() => {
    if (focusAt === null || root.current === null) return;
    const buttons =
      root.current.querySelectorAll<HTMLButtonElement>("[data-row] button");
    const target =
      buttons[focusAt] ??
      root.current.querySelector<HTMLButtonElement>("[data-forget-all]") ??
      document.querySelector<HTMLElement>(".head h1");
    target?.focus();
    setFocusAt(null);
  }, [focusAt]);

  const failure = (alsoHabits = false) => {
    undo.clear();
    setFailed(true);
    load();
    if (alsoHabits) reloadHabits();
  };

  if (suggestions === null) return null;

  const counts = new Map<string, number>();
  for (const h of list)
    if (h.kind === "reminderAt" && h.extra !== undefined)
      counts.set(h.extra, (counts.get(h.extra) ?? 0) + 1);
  const times = learnedTimes(list).filter((t) => !pending.has(t));
  const showPlan = plan !== null && plan.observations > 0;

  const suggestAgain = (s: LearnedSuggestion, at: number) => {
    setFailed(false);
    setSuggestions((cur) => (cur ?? []).filter((x) => x.key !== s.key));
    setFocusAt(at);
    client
      .forgetSuggestion(s.key)
      .then(() =>
        undo.offer({
          text: d.shownAgain,
          revert: () => {
            setSuggestions((cur) => {
              const next = [...(cur ?? [])];
              next.splice(at, 0, s);
              return next;
            });
            client.muteSuggestion(s.key).catch(() => failure());
          },
        }),
      )
      .catch(() => failure());
  };

  const forgetTime = (time: string, at: number) => {
    setFailed(false);
    scheduleForgetTime(time, () => failure(true));
    setFocusAt(at);
    undo.offer({
      text: d.forgotTime(time),
      live: () => isForgetPending(time),
      revert: () => cancelForgetTime(time),
    });
  };

  const rows: {
    key: string;
    text: string;
    sub: string[];
    tip?: string;
    button: string;
    act: (at: number) => void;
  }[] = [
    ...suggestions.map((s) => ({
      key: `s:${s.key}`,
      text: learnedText(d, s, props.myName),
      sub: [learnedSub(s)],
      ...(s.kind === "role" ? { tip: d.learnedBoth } : {}),
      button: d.suggestAgain,
      act: (at: number) => suggestAgain(s, at),
    })),
    ...times.map((t) => ({
      key: `t:${t}`,
      text: d.learnedTime(t),
      sub: [d.learnedTimeWhy(counts.get(t) ?? 0)],
      button: d.forgetTime,
      act: (at: number) => forgetTime(t, at),
    })),
    ...(showPlan
      ? [
          {
            key: "plan",
            text: d.learnedPlan(plan.observations),
            sub: [
              plan.mode === "model"
                ? d.learnedPlanModel
                : plan.mode === "rules"
                  ? d.learnedPlanRules
                  : d.learnedPlanCold(plan.needed),
              ...(plan.hits
                ? [d.learnedHits(plan.hits.hit, plan.hits.shown)]
                : []),
              ...plan.top.map((f) => fillText(d, f, props.now)),
            ],
            button: d.resetPlan,
            act: () => {
              setFailed(false);
              setSaid(d.planReset);
              client
                .resetPlanLearning()
                .then(setPlan)
                .catch(() => failure());
            },
          },
        ]
      : []),
    ...(limit
      ? [
          {
            key: "limit",
            text: d.learnedLimit(limit.perDay),
            sub: [d.learnedLimitWhy(limit.ignored, limit.total, limit.days)],
            button: d.restoreLimit,
            act: (at: number) => {
              setFailed(false);
              setSaid(d.limitRestored);
              setLimit(null);
              setFocusAt(at);
              client.resetNoticeLimit().catch(() => failure());
            },
          },
        ]
      : []),
  ];
  const canForgetAll = rows.length > 0 || list.some((h) => h.kind !== "nudged");

  const forgetAll = () => {
    setAsking(false);
    setFailed(false);
    setSuggestions([]);
    setPlan(null);
    setLimit(null);
    habitStore.set([]);
    setSaid(d.forgotAll);
    client
      .forgetLearned()
      .then((l) => habitStore.set(Array.isArray(l) ? l : []))
      .catch(() => failure(true));
  };

  return (
    <div className="remembers" ref={root}>
      <p className="sr-only" role="status">
        {said}
      </p>
      {failed && <p className="error">{d.forgetFailed}</p>}
      {rows.length === 0 && <p className="hint">{d.learnedNone}</p>}
      {rows.map((r, i) => (
        <div key={r.key} data-row={r.key}>
          <SettingRow
            label={r.text}
            sub={r.sub.join("\n")}
            {...(r.tip ? { tip: r.tip } : {})}
          >
            <button type="button" className="link" onClick={() => r.act(i)}>
              {r.button}
            </button>
          </SettingRow>
        </div>
      ))}
      {asking ? (
        <div
          className="confirm"
          role="alertdialog"
          aria-label={d.forgetAllAsk}
          // Escape closes the question, marked handled so that the page stays.
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.preventDefault();
            setAsking(false);
          }}
        >
          <p>{d.forgetAllAsk}</p>
          <button type="button" autoFocus onClick={() => setAsking(false)}>
            {d.cancel}
          </button>
          <button type="button" className="danger" onClick={forgetAll}>
            {d.forgetConfirm}
          </button>
        </div>
      ) : (
        <button
          type="button"
          className="link"
          data-forget-all
          disabled={!canForgetAll}
          onClick={() => setAsking(true)}
        >
          {d.forgetAll}
        </button>
      )}
      <UndoToast undo={undo} docked />
    </div>
  );
}
