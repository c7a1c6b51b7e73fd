// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import type { PlanEntry, TicketItem } from "../../../bridge";
import { fakeTicket } from "../../../common/fakeTicket";
import { en } from "../../../i18n/en";
import { rowView } from "./rowView";
import type { Row } from "./sections";

const d = en("Easy8");
const now = new Date(2026, 2, 4, 12, 0);
const ctx = { dict: d, now, snoozes: [] };
const hoursAgo = (h: number) =>
  new Date(now.getTime() - h * 3600000).toISOString();

const t = (extra: Partial<TicketItem> = {}) =>
  fakeTicket({
    id: 5,
    subject: "Printer",
    project: "Office",
    priority: "High",
    assignee: "Bob",
    assigneeIsMe: false,
    updatedOn: hoursAgo(3),
    bucket: "rest",
    ...extra,
  });

const line = (row: Row) =>
  rowView(row, ctx)
    .line.map((p) => (p.bold ? `*${p.text}*` : p.text))
    .join("");

describe("ticket rows", () => {
  it("show status and project, the assignee's avatar unless the ticket is the user's", () => {
    const v = rowView({ ticket: t(), section: "rest" }, ctx);
    expect([
      v.dot,
      v.avatar,
      v.age,
      line({ ticket: t(), section: "rest" }),
    ]).toEqual([null, "Bob", "3 h", "New · Office"]);
    expect(
      rowView({ ticket: t({ assigneeIsMe: true }), section: "rest" }, ctx)
        .avatar,
    ).toBe("Ann");
  });

  it("say why a move ticket needs the user, with the actor in bold", () => {
    const needsYou = {
      kind: "mentioned",
      actor: "Cleo",
      actorId: 3,
      at: hoursAgo(1),
      text: "Cleo mentioned you",
    };
    const row: Row = {
      ticket: t({ bucket: "move", needsYou, stalled: true }),
      section: "move",
    };
    const v = rowView(row, ctx);
    expect([v.dot, v.avatar, v.age, v.ageRed]).toEqual([
      "red",
      "Cleo",
      "1 h",
      true,
    ]);
    expect(line(row)).toBe("*Cleo* mentioned you");
  });

  it("show unread changes with a blue dot, or the tip as tooltip", () => {
    const unread = {
      lines: [],
      summary: "changed the status",
      actor: "Dan",
      at: hoursAgo(2),
      high: false,
      tip: null,
    };
    const row: Row = {
      ticket: t({ bucket: "updated", unread }),
      section: "updated",
    };
    expect(rowView(row, ctx).dot).toBe("blue");
    expect(line(row)).toBe("*Dan* changed the status");
    const tipped: Row = {
      ticket: t({
        bucket: "updated",
        unread: { ...unread, tip: "Status: Done" },
      }),
      section: "updated",
    };
    expect(line(tipped)).toBe("changed the status");
    expect(rowView(tipped, ctx).tip).toMatch(
      /^Status: Done\nDan, Wed 4 Mar \d+:00$/,
    );
  });

  it("show a due reminder in place of the reason", () => {
    const reminder = {
      issueId: 5,
      at: hoursAgo(1),
      setAt: hoursAgo(30),
      setIn: "",
      subject: "Call back",
      project: "Office",
    };
    const row: Row = {
      ticket: t({ bucket: "move" }),
      section: "reminders",
      reminder,
    };
    const v = rowView(row, ctx);
    expect([v.dot, v.ageRed, v.reminderKind, line(row)]).toEqual([
      "red",
      true,
      "due",
      "New, Bob",
    ]);
    const seen = rowView(
      { ...row, reminder: { ...reminder, seenAt: hoursAgo(0.5) } },
      ctx,
    );
    expect([seen.dot, seen.reminderKind]).toEqual([null, "seen"]);
  });

  it("write the stay norm of work in progress and the due chip", () => {
    const norm = {
      kind: "longer" as const,
      status: "QA",
      median: 1,
      slow: 2,
      samples: 9,
      now: 4,
    };
    const row: Row = {
      ticket: t({ bucket: "progress", norm }),
      section: "progress",
    };
    expect(line(row)).toBe("New, longer than usual · Office");
    expect(rowView(row, ctx).tip).toBe(
      "usually 1-2 days in QA in this project, now 4 days",
    );
    const late = rowView(
      {
        ticket: t({ dueNear: true, dueDate: "2026-03-04", assigneeIsMe: true }),
        section: "rest",
      },
      ctx,
    );
    expect(late.due).toMatchObject({ text: "due today", red: true });
    const others = rowView(
      { ticket: t({ dueNear: true, dueDate: "2026-03-04" }), section: "rest" },
      ctx,
    );
    expect(others.due?.red).toBe(false);
  });

  it("keep a stalled wait's own line even when carried; hand over other carried rows", () => {
    const entry: PlanEntry = {
      issueId: 5,
      kind: "wait",
      tier: 1,
      days: 3,
      stalled: true,
      due: null,
      carried: 3,
      carriedFrom: "2026-03-01",
    };
    const row: Row = {
      ticket: t({ bucket: "move", stalled: true }),
      section: "plan",
      entry,
    };
    const v = rowView(row, ctx);
    expect(line(row)).toBe("New · Office");
    expect([v.age, v.ageRed, v.action]).toEqual(["3 d", true, null]);
    expect(v.tip).toContain("Waiting for your move for 3 working days");
    const picked: Row = {
      ...row,
      entry: { ...entry, kind: "picked", stalled: false },
    };
    expect(line(picked)).toBe("In the plan for 3 days, no change");
    expect(rowView(picked, ctx).action).toBe("handOver");
    expect(rowView(picked, ctx).tip).toContain(
      "First in your plan on Sun 1 Mar",
    );
  });

  it("turn a reached plan due date into the line with a red age", () => {
    const entry: PlanEntry = {
      issueId: 5,
      kind: "fill",
      tier: 1,
      days: 0,
      stalled: false,
      due: "2026-03-03",
      carried: 0,
      carriedFrom: null,
      fill: { kind: "project", name: "Office" },
    };
    const row: Row = { ticket: t(), section: "plan", entry };
    expect(line(row)).toBe("Due yesterday");
    expect(rowView(row, ctx).ageRed).toBe(true);
    expect(rowView(row, ctx).tip).toContain("You often work on: Office");
  });
});
