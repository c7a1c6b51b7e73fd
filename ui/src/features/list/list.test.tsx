// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import type { ComponentProps } from "react";
import {
  afterEach,
  beforeEach,
  describe,
  expect,
  it,
  onTestFinished,
  vi,
} from "vitest";
import type { Snapshot, TicketItem } from "../../bridge";
import { fakeTicket } from "../../common/fakeTicket";
import { fakeBackEnd, type Answer } from "../../common/fakeBackEnd";
import { page } from "../../common/page";
import { dictionary } from "../../i18n";
import { habits } from "../../common/habits";
import { pins } from "../../common/pins";
import { resetActions } from "../../motion";
import { ListScreen, type ListProps } from "./ListScreen";

// Counts the rows drawn, to tell a row kept from one drawn again.
const drawn = vi.hoisted(() => ({ rows: 0 }));
vi.mock("./components/TicketRow", async (original) => {
  const m = await original<typeof import("./components/TicketRow")>();
  return {
    ...m,
    TicketRow: (p: ComponentProps<typeof m.TicketRow>) => {
      drawn.rows++;
      return <m.TicketRow {...p} />;
    },
  };
});

const t = (id: number, bucket: TicketItem["bucket"], subject?: string) =>
  fakeTicket({
    id,
    bucket,
    ...(subject ? { subject } : {}),
    updatedOn: new Date().toISOString(),
  });

const en = dictionary("en", "Easy8");

const backEnd = (answers: Record<string, Answer>) => fakeBackEnd(answers).calls;

function props(snapshot: Snapshot): ListProps {
  return {
    snapshot,
    now: Date.now(),
    hidden: false,
    shown: true,
    reminders: [],
    plan: null,
    morning: false,
    away: null,
    widget: false,
    onOpen: () => undefined,
    onSettings: () => undefined,
    onCreate: () => undefined,
    setPlan: () => undefined,
    setReminders: () => undefined,
    clearAway: () => undefined,
    setMorning: () => undefined,
  };
}

const snap = (items: TicketItem[]): Snapshot => ({
  state: { kind: "ok", at: new Date().toISOString() },
  me: { id: 1, login: "ann", name: "Ann" },
  items,
  time: [],
  sprint: null,
  waiting: [],
});

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  localStorage.clear();
  pins.set([]);
  resetActions();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("list search", () => {
  it("asks the server 400 ms after the last key, for numbers and three letters", async () => {
    const calls = backEnd({
      find_tickets: () => [t(77, "rest", "From the server")],
    });
    render(<ListScreen {...props(snap([t(1, "move")]))} />);
    const box = screen.getByPlaceholderText("Search tickets");
    const finds = () =>
      calls.filter((c) => c[0] === "find_tickets").map((c) => c[1].query);
    fireEvent.change(box, { target: { value: "ab" } });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(finds()).toEqual([]);
    fireEvent.change(box, { target: { value: "abc" } });
    await act(() => vi.advanceTimersByTimeAsync(399));
    fireEvent.change(box, { target: { value: "abcd" } });
    await act(() => vi.advanceTimersByTimeAsync(399));
    expect(finds()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(finds()).toEqual(["abcd"]);
    fireEvent.change(box, { target: { value: "#12" } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(finds()).toEqual(["abcd", "#12"]);
    expect(screen.getByText("From the server")).toBeTruthy();
  });

  it("keeps a ticket pinned from the server's hits listed under Pinned", async () => {
    const calls = backEnd({
      find_tickets: () => [t(77, "rest", "From the server")],
    });
    render(<ListScreen {...props(snap([t(1, "move")]))} />);
    const box = screen.getByPlaceholderText("Search tickets");
    fireEvent.change(box, { target: { value: "server" } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    fireEvent.click(screen.getByRole("button", { name: "Pin" }));
    fireEvent.change(box, { target: { value: "" } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Pinned")).toBeTruthy();
    expect(screen.getByText("From the server")).toBeTruthy();
    expect(calls.filter((c) => c[0] === "set_pinned").at(-1)?.[1]).toEqual({
      ids: [77],
    });
    expect(localStorage.getItem("pinned")).toBe("[77]");
  });

  it("clears the search on Escape and hides the window on the next", async () => {
    const calls = backEnd({});
    render(<ListScreen {...props(snap([t(1, "move")]))} />);
    const box = screen.getByPlaceholderText(
      "Search tickets",
    ) as HTMLInputElement;
    fireEvent.change(box, { target: { value: "zz" } });
    expect(screen.getByText("No matching tickets")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(box.value).toBe("");
    expect(calls.some((c) => c[0] === "hide_window")).toBe(false);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(calls.some((c) => c[0] === "hide_window")).toBe(true);
  });
});

describe("drawing a large list", () => {
  // Rows "Row 1" to "Row n", some with other subjects.
  const numbered = (n: number, changed: Record<number, string> = {}) =>
    Array.from({ length: n }, (_, i) =>
      t(i + 1, "move", changed[i + 1] ?? `Row ${i + 1}`),
    );
  it("draws the rows that fill the screen at once and the rest in the next pass, keeping drawn rows", async () => {
    backEnd({});
    const many = (from: number, n: number) =>
      Array.from({ length: n }, (_, i) => t(from + i, "move"));
    const keys = () =>
      [...document.querySelectorAll<HTMLElement>("[data-key]")].map((e) =>
        Number(e.dataset.key),
      );
    const { rerender } = render(<ListScreen {...props(snap(many(1, 3)))} />);
    rerender(<ListScreen {...props(snap(many(1, 100)))} />);
    // The three rows already drawn stay; new rows are drawn as far as 640 px of rows of 48 px
    // and one more reach (the popover's height while the box has none).
    expect(keys().slice(0, 3)).toEqual([1, 2, 3]);
    expect(keys().length).toBe(15);
    const slot = document.querySelector<HTMLElement>(".row-slot");
    expect(slot?.style.height).toBe(`${85 * 48}px`);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(keys()).toEqual(many(1, 100).map((x) => x.id));
    expect(document.querySelector(".row-slot")).toBeNull();
  });

  it("acts on the newest list from a row that was not drawn again", () => {
    backEnd({});
    const selected = () =>
      document.querySelector<HTMLElement>(".row.selected")?.dataset.key;
    const rows = [t(1, "move", "One"), t(2, "move", "Two")];
    const { rerender } = render(<ListScreen {...props(snap(rows))} />);
    // Row 2 keeps its ticket but moves down one place; its handler must know.
    rerender(
      <ListScreen
        {...props(
          snap([t(3, "move", "Three"), ...rows.map((x) => ({ ...x }))]),
        )}
      />,
    );
    const row = document.querySelector<HTMLElement>('[data-key="2"]');
    if (!row) throw new Error("no row 2");
    fireEvent.pointerEnter(row);
    expect(selected()).toBe("2");
  });

  it("gives a row kept far from the screen the handlers of the newest list, not those of the list it was drawn in", async () => {
    // A kept row that called what it was drawn with would hold that list, and every list drawn
    // off screen since, where no pass redraws the far rows.
    backEnd({});
    const first = vi.fn();
    const { rerender } = render(
      <ListScreen {...props(snap(numbered(100)))} onOpen={first} />,
    );
    await act(() => vi.advanceTimersByTimeAsync(100));
    const newest = vi.fn();
    rerender(
      <ListScreen
        {...props(snap(numbered(100, { 2: "Second, changed" })))}
        onOpen={newest}
      />,
    );
    const far = document.querySelector<HTMLElement>(
      '[data-key="90"] .row-button',
    );
    expect(screen.getByText("Row 90")).toBeTruthy();
    if (!far) throw new Error("no row 90");
    fireEvent.click(far);
    expect(first).not.toHaveBeenCalled();
    expect(newest).toHaveBeenCalledWith(90, false);
  });

  it("draws new data on the rows near the screen at once and on the others in the next pass", async () => {
    backEnd({});
    const { rerender } = render(<ListScreen {...props(snap(numbered(100)))} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("Row 90")).toBeTruthy();
    rerender(
      <ListScreen
        {...props(
          snap(numbered(100, { 2: "Second, changed", 90: "Far, changed" })),
        )}
      />,
    );
    expect(screen.getByText("Second, changed")).toBeTruthy();
    expect(screen.getByText("Row 90")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("Far, changed")).toBeTruthy();
    expect(screen.queryByText("Row 90")).toBeNull();
  });

  it("keeps the far rows off screen and through a show's first frame, and fills them after the next", async () => {
    // A window mapped before the page is seen visible draws frames; a show's first frame and
    // the work after it are not to wait for rows no one sees.
    backEnd({});
    const { rerender } = render(<ListScreen {...props(snap(numbered(100)))} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    onTestFinished(() => hidden.mockRestore());
    rerender(
      <ListScreen {...props(snap(numbered(100, { 90: "Far, changed" })))} />,
    );
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("Row 90")).toBeTruthy();
    hidden.mockReturnValue(false);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(screen.getByText("Row 90")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("Far, changed")).toBeTruthy();
  });

  it("draws the content of the rows drawn while hidden through a show's first frames, and lets them skip it once filled in on screen", async () => {
    // The engine tells which rows are near the screen only once it draws frames: a row drawn
    // while hidden that could skip its content would be drawn empty in the show's first frame.
    backEnd({});
    const { rerender } = render(<ListScreen {...props(snap(numbered(100)))} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    const drawnHidden = () =>
      [...document.querySelectorAll<HTMLElement>(".row.drawn-hidden")].map(
        (e) => Number(e.dataset.key),
      );
    expect(drawnHidden()).toEqual([]);
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    onTestFinished(() => hidden.mockRestore());
    const changed = numbered(100, { 2: "Second, changed" });
    rerender(<ListScreen {...props(snap(changed))} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(drawnHidden()).toContain(2);
    expect(drawnHidden()).not.toContain(90);
    hidden.mockReturnValue(false);
    // The show's own render, with its moved clock, keeps them so.
    rerender(<ListScreen {...props(snap(changed))} now={Date.now() + 1} />);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(drawnHidden()).toContain(2);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(drawnHidden()).toEqual([]);
    expect(screen.getByText("Second, changed")).toBeTruthy();
  });

  it("draws a moved clock on the rows near the screen at once and on the others in the next pass", async () => {
    backEnd({});
    const start = props(snap(numbered(100)));
    const { rerender } = render(<ListScreen {...start} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    const age = (id: number) =>
      document.querySelector(`[data-key="${id}"] .age`)?.textContent;
    const before = age(90);
    rerender(<ListScreen {...start} now={start.now + 3 * 3600_000} />);
    expect(age(2)).not.toBe(before);
    expect(age(90)).toBe(before);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(age(90)).toBe(age(2));
  });

  it("keeps the rows a moved clock leaves reading the same, and draws those it changes", async () => {
    backEnd({});
    const start = props(snap(numbered(3)));
    const { rerender } = render(<ListScreen {...start} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    const age = () =>
      document.querySelector('[data-key="1"] .age')?.textContent;
    const before = age();
    drawn.rows = 0;
    rerender(<ListScreen {...start} now={start.now + 5000} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(drawn.rows).toBe(0);
    rerender(<ListScreen {...start} now={start.now + 3 * 3600_000} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(drawn.rows).toBe(3);
    expect(age()).not.toBe(before);
  });

  it("lists a reminder under Reminders once the clock reaches it", () => {
    backEnd({});
    const start = props(snap(numbered(3)));
    const at = start.now + 60_000;
    const reminder = {
      issueId: 2,
      at: new Date(at).toISOString(),
      setAt: new Date(start.now).toISOString(),
      setIn: "list",
      subject: "Row 2",
      project: "Project",
    };
    const heads = () =>
      [...document.querySelectorAll(".section-head")].map((h) =>
        h.textContent?.trim(),
      );
    const { rerender } = render(
      <ListScreen {...start} reminders={[reminder]} />,
    );
    rerender(<ListScreen {...start} reminders={[reminder]} now={at - 1} />);
    expect(heads().some((h) => h?.startsWith("Reminders"))).toBe(false);
    rerender(<ListScreen {...start} reminders={[reminder]} now={at} />);
    expect(heads().some((h) => h?.startsWith("Reminders"))).toBe(true);
  });

  it("keeps the habit records it holds when a focus brings the same again", async () => {
    const entry = { kind: "opened", issueId: 1, at: "2026-12-16T09:00:00Z" };
    backEnd({ get_habits: () => [{ ...entry }] });
    render(<ListScreen {...props(snap(numbered(3)))} />);
    const focus = () =>
      act(async () => {
        window.dispatchEvent(new Event("focus"));
        await vi.advanceTimersByTimeAsync(0);
      });
    await focus();
    const held = habits.get();
    expect(held).toEqual([entry]);
    await focus();
    expect(habits.get()).toBe(held);
  });

  it("finds the rows on screen in a list scrolled down", async () => {
    backEnd({});
    const { rerender } = render(<ListScreen {...props(snap(numbered(100)))} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    // Rows of 48 px in a box of 640, scrolled to the 41st row.
    const scrolled = 40 * 48;
    const rect = (top: number, height: number) =>
      ({ top, bottom: top + height, left: 0, right: 420, height }) as DOMRect;
    const rows = vi
      .spyOn(HTMLElement.prototype, "getBoundingClientRect")
      .mockImplementation(function (this: HTMLElement) {
        if (this.classList.contains("list")) return rect(0, 640);
        const key = Number(this.dataset.key);
        return key ? rect((key - 1) * 48 - scrolled, 48) : rect(0, 0);
      });
    rerender(
      <ListScreen
        {...props(
          snap(numbered(100, { 2: "Top, changed", 45: "Near, changed" })),
        )}
      />,
    );
    expect(screen.getByText("Near, changed")).toBeTruthy();
    expect(screen.getByText("Row 2")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByText("Top, changed")).toBeTruthy();
    rows.mockRestore();
  });
});

describe("a row's reminder menu", () => {
  it("keeps every press in the menu to the menu; the row opens only from the row", async () => {
    const inHour = new Date(Date.now() + 3600_000).toISOString();
    const calls = backEnd({
      reminder_presets: () => [{ kind: "inHour", at: inHour }],
      set_reminder: () => [],
    });
    const opened = vi.fn();
    const { container } = render(
      <ListScreen
        {...props(snap([t(1, "move", "Printer")]))}
        onOpen={opened}
      />,
    );
    const row = container.querySelector<HTMLElement>('[data-key="1"]');
    if (!row) throw new Error("no row 1");
    fireEvent.pointerEnter(row);
    fireEvent.keyDown(window, { key: "l", ctrlKey: true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    const menu = row.querySelector(".menu");
    if (!menu) throw new Error("no menu");

    fireEvent.click(screen.getByRole("menuitem", { name: /Pick a date/ }));
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    fireEvent.click(screen.getByRole("button", { name: "15" }));
    fireEvent.click(screen.getByRole("button", { name: /^Time/ }));
    fireEvent.click(screen.getByRole("option", { name: "10:00" }));
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("menuitem", { name: /In an hour/ }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(calls.filter((c) => c[0] === "set_reminder")).toHaveLength(1);
    expect(opened).not.toHaveBeenCalled();
    expect(row.querySelector(".menu")).toBeNull();

    fireEvent.click(screen.getByText("Printer"));
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe("the list while connecting", () => {
  afterEach(() => page.set({ ...page.get(), lang: "en", dict: en }));

  it.each(["en", "pl"] as const)(
    "in %s: says it is loading, and nothing of the plan, until the first cycle has ended",
    (lang) => {
      const d = dictionary(lang, "Easy8");
      page.set({ ...page.get(), lang, dict: d });
      backEnd({});
      const plan = {
        entries: [],
        rest: 0,
        waiting: 0,
        longest: [],
        reminders: 0,
      };
      const empty = (state: Snapshot["state"]): ListProps => ({
        ...props({ ...snap([]), state }),
        morning: true,
        plan,
      });
      const { rerender } = render(
        <ListScreen {...empty({ kind: "syncing" })} />,
      );
      expect(screen.getByText(d.loading)).toBeTruthy();
      expect(screen.getByText(d.syncing)).toBeTruthy();
      expect(screen.queryByText(d.nothingNeedsYou)).toBeNull();
      expect(screen.queryByText(d.planEmpty)).toBeNull();
      expect(screen.queryByText(d.planHint)).toBeNull();
      // The hint, shown once, was not shown yet.
      expect(localStorage.getItem("planHinted")).toBeNull();
      rerender(
        <ListScreen {...empty({ kind: "ok", at: new Date().toISOString() })} />,
      );
      expect(screen.getByText(d.nothingNeedsYou)).toBeTruthy();
      expect(screen.getByText(d.planEmpty)).toBeTruthy();
      expect(screen.getByText(d.planHint)).toBeTruthy();
      expect(screen.queryByText(d.loading)).toBeNull();
      rerender(<ListScreen {...empty({ kind: "offline", updated: null })} />);
      expect(screen.getByText(d.nothingNeedsYou)).toBeTruthy();
      expect(screen.getByText(d.planEmpty)).toBeTruthy();
    },
  );
});
