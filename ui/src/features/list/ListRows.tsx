// SPDX-License-Identifier: MIT
// Drawing the list's rows: a row that shows what it showed keeps its drawing, and a large new
// list draws first the rows on screen.
import {
  startTransition,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from "react";
import type { HabitEntry, Id, Plan, Proposal, Reminder } from "../../bridge";
import { noteHabit, snoozesSinceDone } from "../../common/habits";
import { sameData } from "../../common/sameData";
import { shortMoment, type Dict } from "../../i18n";
import { StableRowHandlers, TicketRow } from "./components/TicketRow";
import { rowView, type RowView } from "./logic/rowView";
import type { Row } from "./logic/sections";
import { rowActions, rowMenu, type RowDoers } from "./rowActions";

/** What a row was drawn from: the values it shows, compared one by one, and its view. */
interface RowInputs {
  values: unknown[];
  view: RowView;
  /** The clock the view was made for. */
  now: number;
  /** Drawn while the window was hidden, and not yet drawn again by a fill pass on screen. */
  drawnHidden: boolean;
}

function sameValues(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
}

/** The height a row takes before it is drawn. */
const ROW_HEIGHT = 48;
// Rows drawn with new data beyond those on screen, above and below.
const ROWS_NEAR_SCREEN = 4;
// Frames drawn on screen before the rows not drawn yet are filled in.
const FRAMES_BEFORE_FILL = 2;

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

/** What the rows show and read beside their own row. */
export interface RowsInput {
  list: RefObject<HTMLDivElement | null>;
  /** The data shown; a new one changes what many rows show. */
  shown: { plan: Plan | null; reminders: Reminder[] };
  now: number;
  dict: Dict;
  /** Each selectable row's place among them. */
  indexOf: Map<Row, number>;
  selIndex: number;
  keyboard: boolean;
  pins: Id[];
  isFresh: (row: Row) => boolean;
  proposals: Proposal[];
  savingIds: ReadonlySet<Id>;
  habits: HabitEntry[];
  tomorrowWorks: boolean;
  menuFor: Id | null;
  act: RowDoers & {
    pin: (t: Row["ticket"]) => void;
    setSel: (i: number) => void;
  };
}

/** Draws rows for this render; the list calls it once per render, after its other hooks.
 *  The answer draws a section's rows, with each run of rows not drawn yet held by one slot of
 *  their height. */
export function useRows(p: RowsInput): (rows: Row[]) => ReactNode[] {
  const d = p.dict;
  const list = p.list;
  const rowHandlers = useRef(new StableRowHandlers()).current;
  const lastRows = useRef(new Map<string, ReactElement>());
  const lastPlaces = useRef(new Map<Id, number>());
  const lastShown = useRef<RowsInput["shown"] | null>(null);
  // What each drawn row was drawn from, and the clock and texts of the last drawing.
  const lastInputs = useRef(new Map<string, RowInputs>());
  const lastClock = useRef<{ now: number; dict: Dict } | null>(null);
  const [fillTick, setFillTick] = useState(0);
  const filledTick = useRef(0);
  const fillAll = fillTick !== filledTick.current;
  // Drawn while the window is hidden: one answer for the whole render.
  const hidden = document.hidden;
  const now = new Date(p.now);
  const shown = p.shown;

  // A render that would mount many new rows mounts those that fill the screen at once and
  // keeps a slot of the same height for the rest, which a later, interruptible pass fills in:
  // the top of a large new list is drawn in the first frame.
  // New data likewise draws first the rows on screen and those near them; the others keep
  // what they showed, or wait in a slot, until that pass.
  let newBudget = fillAll ? Infinity : rowsThatFit(list.current);
  let slotted = false;
  // The last render's rows and inputs are read through their refs, never held in a variable
  // of this render: the handlers a row keeps close over this render's variables, and a render
  // holding the one before it would hold every list drawn since the window was last shown.
  const rowsNow = new Map<string, ReactElement>();
  const placesNow = new Map<Id, number>();
  let place = 0;
  const inputsNow = new Map<string, RowInputs>();
  // New data, a moved clock or other texts change what many rows show.
  const clock = lastClock.current;
  const allChanged =
    shown !== lastShown.current ||
    clock === null ||
    clock.now !== p.now ||
    clock.dict !== d;
  const nearScreen =
    !fillAll && allChanged && lastRows.current.size > 0
      ? rowsOnScreen(list.current, lastPlaces.current)
      : null;
  const fullRow = (key: string, at: number) => {
    if (lastRows.current.has(key)) return true;
    if (nearScreen) return at >= nearScreen[0] && at <= nearScreen[1];
    if (newBudget <= 0) return false;
    newBudget--;
    return true;
  };
  const proposedIds = new Set(p.proposals.map((x) => x.issueId));
  const reminderOf = (id: Id) => shown.reminders.find((r) => r.issueId === id);
  const skippedIds = new Set((shown.plan?.skipped ?? []).map((s) => s.issueId));
  const { indexOf, selIndex, keyboard, pins, isFresh, savingIds, habits } = p;
  const { tomorrowWorks, menuFor, act } = p;
  const renderRow = (row: Row) => {
    const t = row.ticket;
    const rowKey = `${row.section}:${t.id}`;
    const at = place++;
    if (!placesNow.has(t.id)) placesNow.set(t.id, at);
    const kept = lastRows.current.get(rowKey);
    const keptInputs = lastInputs.current.get(rowKey);
    // The row's place among the selectable ones, its reminder, and what its buttons say of the
    // clock; the rest of what it reads is in its view.
    const facts = () => {
      const r = reminderOf(t.id);
      const planRow = row.section === "plan" && row.entry !== undefined;
      const skipAt = row.section === "putOff" ? row.skip?.at : undefined;
      return {
        i: indexOf.get(row) ?? -1,
        r,
        reminderAt: planRow && r ? shortMoment(d, new Date(r.at), now) : null,
        skippedAt: skipAt ? shortMoment(d, new Date(skipAt), now) : null,
      };
    };
    // What the row's buttons and line do, made in this render: a kept row given them acts on
    // the newest list and holds nothing of the render it was drawn in. A row kept far from the
    // screen gets them made only when first used.
    const handlersOf = (
      view: RowView,
      { i, reminderAt, skippedAt }: ReturnType<typeof facts>,
    ) => ({
      ...rowActions(
        row,
        view,
        { reminderAt, skippedAt, skipped: skippedIds.has(t.id), tomorrowWorks },
        d,
        act,
      ),
      onOpen: () => {
        noteHabit("opened", t.id);
        act.openTicket(t.id);
      },
      onPin: () => act.pin(t),
      onSelect: () => i >= 0 && act.setSel(i),
    });
    if (nearScreen && kept && (at < nearScreen[0] || at > nearScreen[1])) {
      slotted = true;
      rowsNow.set(rowKey, kept);
      if (keptInputs) {
        inputsNow.set(rowKey, keptInputs);
        const view = keptInputs.view;
        rowHandlers.refresh(rowKey, () => handlersOf(view, facts()));
      }
      return kept;
    }
    if (!fullRow(rowKey, at)) {
      slotted = true;
      return null;
    }
    const known = facts();
    const { i, r, reminderAt, skippedAt } = known;
    // Only a plan row's reminder text reads the snoozes; other rows skip the scan.
    const snoozed = row.entry?.kind === "reminder";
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
    // A row drawn while hidden draws its content on screen or not until a fill pass on screen
    // draws it again: the engine tells which rows are near the screen only once it draws
    // frames, and would draw such a row empty in the show's first frame.
    const drawnHidden =
      hidden || (!fillAll && keptInputs?.drawnHidden === true);
    const same =
      sameInputs &&
      sameData(made, keptInputs.view) &&
      drawnHidden === keptInputs.drawnHidden;
    const view = same ? keptInputs.view : made;
    inputsNow.set(rowKey, { values, view, now: p.now, drawnHidden });
    const current = handlersOf(view, known);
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
        drawnHidden={drawnHidden}
        {...handlers}
        menu={menuFor === t.id ? rowMenu(t, r !== undefined, p.now, act) : null}
      />
    );
    rowsNow.set(rowKey, drawn);
    return drawn;
  };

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
    // After two frames drawn on screen, fill the slots in an interruptible pass: the first
    // frame of a show, and the work right after it, are not held back by rows no one sees.
    // Off screen, where no frame is drawn (or one for a window mapped but not yet shown), the
    // rows far from the screen wait for the show.
    let timer = 0;
    let frame = 0;
    let shownFrames = 0;
    const onFrame = () => {
      if (!document.hidden) shownFrames++;
      if (shownFrames < FRAMES_BEFORE_FILL) {
        frame = requestAnimationFrame(onFrame);
        return;
      }
      timer = window.setTimeout(() =>
        startTransition(() => setFillTick((n) => n + 1)),
      );
    };
    frame = requestAnimationFrame(onFrame);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  });

  return (rows: Row[]) => {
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
}
