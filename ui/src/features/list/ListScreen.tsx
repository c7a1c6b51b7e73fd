// SPDX-License-Identifier: MIT
// The popover's home: the user's tickets cut into sections, with header and footer.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
} from "react";
import {
  client,
  type Id,
  type Plan,
  type PlanEntry,
  type Reminder,
  type Snapshot,
  type TicketItem,
  type TicketUpdate,
} from "../../bridge";
import { UndoToast } from "../../common/components";
import { useHabits } from "../../common/habits";
import { usePage } from "../../common/page";
import { reloadPins, togglePin, usePins } from "../../common/pins";
import { useOutbox, useUpdateStatus } from "../../common/shared";
import { useStore } from "../../common/store";
import { createUndo } from "../../common/undo";
import { isoDate, nextWorkingDay } from "../../i18n";
import {
  FreshMarks,
  Held,
  Interaction,
  keptQueueKeys,
  noteUserAction,
  saving,
  trackSaving,
  useRowMotion,
} from "../../motion";
import { Footer } from "./components/Footer";
import { OutboxSheet } from "./components/OutboxSheet";
import { useAwayEndsAfterSyncs, useAwayEndsOnInput } from "./awayNotice";
import { GrabsSection, useUpForGrabs } from "./GrabsSection";
import { HitsSection, useServerSearch, type Hits } from "./HitsSection";
import { ListHeader, useKeepOnDesktop } from "./ListHeader";
import { Notice, useProposals } from "./ListNotices";
import { useRows } from "./ListRows";
import { useListKeys } from "./listKeys";
import {
  arrivedWhileAway,
  missingTimeLine,
  proposalsLine,
  putOffFlag,
} from "./logic/lines";
import { buildSections, dueCount, type Row } from "./logic/sections";
import { MorningBrief, useBriefHint } from "./MorningBrief";
import { MoveSection, useMoveOrder } from "./MoveSection";
import { PlanSection, usePlanFold } from "./PlanSection";
import { FoldingSection, PlainSection } from "./Sections";
import { UpdatedSection } from "./UpdatedSection";

export interface ListProps {
  snapshot: Snapshot;
  now: number;
  hidden: boolean;
  shown: boolean;
  reminders: Reminder[];
  plan: Plan | null;
  morning: boolean;
  away: string | null;
  widget: boolean;
  onOpen: (id: Id, handOver: boolean) => void;
  onSettings: () => void;
  onCreate: () => void;
  onFeedback?: () => void;
  setPlan: (plan: Plan) => void;
  setReminders: (list: Reminder[]) => void;
  clearAway: () => void;
  setMorning: (on: boolean) => void;
}

interface Shown {
  snapshot: Snapshot;
  plan: Plan | null;
  reminders: Reminder[];
}

type Open = {
  rest: boolean;
  scheduled: boolean;
  putOff: boolean;
  updated: boolean;
};

export function ListScreen(p: ListProps) {
  const { dict: d } = usePage();
  const pins = usePins();
  const habits = useHabits();
  const savingIds = useStore(saving);
  const outboxRows = useOutbox();
  const update = useUpdateStatus();
  const [, rerender] = useReducer((x: number) => x + 1, 0);

  const [search, setSearch] = useState("");
  const [open, setOpen] = useState<Open>({
    rest: false,
    scheduled: false,
    putOff: false,
    updated: false,
  });
  const [menuFor, setMenuFor] = useState<Id | null>(null);
  const [sel, setSel] = useState(0);
  const [moveOrder, flipMoveOrder] = useMoveOrder();
  const [hits, setHits] = useState<Hits | null>(null);
  const [pinnedHits, setPinnedHits] = useState<TicketItem[]>([]);
  const [grabs, setGrabs] = useState<TicketItem[]>([]);
  const [takeError, setTakeError] = useState<string | null>(null);
  const [outboxOpen, setOutboxOpen] = useState(false);
  const [keyboard, setKeyboard] = useState(false);
  const undo = useMemo(createUndo, []);
  const [settle, keepOnDesktop] = useKeepOnDesktop(p.widget, undo);
  const list = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const saved = useRef<{ scroll: number; id: Id | null } | null>(null);

  // What the list shows, held back while the user works in it.
  const interaction = useRef(new Interaction()).current;
  interaction.hidden = p.hidden;
  interaction.sheetOpen = outboxOpen;
  const keysOf = useRef(keptQueueKeys()).current;
  const heldRef = useRef<Held<Shown> | null>(null);
  if (heldRef.current === null) {
    heldRef.current = new Held<Shown>(
      { snapshot: p.snapshot, plan: p.plan, reminders: p.reminders },
      (v) => keysOf(v.snapshot, v.plan),
      () => interaction.interacting(),
      rerender,
    );
  }
  const held = heldRef.current;
  // New data is offered while rendering, so that data shown at once costs no second pass.
  const offered = useRef<Shown | null>(null);
  const o = offered.current;
  if (
    !o ||
    o.snapshot !== p.snapshot ||
    o.plan !== p.plan ||
    o.reminders !== p.reminders
  ) {
    offered.current = {
      snapshot: p.snapshot,
      plan: p.plan,
      reminders: p.reminders,
    };
    held.offer(offered.current, Date.now(), false);
  }
  useEffect(() => () => held.dispose(), [held]);
  const shown = held.shown;

  const now = new Date(p.now);
  const planFold = usePlanFold(now);
  const folded = planFold.folded;
  // Made again only when what they show changed, not on each pass that fills in rows. The
  // sections read the clock only for which reminders are due.
  const due = dueCount(shown.reminders, p.now);
  const sections = useMemo(
    () =>
      buildSections({
        snapshot: shown.snapshot,
        plan: shown.plan,
        reminders: shown.reminders,
        now: p.now,
        pins,
        search,
        hits,
        pinnedHits,
        grabs,
        open,
        moveOrder,
        planFolded: folded,
      }),
    [
      shown.snapshot,
      shown.plan,
      shown.reminders,
      due,
      pins,
      search,
      hits,
      pinnedHits,
      grabs,
      open,
      moveOrder,
      folded,
    ],
  );
  const searching = search.trim() !== "";
  const selectable = sections.selectable;
  const selIndex = Math.min(sel, Math.max(0, selectable.length - 1));
  const selected: Row | undefined = selectable[selIndex];
  const indexOf = useMemo(
    () => new Map(selectable.map((r, i) => [r, i])),
    [selectable],
  );

  // Fresh marks.
  const freshMarks = useRef(new FreshMarks()).current;
  const keys = keysOf(shown.snapshot, shown.plan);
  const fresh = freshMarks.update(keys);
  const isFresh = (row: Row) =>
    fresh.has(String(row.ticket.id)) ||
    (row.section === "plan" && fresh.has(`plan:${row.ticket.id}`));
  useEffect(() => {
    if (fresh.size === 0 || p.hidden) return;
    // Hidden, nothing is on screen: counting starts again once shown.
    if (!p.shown) {
      freshMarks.poll(keys, fresh, new Set(), false);
      return;
    }
    const timer = setInterval(() => {
      const el = list.current;
      if (!el) return;
      const box = el.getBoundingClientRect();
      const visible = new Set<string>();
      for (const row of el.querySelectorAll<HTMLElement>("[data-key]")) {
        const r = row.getBoundingClientRect();
        if (r.bottom > box.top && r.top < box.bottom) {
          const k = row.dataset.key ?? "";
          visible.add(k);
          visible.add(`plan:${k}`);
        }
      }
      if (freshMarks.poll(keys, fresh, visible, document.hasFocus()))
        rerender();
    }, 500);
    return () => clearInterval(timer);
  });

  useRowMotion(list, search, p.hidden || searching);

  useServerSearch(search, setHits);

  // Proposals on mount and on focus; up for grabs while Your move is idle.
  const proposals = useProposals();
  useUpForGrabs(sections.idle, setGrabs);

  // Interaction tracking.
  useEffect(() => {
    const reset = () => interaction.reset();
    const vis = () => document.hidden && interaction.reset();
    window.addEventListener("blur", reset);
    document.addEventListener("visibilitychange", vis);
    return () => {
      window.removeEventListener("blur", reset);
      document.removeEventListener("visibilitychange", vis);
    };
  }, [interaction]);

  // Leaving and returning to the list keeps scroll, pins and selection.
  const wasHidden = useRef(p.hidden);
  useLayoutEffect(() => {
    if (p.hidden === wasHidden.current) return;
    wasHidden.current = p.hidden;
    if (!p.hidden && saved.current) {
      reloadPins();
      const { scroll, id } = saved.current;
      if (list.current) list.current.scrollTop = scroll;
      const i = selectable.findIndex((r) => r.ticket.id === id);
      if (i >= 0) setSel(i);
      saved.current = null;
    }
    undo.clear();
  });
  const leave = (go: () => void) => {
    saved.current = {
      scroll: list.current?.scrollTop ?? 0,
      id: selected?.ticket.id ?? null,
    };
    go();
  };
  const openTicket = (id: Id, handOver = false) =>
    leave(() => p.onOpen(id, handOver));

  // Morning brief.
  useEffect(() => {
    if (!p.morning) return;
    planFold.unfold();
    setSel(0);
    if (list.current) list.current.scrollTop = 0;
  }, [p.morning]);
  const briefShown = !!shown.plan && !searching && p.morning;
  // Until the first cycle after connecting has ended, neither the list nor the brief gives a
  // verdict: what they would say comes from tickets not read yet.
  const firstCycle = shown.snapshot.state.kind === "syncing";
  const hintAllowed = useBriefHint(briefShown && !firstCycle, shown.plan);

  // Away notice.
  const arrived = arrivedWhileAway(shown.snapshot.items, p.away);
  const arrivedCount = arrived.moves.length + arrived.changes.length;
  const showArrived = useCallback(
    (byKeyboard: boolean) => {
      const ids = [...arrived.moves, ...arrived.changes].map((t) => t.id);
      freshMarks.force(ids.map(String));
      const hiddenInUpdated = sections.updated
        .slice(sections.updatedShown.length)
        .some((r) => ids.includes(r.ticket.id));
      if (hiddenInUpdated) setOpen((o) => ({ ...o, updated: true }));
      else if (!selectable.some((r) => ids.includes(r.ticket.id)))
        setSearch("");
      const i = selectable.findIndex((r) => ids.includes(r.ticket.id));
      if (i >= 0) {
        setSel(i);
        const id = selectable[i]?.ticket.id;
        requestAnimationFrame(() => {
          const el = list.current?.querySelector<HTMLElement>(
            `[data-key="${id}"]`,
          );
          el?.scrollIntoView?.({ block: "nearest" });
          if (byKeyboard)
            el?.querySelector<HTMLElement>(".row-button")?.focus();
        });
      }
      p.clearAway();
    },
    [arrived, freshMarks, sections, selectable, p],
  );
  const syncAt =
    shown.snapshot.state.kind === "ok"
      ? shown.snapshot.state.at
      : shown.snapshot.state.kind === "offline"
        ? shown.snapshot.state.updated
        : null;
  useAwayEndsAfterSyncs(p, arrivedCount, syncAt);

  // Actions.
  const pin = (t: TicketItem) => {
    noteUserAction(true);
    if (
      !shown.snapshot.items.some((x) => x.id === t.id) &&
      !pins.includes(t.id)
    ) {
      setPinnedHits((hs) => [t, ...hs.filter((h) => h.id !== t.id)]);
    }
    const id = selected?.ticket.id;
    togglePin(t.id);
    requestAnimationFrame(() => {
      const i = buildSelectableIds().indexOf(id ?? -1);
      if (i >= 0) setSel(i);
    });
  };
  const buildSelectableIds = () =>
    [...(list.current?.querySelectorAll<HTMLElement>("[data-key]") ?? [])].map(
      (e) => Number(e.dataset.key),
    );

  const tomorrow = new Date(
    now.getFullYear(),
    now.getMonth(),
    now.getDate() + 1,
  );
  const tomorrowWorks = isoDate(nextWorkingDay(now)) === isoDate(tomorrow);
  const notToday = (entry: PlanEntry) => {
    client
      .skipPlan(entry.issueId)
      .then((answer) => {
        noteUserAction(true);
        p.setPlan(answer.plan);
        undo.offer({
          text: d.hiddenUntil(answer.until === isoDate(tomorrow)),
          revert: () => {
            client
              .unskipPlan(entry.issueId)
              .then((plan) =>
                entry.kind === "picked"
                  ? client.pickPlan(entry.issueId)
                  : Promise.resolve(plan),
              )
              .then((plan) => {
                noteUserAction(true);
                p.setPlan(plan);
              })
              .catch(() => undefined);
          },
        });
      })
      .catch(() => undefined);
  };
  const addToPlan = (id: Id) => {
    client
      .pickPlan(id)
      .then((plan) => {
        noteUserAction(true);
        p.setPlan(plan);
        undo.offer({
          text: d.addedToToday,
          revert: () =>
            client
              .unpickPlan(id)
              .then((next) => {
                noteUserAction(true);
                p.setPlan(next);
              })
              .catch(() => undefined),
        });
      })
      .catch(() => undefined);
  };
  const take = (t: TicketItem) => {
    const me = shown.snapshot.me;
    if (!me) return;
    const change: TicketUpdate = {
      statusId: null,
      assigneeId: me.id,
      priorityId: null,
      authorId: null,
      note: "",
      hours: null,
      files: [],
    };
    trackSaving(t.id, client.updateTicket(t.id, change, true))
      .then(() => {
        setGrabs((gs) => gs.filter((g) => g.id !== t.id));
        setTakeError(null);
      })
      .catch((e: unknown) => setTakeError(d.takeFailed(String(e))));
  };
  const setReminder = (t: TicketItem, at: string) => {
    setMenuFor(null);
    client
      .setReminder(t.id, at, t.subject, t.project)
      .then((list2) => {
        noteUserAction(true);
        p.setReminders(list2);
      })
      .catch(() => undefined);
  };
  const clearReminder = (id: Id) => {
    setMenuFor(null);
    client
      .clearReminder(id)
      .then((list2) => {
        noteUserAction(true);
        p.setReminders(list2);
      })
      .catch(() => undefined);
  };
  const flip = (k: keyof Open) => {
    noteUserAction(false);
    setOpen((o) => ({ ...o, [k]: !o[k] }));
  };

  useListKeys({
    hidden: p.hidden,
    list,
    searchBox,
    search,
    setSearch,
    menuFor,
    setMenuFor,
    selectable,
    selIndex,
    selected,
    setSel,
    setKeyboard,
    interaction,
    items: shown.snapshot.items,
    arrivedCount,
    showArrived,
    notToday,
    addToPlan,
    pin,
    openTicket,
    leave,
    onCreate: p.onCreate,
    outboxOpen,
    undo,
  });

  useAwayEndsOnInput(p, arrivedCount, list);

  const rowsOf = useRows({
    list,
    shown,
    now: p.now,
    dict: d,
    indexOf,
    selIndex,
    keyboard,
    pins,
    isFresh,
    proposals,
    savingIds,
    habits,
    tomorrowWorks,
    menuFor,
    act: {
      openTicket,
      setMenuFor,
      notToday,
      take,
      setPlan: p.setPlan,
      setReminder,
      clearReminder,
      pin,
      setSel,
    },
  });

  const s = sections;
  const countMove = (rows: Row[]) =>
    rows.some((r) => r.ticket.bucket === "move");
  const moveEmptyText =
    s.move.length === 0 && !countMove([...s.plan, ...s.reminders, ...s.pinned])
      ? firstCycle
        ? d.loading
        : searching
          ? d.noMatch
          : d.nothingNeedsYou
      : null;
  const plan = shown.plan;
  const putOffSkips = (plan?.skipped ?? []).filter((sk) =>
    s.putOff.some((r) => r.ticket.id === sk.issueId),
  );
  const heldCount = held.waiting;
  // A section folded by its heading, always open while searching.
  const foldingSection = (k: keyof Open, head: string, rows: Row[]) => {
    const unfolded = open[k] || searching;
    return (
      <FoldingSection
        head={head}
        count={rows.length}
        unfolded={unfolded}
        onFlip={() => flip(k)}
      >
        {unfolded && rowsOf(rows)}
      </FoldingSection>
    );
  };

  return (
    <section
      className={[
        "list-screen",
        settle ? "settle" : "",
        keyboard ? "keyboard" : "",
      ].join(" ")}
      hidden={p.hidden}
      aria-hidden={p.hidden}
    >
      <ListHeader
        widget={p.widget}
        search={search}
        searchBox={searchBox}
        onSearch={(text) => {
          setSearch(text);
          setSel(0);
        }}
        onCreate={() => leave(p.onCreate)}
        onKeepOnDesktop={keepOnDesktop}
        onSettings={() => leave(p.onSettings)}
      />
      <div
        ref={list}
        className="list"
        onPointerEnter={() => interaction.enter()}
        onPointerLeave={() => interaction.leave()}
        onPointerDown={() => {
          interaction.press();
          setKeyboard(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Tab") {
            interaction.keyboard();
            setKeyboard(true);
          }
        }}
      >
        <Notice
          shown={shown.snapshot.time.length > 0}
          line={() => missingTimeLine(d, shown.snapshot.time, now)}
          action={d.fillIn}
          open={() => client.openMyTime()}
        />
        <Notice
          shown={proposals.length > 0}
          line={() => proposalsLine(d, proposals, now)}
          action={d.openProposals}
          open={() => client.openProposals()}
        />
        {briefShown && plan && (
          <MorningBrief
            snapshot={shown.snapshot}
            plan={plan}
            planKnown={!firstCycle}
            now={now}
            hintAllowed={hintAllowed}
          />
        )}
        {plan && !searching && plan.entries.length > 0 && (
          <PlanSection plan={plan} folded={folded} onFold={planFold.toggle}>
            {rowsOf(s.plan)}
          </PlanSection>
        )}
        <PlainSection head={d.reminders} count={s.reminders.length} move>
          {rowsOf(s.reminders)}
        </PlainSection>
        <PlainSection head={d.pinned} count={s.pinned.length}>
          {rowsOf(s.pinned)}
        </PlainSection>
        <UpdatedSection
          count={s.updated.length}
          shownCount={s.updatedShown.length}
          open={open.updated}
          searching={searching}
          onFlip={() => flip("updated")}
        >
          {rowsOf(s.updatedShown)}
        </UpdatedSection>
        <MoveSection
          count={s.move.length}
          putOffCount={s.putOff.length}
          moveOrder={moveOrder}
          onOrder={flipMoveOrder}
          emptyText={moveEmptyText}
          putOffFlag={putOffFlag(putOffSkips, now)}
          putOffOpen={open.putOff}
          onPutOff={() => flip("putOff")}
          rows={rowsOf(s.move)}
          putOffRows={open.putOff && rowsOf(s.putOff)}
        />
        {s.idle && s.grabs.length > 0 && (
          <GrabsSection count={s.grabs.length} takeError={takeError}>
            {rowsOf(s.grabs)}
          </GrabsSection>
        )}
        <PlainSection head={d.inProgress} count={s.progress.length}>
          {rowsOf(s.progress)}
        </PlainSection>
        <PlainSection head={d.waitingSection} count={s.waiting.length}>
          {rowsOf(s.waiting)}
        </PlainSection>
        {foldingSection("rest", d.everythingElse, s.rest)}
        {foldingSection("scheduled", d.scheduled, s.scheduled)}
        {s.serverSearch && (
          <HitsSection search={search} hits={hits} count={s.hits.length}>
            {rowsOf(s.hits)}
          </HitsSection>
        )}
      </div>
      <Footer
        snapshot={shown.snapshot}
        now={p.now}
        away={
          arrivedCount > 0 && !p.hidden
            ? {
                count: arrivedCount,
                tip: d.awayTip(arrived.moves.length, arrived.changes.length),
                onShow: () => showArrived(false),
              }
            : null
        }
        held={
          heldCount > 0
            ? {
                count: heldCount,
                onShow: () => {
                  noteUserAction(false);
                  held.showNewest();
                },
              }
            : null
        }
        outbox={outboxRows}
        update={update}
        onOutbox={() => setOutboxOpen(true)}
        {...(p.onFeedback ? { onFeedback: p.onFeedback } : {})}
        onSettings={() => leave(p.onSettings)}
      />
      {outboxOpen && (
        <OutboxSheet
          rows={outboxRows}
          onClose={() => setOutboxOpen(false)}
          onOpen={(id) => openTicket(id)}
        />
      )}
      {!p.hidden && <UndoToast undo={undo} />}
    </section>
  );
}
