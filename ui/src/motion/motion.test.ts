// SPDX-License-Identifier: MIT
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Plan, Snapshot, TicketItem } from "../bridge";
import {
  noteOwnSave,
  noteUserAction,
  resetActions,
  saving,
  trackSaving,
} from "./actions";
import { FreshMarks } from "./fresh";
import { Held } from "./held";
import { Interaction } from "./interaction";
import { keptQueueKeys, queueKeys } from "./keys";
import { fakeTicket } from "../common/fakeTicket";

const ticket = (
  id: number,
  status = "New",
  bucket: TicketItem["bucket"] = "move",
) =>
  fakeTicket({
    id,
    subject: `T${id}`,
    project: "P",
    status,
    assigneeIsMe: false,
    author: "A",
    bucket,
  });

function snap(...items: TicketItem[]): Snapshot {
  return {
    state: { kind: "ok", at: "" },
    me: null,
    items,
    time: [],
    sprint: null,
    waiting: [],
  };
}

interface Shown {
  snapshot: Snapshot;
  plan: Plan | null;
  reminders: number;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 4, 12, 0));
  resetActions();
});
afterEach(() => vi.useRealTimers());

describe("keys", () => {
  it("join a ticket's state and mark asked tickets and plan entries", () => {
    const s = {
      ...snap(ticket(1)),
      waiting: [{ issueId: 1, since: "", days: 2 }],
    };
    const plan: Plan = {
      entries: [
        {
          issueId: 1,
          kind: "wait",
          tier: 2,
          days: 0,
          stalled: false,
          due: null,
          carried: 0,
          carriedFrom: null,
        },
      ],
      rest: 0,
      waiting: 0,
      longest: [],
      reminders: 0,
    };
    expect([...queueKeys(s, plan)]).toEqual([
      ["1", "2026-03-04T10:00:00Z|New|move|asked"],
      ["plan:1", "wait|2"],
    ]);
  });

  it("are made again only for a snapshot or plan not seen last", () => {
    const keysOf = keptQueueKeys();
    const a = snap(ticket(1), ticket(2));
    const b = snap(ticket(1, "Done"), ticket(2));
    const first = keysOf(a, null);
    expect(keysOf(a, null)).toBe(first);
    const changed = keysOf(b, null);
    expect(changed).not.toBe(first);
    expect([...changed]).toEqual([...queueKeys(b, null)]);
    expect(keysOf(b, null)).toBe(changed);
    const plan: Plan = {
      entries: [],
      rest: 0,
      waiting: 0,
      longest: [],
      reminders: 0,
    };
    expect(keysOf(b, plan)).not.toBe(changed);
  });
});

describe("held changes", () => {
  function setup() {
    const interaction = new Interaction();
    const held = new Held<Shown>(
      { snapshot: snap(), plan: null, reminders: 0 },
      (v) => queueKeys(v.snapshot, v.plan),
      () => interaction.interacting(),
      () => undefined,
    );
    held.offer({
      snapshot: snap(ticket(1), ticket(2)),
      plan: null,
      reminders: 0,
    });
    return { interaction, held };
  }

  it("hold a status change under the pointer and show it 2 seconds after it leaves", () => {
    const { interaction, held } = setup();
    interaction.enter();
    held.offer({
      snapshot: snap(ticket(1, "Done"), ticket(2)),
      plan: null,
      reminders: 0,
    });
    expect(held.shown.snapshot.items[0]?.status).toBe("New");
    expect(held.waiting).toBe(1);
    vi.advanceTimersByTime(5000);
    expect(held.waiting).toBe(1);
    interaction.leave();
    vi.advanceTimersByTime(1500);
    expect(held.shown.snapshot.items[0]?.status).toBe("New");
    vi.advanceTimersByTime(1000);
    expect(held.shown.snapshot.items[0]?.status).toBe("Done");
    expect(held.waiting).toBe(0);
  });

  it("show at once what touches no key, follows the user's action or their own save", () => {
    const { interaction, held } = setup();
    interaction.enter();
    held.offer({ snapshot: held.shown.snapshot, plan: null, reminders: 3 });
    expect(held.shown.reminders).toBe(3);

    noteUserAction(true);
    held.offer({ snapshot: snap(ticket(2)), plan: null, reminders: 3 });
    expect(held.shown.snapshot.items).toHaveLength(1);

    vi.advanceTimersByTime(1000);
    noteOwnSave(2);
    vi.advanceTimersByTime(30000);
    held.offer({ snapshot: snap(ticket(2, "Done")), plan: null, reminders: 3 });
    expect(held.shown.snapshot.items[0]?.status).toBe("Done");

    vi.advanceTimersByTime(31000);
    held.offer({
      snapshot: snap(ticket(2, "Closed")),
      plan: null,
      reminders: 3,
    });
    expect(held.shown.snapshot.items[0]?.status).toBe("Done");
    held.showNewest();
    expect(held.shown.snapshot.items[0]?.status).toBe("Closed");
  });

  it("stop holding while the list is hidden, and count keyboard use for 30 seconds", () => {
    const { interaction, held } = setup();
    interaction.keyboard();
    held.offer({
      snapshot: snap(ticket(1, "Done"), ticket(2)),
      plan: null,
      reminders: 0,
    });
    expect(held.waiting).toBe(1);
    vi.advanceTimersByTime(29000);
    expect(held.waiting).toBe(1);
    interaction.hidden = true;
    vi.advanceTimersByTime(500);
    expect(held.waiting).toBe(0);
  });
});

describe("fresh marks", () => {
  it("mark changed keys until they were on screen for four focused polls", () => {
    const marks = new FreshMarks();
    const first = queueKeys(snap(ticket(1), ticket(2)), null);
    expect(marks.update(first)).toEqual(new Set());
    const next = queueKeys(snap(ticket(1, "Done"), ticket(2), ticket(3)), null);
    const fresh = marks.update(next);
    expect(fresh).toEqual(new Set(["1", "3"]));
    // Row 3 is below the visible part; an unfocused poll resets the counts.
    for (let i = 0; i < 3; i++) marks.poll(next, fresh, new Set(["1"]), true);
    marks.poll(next, fresh, new Set(["1"]), false);
    expect(marks.update(next)).toEqual(new Set(["1", "3"]));
    for (let i = 0; i < 4; i++) marks.poll(next, fresh, new Set(["1"]), true);
    expect(marks.update(next)).toEqual(new Set(["3"]));
  });

  it("take the user's own changes as seen and keep forced keys fresh", () => {
    const marks = new FreshMarks();
    marks.update(queueKeys(snap(ticket(1), ticket(2)), null));
    noteOwnSave(1);
    vi.advanceTimersByTime(10000);
    marks.force(["2"]);
    const next = queueKeys(snap(ticket(1, "Done"), ticket(2)), null);
    expect(marks.update(next)).toEqual(new Set(["2"]));
    // The same keys again keep the marks.
    expect(marks.update(next)).toEqual(new Set(["2"]));
    marks.force(["1"]);
    expect(marks.update(next)).toEqual(new Set(["1", "2"]));
  });
});

describe("saving marks", () => {
  it("show only for updates that take longer than a second", async () => {
    let finish: (v: number) => void = () => undefined;
    const slow = trackSaving(7, new Promise<number>((r) => (finish = r)));
    const quick = trackSaving(8, Promise.resolve(1));
    await quick;
    vi.advanceTimersByTime(999);
    expect(saving.get().size).toBe(0);
    vi.advanceTimersByTime(1);
    expect([...saving.get()]).toEqual([7]);
    finish(1);
    await slow;
    expect(saving.get().size).toBe(0);
  });
});
