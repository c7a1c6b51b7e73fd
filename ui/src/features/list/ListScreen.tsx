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
  startTransition,
  type Dispatch,
  type ReactElement,
  type ReactNode,
  type SetStateAction,
} from "react";
import {
  client,
  type Id,
  type Plan,
  type PlanEntry,
  type Proposal,
  type Reminder,
  type Snapshot,
  type TicketItem,
  type TicketUpdate,
} from "../../bridge";
import { IS_MAC, UndoToast } from "../../common/components";
import { Icon } from "../../common/icons";
import { noteHabit, snoozesSinceDone, useHabits } from "../../common/habits";
import { getItem, removeItem, setItem } from "../../common/localStore";
import { usePage } from "../../common/page";
import { reloadPins, togglePin, usePins } from "../../common/pins";
import { ReminderMenu } from "../../common/ReminderMenu";
import { sameData } from "../../common/sameData";
import { useOutbox, useUpdateStatus } from "../../common/shared";
import { useStore } from "../../common/store";
import { createUndo } from "../../common/undo";
import { isoDate, nextWorkingDay, shortMoment, type Dict } from "../../i18n";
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
import {
  NOT_TODAY_KEY,
  StableRowHandlers,
  TicketRow,
  type RowAction,
} from "./components/TicketRow";
import {
  arrivedWhileAway,
  missingTimeLine,
  proposalsLine,
  putOffFlag,
  sprintLine,
} from "./logic/lines";
import { rowView, type RowView } from "./logic/rowView";
import {
  buildSections,
  dueCount,
  qualifiesForServer,
  type Row,
} from "./logic/sections";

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

const mod = (e: KeyboardEvent) => (IS_MAC ? e.metaKey : e.ctrlKey);
const inInput = (el: Element | null) =>
  !!el &&
  (el.matches("input, textarea, select") ||
    (el as HTMLElement).isContentEditable);

/** Sets `next` unless it holds the same data: a focus that brings nothing new draws nothing. */
function keepSame<T>(set: Dispatch<SetStateAction<T>>, next: NoInfer<T>) {
  set((was) => (sameData(was, next) ? was : next));
}

/** What a row was drawn from: the values it shows, compared one by one, and its view. */
interface RowInputs {
  values: unknown[];
  view: RowView;
  /** The clock the view was made for. */
  now: number;
}

function sameValues(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
}

/** The height a row takes before it is drawn. */
const ROW_HEIGHT = 48;
// Rows drawn with new data beyond those on screen, above and below.
const ROWS_NEAR_SCREEN = 4;

/** How many rows fill the list's box; the popover's height before the box is laid out. */
function rowsThatFit(el: HTMLElement | null): number {
  const height = el?.clientHeight || 640;
  return Math.ceil(height / ROW_HEIGHT) + 1;
}

/** The places (in drawing order) of the first and last row on screen, widened by a margin;
 *  the rows that fill the box from the top when none is on screen. */
function rowsOnScreen(
  el: HTMLElement | null,
  places: Map<Id, number>,
): [number, number] {
  let first = Infinity;
  let last = -1;
  if (el) {
    const box = el.getBoundingClientRect();
    const rows = el.querySelectorAll<HTMLElement>("[data-key]");
    const bottom = (i: number) =>
      rows[i]?.getBoundingClientRect().bottom ?? Infinity;
    // Rows stand in document order from the top down: the first on screen is found by halves.
    let from = 0;
    for (let to = rows.length; from < to;) {
      const mid = (from + to) >> 1;
      if (bottom(mid) <= box.top) from = mid + 1;
      else to = mid;
    }
    for (let i = from; i < rows.length; i++) {
      const row = rows[i];
      if (!row) break;
      const r = row.getBoundingClientRect();
      if (r.top >= box.bottom) break;
      if (r.bottom <= box.top) continue;
      const at = places.get(Number(row.dataset.key));
      if (at === undefined) continue;
      first = Math.min(first, at);
      last = Math.max(last, at);
    }
  }
  if (last < 0) return [0, rowsThatFit(el) - 1];
  return [first - ROWS_NEAR_SCREEN, last + ROWS_NEAR_SCREEN];
}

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
  const [moveOrder, setMoveOrder] = useState<"newest" | "oldest">(
    getItem("moveOrder") === "newest" ? "newest" : "oldest",
  );
  const [hits, setHits] = useState<{
    term: string;
    items: TicketItem[];
    failed: boolean;
  } | null>(null);
  const [pinnedHits, setPinnedHits] = useState<TicketItem[]>([]);
  const [grabs, setGrabs] = useState<TicketItem[]>([]);
  const [takeError, setTakeError] = useState<string | null>(null);
  const [timeError, setTimeError] = useState<string | null>(null);
  const [proposalError, setProposalError] = useState<string | null>(null);
  const [proposals, setProposals] = useState<Proposal[]>([]);
  const [planFolded, setPlanFolded] = useState(getItem("planFolded"));
  const [hintAllowed] = useState(getItem("planHinted") === null);
  const [settle, setSettle] = useState(false);
  const [outboxOpen, setOutboxOpen] = useState(false);
  const [keyboard, setKeyboard] = useState(false);
  const undo = useMemo(createUndo, []);
  const list = useRef<HTMLDivElement>(null);
  const rowHandlers = useRef(new StableRowHandlers()).current;
  const lastRows = useRef(new Map<string, ReactElement>());
  const lastPlaces = useRef(new Map<Id, number>());
  const lastShown = useRef<Shown | null>(null);
  // What each drawn row was drawn from, and the clock and texts of the last drawing.
  const lastInputs = useRef(new Map<string, RowInputs>());
  const lastClock = useRef<{ now: number; dict: Dict } | null>(null);
  const [fillTick, setFillTick] = useState(0);
  const filledTick = useRef(0);
  const fillAll = fillTick !== filledTick.current;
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
  const today = isoDate(now);
  const folded = planFolded !== null && planFolded > today;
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

  // Server search, 400 ms after the last change of a qualifying text.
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

  // Proposals on mount and on focus; up for grabs while Your move is idle.
  const idle = sections.idle;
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
    removeItem("planFolded");
    setPlanFolded(null);
    setSel(0);
    if (list.current) list.current.scrollTop = 0;
  }, [p.morning]);
  const briefShown = !!shown.plan && !searching && p.morning;
  useEffect(() => {
    if (briefShown && shown.plan?.entries.length === 0)
      setItem("planHinted", "1");
  }, [briefShown, shown.plan]);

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
  const seenAtSync = useRef<{ at: string | null; count: number } | null>(null);
  useEffect(() => {
    if (arrivedCount === 0 || p.hidden) {
      seenAtSync.current = null;
      return;
    }
    if (seenAtSync.current === null) {
      if (document.hasFocus()) seenAtSync.current = { at: syncAt, count: 0 };
      return;
    }
    if (syncAt !== seenAtSync.current.at) {
      seenAtSync.current = { at: syncAt, count: seenAtSync.current.count + 1 };
      if (seenAtSync.current.count >= 2) p.clearAway();
    }
  }, [syncAt, arrivedCount, p]);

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
  const keepOnDesktop = () => {
    if (p.widget) {
      client.setWidget(false).catch(() => undefined);
      return;
    }
    client
      .setWidget(true)
      .then(() => {
        setSettle(true);
        setTimeout(() => setSettle(false), 900);
        undo.offer({
          text: d.keptOnDesktop,
          revert: () => void client.setWidget(false).catch(() => undefined),
        });
      })
      .catch(() => undefined);
  };
  const togglePlanFold = () => {
    noteUserAction(true);
    if (folded) {
      removeItem("planFolded");
      setPlanFolded(null);
    } else {
      const until = isoDate(nextWorkingDay(now));
      setItem("planFolded", until);
      setPlanFolded(until);
    }
  };
  const flip = (k: keyof Open) => {
    noteUserAction(false);
    setOpen((o) => ({ ...o, [k]: !o[k] }));
  };

  // Keyboard, window-wide while the list is on view.
  useEffect(() => {
    if (p.hidden) return;
    const onKey = (e: KeyboardEvent) => {
      const active = document.activeElement;
      const input = inInput(active);
      if (menuFor !== null) {
        if (e.key === "Escape" || (mod(e) && e.key.toLowerCase() === "l")) {
          e.preventDefault();
          const id = menuFor;
          setMenuFor(null);
          list.current
            ?.querySelector<HTMLElement>(`[data-key="${id}"] .row-button`)
            ?.focus();
        }
        return;
      }
      if (mod(e) && e.key.toLowerCase() === "j") {
        if (arrivedCount > 0) {
          e.preventDefault();
          showArrived(true);
        }
        return;
      }
      if (mod(e) && e.key === "Backspace" && !input) {
        if (selected?.section === "plan" && selected.entry) {
          e.preventDefault();
          notToday(selected.entry);
        }
        return;
      }
      if (mod(e) && e.key === "Enter" && !input) {
        const t = selected?.ticket;
        if (
          t &&
          selected.section !== "plan" &&
          !t.doneForMe &&
          shown.snapshot.items.some((x) => x.id === t.id)
        ) {
          e.preventDefault();
          addToPlan(t.id);
        }
        return;
      }
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const next = Math.max(
          0,
          Math.min(
            selectable.length - 1,
            selIndex + (e.key === "ArrowDown" ? 1 : -1),
          ),
        );
        setSel(next);
        setKeyboard(true);
        interaction.keyboard();
        if (list.current?.contains(active)) {
          const id = selectable[next]?.ticket.id;
          requestAnimationFrame(() =>
            list.current
              ?.querySelector<HTMLElement>(`[data-key="${id}"] .row-button`)
              ?.focus(),
          );
        }
        return;
      }
      if (e.key === "Enter" && !mod(e) && selected) {
        if (
          active instanceof HTMLButtonElement &&
          !active.classList.contains("row-button")
        )
          return;
        if (active instanceof HTMLInputElement && active !== searchBox.current)
          return;
        e.preventDefault();
        openTicket(selected.ticket.id);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        if (search !== "") setSearch("");
        else client.hide().catch(() => undefined);
        return;
      }
      if (!mod(e)) return;
      const k = e.key.toLowerCase();
      const t = selected?.ticket;
      if (k === "f") {
        e.preventDefault();
        searchBox.current?.focus();
      } else if (k === "n") {
        e.preventDefault();
        leave(p.onCreate);
      } else if (k === "o" && t) {
        e.preventDefault();
        client.openInQo(t.id).catch(() => undefined);
      } else if (k === "p" && t) {
        e.preventDefault();
        pin(t);
      } else if (k === "l" && t) {
        e.preventDefault();
        setMenuFor(t.id);
      } else if (k === "c" && e.shiftKey && t) {
        e.preventDefault();
        client.copyLink(t.id).catch(() => undefined);
      } else if (
        k === "c" &&
        !e.shiftKey &&
        t &&
        (window.getSelection()?.toString() ?? "") === ""
      ) {
        e.preventDefault();
        client.copyForChat(t.id).catch(() => undefined);
      } else if (k === "z" && !e.shiftKey && !input && !outboxOpen) {
        if (undo.take()) e.preventDefault();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // Ending the away notice on the user's own key or pointer.
  useEffect(() => {
    if (arrivedCount === 0) return;
    const onKey = (e: KeyboardEvent) => {
      if (["Shift", "Control", "Alt", "Meta", "Tab"].includes(e.key)) return;
      if (mod(e) && e.key.toLowerCase() === "j") return;
      if (
        document.activeElement === document.body &&
        (e.metaKey || e.ctrlKey || e.key === "Escape")
      )
        return;
      p.clearAway();
    };
    const onPointer = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (t === document.body || list.current?.contains(t)) p.clearAway();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer);
    };
  }, [arrivedCount, p]);

  // Rows. A render that would mount many new rows mounts those that fill the screen at once
  // and keeps a slot of the same height for the rest, which a later, interruptible pass fills
  // in: the top of a large new list is drawn in the first frame.
  // New data likewise draws first the rows on screen and those near them; the others keep
  // what they showed, or wait in a slot, until that pass.
  let newBudget = fillAll ? Infinity : rowsThatFit(list.current);
  let slotted = false;
  const drawnRows = lastRows.current;
  const rowsNow = new Map<string, ReactElement>();
  const placesNow = new Map<Id, number>();
  let place = 0;
  const drawnInputs = lastInputs.current;
  const inputsNow = new Map<string, RowInputs>();
  // New data, a moved clock or other texts change what many rows show.
  const clock = lastClock.current;
  const allChanged =
    shown !== lastShown.current ||
    clock === null ||
    clock.now !== p.now ||
    clock.dict !== d;
  const nearScreen =
    !fillAll && allChanged && drawnRows.size > 0
      ? rowsOnScreen(list.current, lastPlaces.current)
      : null;
  const fullRow = (key: string, at: number) => {
    if (drawnRows.has(key)) return true;
    if (nearScreen) return at >= nearScreen[0] && at <= nearScreen[1];
    if (newBudget <= 0) return false;
    newBudget--;
    return true;
  };
  const proposedIds = new Set(proposals.map((x) => x.issueId));
  const reminderOf = (id: Id) => shown.reminders.find((r) => r.issueId === id);
  const skippedIds = new Set((shown.plan?.skipped ?? []).map((s) => s.issueId));
  const renderRow = (row: Row) => {
    const t = row.ticket;
    const rowKey = `${row.section}:${t.id}`;
    const at = place++;
    if (!placesNow.has(t.id)) placesNow.set(t.id, at);
    const kept = drawnRows.get(rowKey);
    const keptInputs = drawnInputs.get(rowKey);
    if (nearScreen && kept && (at < nearScreen[0] || at > nearScreen[1])) {
      slotted = true;
      rowsNow.set(rowKey, kept);
      if (keptInputs) inputsNow.set(rowKey, keptInputs);
      return kept;
    }
    if (!fullRow(rowKey, at)) {
      slotted = true;
      return null;
    }
    const i = indexOf.get(row) ?? -1;
    const r = reminderOf(t.id);
    // Only a plan row's reminder text reads the snoozes; other rows skip the scan.
    const snoozed = row.entry?.kind === "reminder";
    const planRow = row.section === "plan" && row.entry !== undefined;
    const skipAt = row.section === "putOff" ? row.skip?.at : undefined;
    // What the row's buttons say of the clock; the rest of what it reads is in its view.
    const reminderAt =
      planRow && r ? shortMoment(d, new Date(r.at), now) : null;
    const skippedAt = skipAt ? shortMoment(d, new Date(skipAt), now) : null;
    const values = [
      t,
      row.section,
      row.entry,
      row.reminder,
      row.skip,
      row.waitingDays,
      r,
      i,
      i === selIndex,
      keyboard,
      pins.includes(t.id),
      isFresh(row),
      proposedIds.has(t.id),
      savingIds.has(t.id),
      snoozed ? habits : null,
      skippedIds.has(t.id),
      tomorrowWorks,
      reminderAt,
      skippedAt,
      d,
      menuFor === t.id,
    ];
    // A row that shows what it showed keeps its drawing; an open menu is drawn each time. A
    // moved clock makes the view again, and a row whose view reads the same is kept.
    const sameInputs =
      kept !== undefined &&
      keptInputs !== undefined &&
      menuFor !== t.id &&
      sameValues(keptInputs.values, values);
    const made =
      sameInputs && keptInputs.now === p.now
        ? keptInputs.view
        : rowView(row, {
            dict: d,
            now,
            snoozes: snoozed ? snoozesSinceDone(habits, t.id) : [],
          });
    const same = sameInputs && sameData(made, keptInputs.view);
    const view = same ? keptInputs.view : made;
    inputsNow.set(rowKey, { values, view, now: p.now });
    const actions: RowAction[] = [];
    let lineAction: (() => void) | undefined;
    if (view.action === "moveReminder") lineAction = () => setMenuFor(t.id);
    if (view.action === "handOver") lineAction = () => openTicket(t.id, true);
    if (view.action === "openTicket") lineAction = () => openTicket(t.id);
    if (planRow && row.entry) {
      const entry = row.entry;
      if (entry.carried > 0)
        actions.push({
          label: d.handOver,
          tip: d.handOverLabel,
          onClick: () => openTicket(t.id, true),
        });
      actions.push({
        label: "",
        icon: "bell",
        tip: `${reminderAt !== null ? d.reminderOn(reminderAt) : d.remindMe}\tL`,
        onClick: () => setMenuFor(t.id),
      });
      if (!skippedIds.has(t.id)) {
        actions.push({
          label: d.notToday,
          tip: `${d.notToday}\t${NOT_TODAY_KEY}\n${d.notTodayLabel(tomorrowWorks)}`,
          onClick: () => notToday(entry),
        });
      }
    }
    if (row.section === "putOff") {
      actions.push({
        label: d.bringBack,
        tip: skippedAt !== null ? d.putOffAt(skippedAt) : d.bringBack,
        onClick: () =>
          client
            .unskipPlan(t.id)
            .then((plan) => {
              noteUserAction(true);
              p.setPlan(plan);
            })
            .catch(() => undefined),
      });
    }
    if (row.section === "grabs")
      actions.push({ label: d.take, tip: d.takeTitle, onClick: () => take(t) });
    const current = {
      actions,
      ...(lineAction ? { lineAction } : {}),
      onOpen: () => {
        noteHabit("opened", t.id);
        openTicket(t.id);
      },
      onPin: () => pin(t),
      onSelect: () => i >= 0 && setSel(i),
    };
    if (same) {
      rowHandlers.refresh(rowKey, current);
      rowsNow.set(rowKey, kept);
      return kept;
    }
    const handlers = rowHandlers.bind(rowKey, current);
    const drawn = (
      <TicketRow
        key={t.id}
        row={row}
        view={view}
        selected={i === selIndex && i >= 0}
        keyboard={keyboard}
        pinned={pins.includes(t.id)}
        fresh={isFresh(row)}
        proposed={proposedIds.has(t.id)}
        saving={savingIds.has(t.id)}
        {...handlers}
        menu={
          menuFor === t.id ? (
            <ReminderMenu
              ticketId={t.id}
              now={p.now}
              onPick={(at) => setReminder(t, at)}
              {...(r ? { onRemove: () => clearReminder(t.id) } : {})}
              onClose={() => setMenuFor(null)}
            />
          ) : null
        }
      />
    );
    rowsNow.set(rowKey, drawn);
    return drawn;
  };

  // A section's rows, with each run of rows not drawn yet held by one slot of their height.
  const rowsOf = (rows: Row[]) => {
    const out: ReactNode[] = [];
    let run: Row[] = [];
    const flush = () => {
      const first = run[0];
      if (first)
        out.push(
          <div
            key={`slot:${first.ticket.id}`}
            className="row-slot"
            style={{ height: run.length * ROW_HEIGHT }}
            aria-hidden="true"
          />,
        );
      run = [];
    };
    for (const row of rows) {
      const el = renderRow(row);
      if (el === null) run.push(row);
      else {
        flush();
        out.push(el);
      }
    }
    flush();
    return out;
  };

  // A section of rows under its heading and count, absent without rows.
  const plainSection = (head: string, rows: Row[], move = false) =>
    rows.length > 0 && (
      <div className="section">
        <h2 className={move ? "section-head move" : "section-head"}>
          {head} <span className="count">{rows.length}</span>
        </h2>
        {rowsOf(rows)}
      </div>
    );
  // A section folded by its heading, always open while searching.
  const foldingSection = (k: keyof Open, head: string, rows: Row[]) => {
    const unfolded = open[k] || searching;
    return (
      rows.length > 0 && (
        <div className="section">
          <button
            type="button"
            className="section-head"
            onClick={() => flip(k)}
            aria-expanded={unfolded}
          >
            {head} <span className="count">{rows.length}</span>
            <span className="chevron">
              <Icon
                name={unfolded ? "chevronDown" : "chevronRight"}
                size={12}
              />
            </span>
          </button>
          {unfolded && rowsOf(rows)}
        </div>
      )
    );
  };

  const s = sections;
  const countMove = (rows: Row[]) =>
    rows.some((r) => r.ticket.bucket === "move");
  // Until the first cycle after connecting has ended, an empty list says nothing yet.
  const moveEmptyText =
    s.move.length === 0 && !countMove([...s.plan, ...s.reminders, ...s.pinned])
      ? shown.snapshot.state.kind === "syncing"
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

  const screen = (
    <section
      className={[
        "list-screen",
        settle ? "settle" : "",
        keyboard ? "keyboard" : "",
      ].join(" ")}
      hidden={p.hidden}
      aria-hidden={p.hidden}
    >
      <header className="head" {...(p.widget ? { "data-drag": "deep" } : {})}>
        <h1>Korvatix</h1>
        <div className="tools">
          <button
            type="button"
            className="ghost"
            aria-label={d.newTicket}
            data-tip={d.newTicket}
            onClick={() => leave(p.onCreate)}
          >
            <Icon name="plus" />
          </button>
          <button
            type="button"
            className="ghost"
            aria-label={d.refresh}
            data-tip={d.refresh}
            onClick={() => client.refresh().catch(() => undefined)}
          >
            <Icon name="refresh" />
          </button>
          <button
            type="button"
            className="ghost"
            aria-pressed={p.widget}
            aria-label={d.keepOnDesktop}
            data-tip={d.keepOnDesktop}
            onClick={keepOnDesktop}
          >
            <Icon name="desktop" />
          </button>
          <button
            type="button"
            className="ghost"
            aria-label={d.settings}
            data-tip={d.settings}
            onClick={() => leave(p.onSettings)}
          >
            <Icon name="settings" />
          </button>
        </div>
        <input
          ref={searchBox}
          className="search"
          type="search"
          placeholder={d.filterTickets}
          aria-label={d.filterTickets}
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
            setSel(0);
          }}
        />
      </header>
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
        {shown.snapshot.time.length > 0 && (
          <div className="notice">
            <span>
              {timeError ?? missingTimeLine(d, shown.snapshot.time, now)}
            </span>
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
        )}
        {proposals.length > 0 && (
          <div className="notice">
            <span>{proposalError ?? proposalsLine(d, proposals, now)}</span>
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
        )}
        {briefShown && plan && (
          <div className="brief">
            <div className="date-line">
              {d.dateLine(now.getDay(), now.getDate(), now.getMonth())}
            </div>
            {shown.snapshot.sprint &&
              (() => {
                const line = sprintLine(
                  d,
                  shown.snapshot.sprint,
                  shown.snapshot.items,
                  now,
                );
                return (
                  <div className="sprint" data-tip={line.tip}>
                    {line.text}
                  </div>
                );
              })()}
            {plan.entries.length === 0 && (
              <>
                <div>{d.planEmpty}</div>
                {hintAllowed && <div className="hint">{d.planHint}</div>}
              </>
            )}
          </div>
        )}
        {plan && !searching && plan.entries.length > 0 && (
          <div className="section plan">
            <button
              type="button"
              className="section-head move"
              data-tip={d.planTip}
              onClick={togglePlanFold}
              aria-expanded={!folded}
            >
              {d.planToday}{" "}
              <span className="count">{plan.entries.length + plan.rest}</span>
              <span className="chevron">
                <Icon
                  name={folded ? "chevronRight" : "chevronDown"}
                  size={12}
                />
              </span>
            </button>
            {rowsOf(s.plan)}
            {!folded && plan.rest > 0 && (
              <div className="more">{d.moreInQueue(plan.rest)}</div>
            )}
          </div>
        )}
        {plainSection(d.reminders, s.reminders, true)}
        {plainSection(d.pinned, s.pinned)}
        {s.updated.length > 0 && (
          <div className="section">
            <h2 className="section-head">
              {d.updatedSection}{" "}
              <span className="count">{s.updated.length}</span>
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
            {rowsOf(s.updatedShown)}
            {s.updated.length > 2 && !searching && (
              <button
                type="button"
                className="fold"
                onClick={() => flip("updated")}
              >
                {open.updated
                  ? d.showLess
                  : d.moreChanges(s.updated.length - s.updatedShown.length)}
              </button>
            )}
          </div>
        )}
        <div className="section">
          <h2
            className={
              s.move.length === 0 && s.putOff.length > 0
                ? "section-head"
                : "section-head move"
            }
          >
            {d.yourMove}
            {(s.move.length > 0 || s.putOff.length === 0) && (
              <span className="count">{s.move.length}</span>
            )}
            {s.move.length > 1 && (
              <button
                type="button"
                className="link"
                onClick={() => {
                  noteUserAction(true);
                  const next = moveOrder === "newest" ? "oldest" : "newest";
                  setItem("moveOrder", next);
                  setMoveOrder(next);
                }}
              >
                {moveOrder === "newest" ? d.newestFirst : d.oldestFirst}
              </button>
            )}
          </h2>
          {moveEmptyText && <div className="empty">{moveEmptyText}</div>}
          {rowsOf(s.move)}
          {s.putOff.length > 0 && (
            <button
              type="button"
              className="fold"
              onClick={() => flip("putOff")}
              aria-expanded={open.putOff}
            >
              {d.putOff(s.putOff.length, putOffFlag(putOffSkips, now))}
            </button>
          )}
          {open.putOff && rowsOf(s.putOff)}
        </div>
        {s.idle && s.grabs.length > 0 && (
          <div className="section">
            <h2 className="section-head">
              {d.upForGrabs} <span className="count">{s.grabs.length}</span>
            </h2>
            {takeError && <div className="error">{takeError}</div>}
            {rowsOf(s.grabs)}
          </div>
        )}
        {plainSection(d.inProgress, s.progress)}
        {plainSection(d.waitingSection, s.waiting)}
        {foldingSection("rest", d.everythingElse, s.rest)}
        {foldingSection("scheduled", d.scheduled, s.scheduled)}
        {s.serverSearch && (
          <div className="section">
            <h2 className="section-head">
              {d.inEasyRedmine}
              {hits && hits.term === search.trim() && !hits.failed && (
                <span className="count">{hits.items.length}</span>
              )}
            </h2>
            {!hits || hits.term !== search.trim() ? (
              <div className="empty">{d.searchingEasyRedmine}</div>
            ) : hits.failed ? (
              <div className="empty">{d.searchFailed}</div>
            ) : s.hits.length === 0 ? (
              <div className="empty">{d.noOtherTickets}</div>
            ) : (
              rowsOf(s.hits)
            )}
          </div>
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

  useLayoutEffect(() => {
    lastRows.current = rowsNow;
    lastPlaces.current = placesNow;
    lastShown.current = shown;
    lastInputs.current = inputsNow;
    lastClock.current = { now: p.now, dict: d };
    rowHandlers.keepOnly(rowsNow);
    filledTick.current = fillTick;
  });
  useEffect(() => {
    // Off screen, the rows drawn are laid out now rather than when the window shows.
    if (document.hidden) list.current?.getBoundingClientRect();
    if (!slotted) return;
    // After the first frame is drawn, fill the slots in an interruptible pass: off screen,
    // where no frame is drawn, the rows far from the screen wait for the show.
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() =>
        startTransition(() => setFillTick((n) => n + 1)),
      );
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  });
  return screen;
}
