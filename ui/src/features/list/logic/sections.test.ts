// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import type {
  Plan,
  PlanEntry,
  Reminder,
  Snapshot,
  TicketItem,
} from "../../../bridge";
import { fakeTicket } from "../../../common/fakeTicket";
import { buildSections, qualifiesForServer, type ListInput } from "./sections";

const NOW = new Date(2026, 2, 4, 12, 0).getTime();

const t = (
  id: number,
  bucket: TicketItem["bucket"],
  extra: Partial<TicketItem> = {},
) => fakeTicket({ id, bucket, ...extra });

function reminder(issueId: number, hoursFromNow: number): Reminder {
  return {
    issueId,
    at: new Date(NOW + hoursFromNow * 3600000).toISOString(),
    setAt: "2026-03-01T08:00:00Z",
    setIn: "list",
    subject: `Reminded ${issueId}`,
    project: "Ops",
  };
}

function entry(issueId: number, kind: PlanEntry["kind"] = "wait"): PlanEntry {
  return {
    issueId,
    kind,
    tier: 1,
    days: 0,
    stalled: false,
    due: null,
    carried: 0,
    carriedFrom: null,
  };
}

function input(items: TicketItem[], over: Partial<ListInput> = {}): ListInput {
  const snapshot: Snapshot = {
    state: { kind: "ok", at: "" },
    me: null,
    items,
    time: [],
    sprint: null,
    waiting: [],
  };
  return {
    snapshot,
    plan: null,
    reminders: [],
    now: NOW,
    pins: [],
    search: "",
    hits: null,
    pinnedHits: [],
    grabs: [],
    open: { rest: false, scheduled: false, putOff: false, updated: false },
    moveOrder: "oldest",
    planFolded: false,
    ...over,
  };
}

const ids = (rows: { ticket: TicketItem }[]) => rows.map((r) => r.ticket.id);

describe("sections", () => {
  it("offer Up for grabs only while Your move is idle and nothing is searched", () => {
    const base = input([t(1, "progress")], {
      grabs: [t(50, "rest"), t(1, "rest")],
    });
    const s = buildSections(base);
    expect(s.idle).toBe(true);
    expect(ids(s.grabs)).toEqual([50]);
    expect(buildSections({ ...base, search: "Ticket" }).grabs).toEqual([]);
    expect(
      buildSections({
        ...base,
        pins: [2],
        snapshot: { ...base.snapshot, items: [t(1, "progress"), t(2, "move")] },
      }).idle,
    ).toBe(false);
  });

  it("list a pinned ticket with a due reminder once, under Reminders", () => {
    const s = buildSections(
      input([t(1, "move")], { pins: [1], reminders: [reminder(1, -1)] }),
    );
    expect(ids(s.reminders)).toEqual([1]);
    expect(s.pinned).toEqual([]);
    expect(s.move).toEqual([]);
  });

  it("fold Updated after two rows unless unfolded or searching, important changes first", () => {
    const high = {
      unread: {
        lines: [],
        summary: "",
        actor: "",
        at: "",
        high: true,
        tip: null,
      },
    };
    const items = [t(1, "updated"), t(2, "updated"), t(3, "updated", high)];
    const s = buildSections(input(items));
    expect(ids(s.updated)).toEqual([3, 1, 2]);
    expect(ids(s.updatedShown)).toEqual([3, 1]);
    expect(
      ids(buildSections(input(items, { search: "ticket" })).updatedShown),
    ).toEqual([3, 1, 2]);
    expect(
      ids(
        buildSections(
          input(items, {
            open: {
              rest: false,
              scheduled: false,
              putOff: false,
              updated: true,
            },
          }),
        ).updatedShown,
      ),
    ).toHaveLength(3);
  });

  it("route the rest by bucket, plan skips and the snapshot's waiting replies", () => {
    const plan: Plan = {
      entries: [],
      rest: 0,
      waiting: 0,
      longest: [],
      reminders: 0,
      skipped: [{ issueId: 2, until: "2026-03-05" }],
    };
    const base = input(
      [
        t(1, "move"),
        t(2, "move"),
        t(3, "move"),
        t(4, "progress"),
        t(5, "rest"),
        t(6, "rest"),
        t(7, "rest"),
      ],
      {
        plan,
        reminders: [reminder(7, 5)],
      },
    );
    base.snapshot.waiting = [{ issueId: 5, since: "", days: 3 }];
    const s = buildSections(base);
    expect(ids(s.move)).toEqual([1, 3]);
    expect(ids(s.putOff)).toEqual([2]);
    expect(ids(s.progress)).toEqual([4]);
    expect(s.waiting.map((r) => [r.ticket.id, r.waitingDays])).toEqual([
      [5, 3],
    ]);
    expect(ids(s.rest)).toEqual([6]);
    expect(ids(s.scheduled)).toEqual([7]);
    expect(ids(buildSections({ ...base, moveOrder: "newest" }).move)).toEqual([
      3, 1,
    ]);
    // Folded sections stay out of the keyboard order.
    expect(ids(s.selectable)).toEqual([1, 3, 4, 5]);
  });

  it("take plan rows from the candidates or the reminder, only without search and unfolded", () => {
    const plan: Plan = {
      entries: [entry(2), entry(9, "reminder"), entry(8)],
      rest: 0,
      waiting: 0,
      longest: [],
      reminders: 0,
    };
    const base = input([t(1, "move"), t(2, "move")], {
      plan,
      reminders: [reminder(9, -2)],
    });
    const s = buildSections(base);
    expect(ids(s.plan)).toEqual([2, 9]);
    expect(s.plan[1]?.ticket.subject).toBe("Reminded 9");
    expect(s.reminders).toEqual([]);
    expect(ids(s.move)).toEqual([1]);
    expect(buildSections({ ...base, planFolded: true }).plan).toEqual([]);
    expect(buildSections({ ...base, search: "ticket" }).plan).toEqual([]);
  });

  it("match words without case or accents and add server hits nobody else lists", () => {
    const items = [
      t(1, "move", { subject: "Łódź office printer" }),
      t(2, "rest"),
    ];
    const hits = {
      term: "lodz",
      items: [t(1, "move"), t(30, "rest", { subject: "Lodz warehouse" })],
    };
    const s = buildSections(input(items, { search: "lodz", hits }));
    expect(ids(s.move)).toEqual([1]);
    expect(ids(s.hits)).toEqual([30]);
    expect(ids(buildSections(input(items, { search: "#2" })).rest)).toEqual([
      2,
    ]);
    // A stale answer for an older term is not shown.
    expect(
      buildSections(input(items, { search: "lodz w", hits })).hits,
    ).toEqual([]);
  });

  it.each([
    ["12", true],
    ["#12", true],
    [" #7 ", true],
    ["ab", false],
    ["abc", true],
    ["a b", true],
    ["#", false],
  ])("server search for %j: %s", (text, yes) => {
    expect(qualifiesForServer(text)).toBe(yes);
  });
});
