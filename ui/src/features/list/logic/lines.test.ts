// SPDX-License-Identifier: MIT
import { describe, expect, it } from "vitest";
import type { Proposal, TicketItem } from "../../../bridge";
import { en } from "../../../i18n/en";
import { pl } from "../../../i18n/pl";
import {
  arrivedWhileAway,
  missingTimeLine,
  proposalsLine,
  putOffFlag,
  sprintLine,
} from "./lines";

const E = en("Easy8");
const P = pl("Easy8");
const now = new Date(2026, 2, 4, 12);

function proposal(spentOn?: string): Proposal {
  const head = {
    id: 1,
    createdAt: "",
    source: "agent",
    issueId: 1,
    subject: "",
    why: "",
  };
  return spentOn
    ? { ...head, kind: "logTime", spentOn, hours: 1, comment: "" }
    : { ...head, kind: "nudge", personId: 2, person: "Ann", text: "" };
}

describe("list lines", () => {
  it.each([
    [
      [{ day: "2026-03-04", logged: 6, missing: 1.5 }],
      "My time: 1.5 h missing today",
      "Mój czas: dziś brakuje 1,5 h",
    ],
    [
      [{ day: "2026-03-02", logged: 6, missing: 2 }],
      "My time: 2 h missing on Monday",
      "Mój czas: brakuje 2 h w poniedziałek",
    ],
    [
      [
        { day: "2026-03-02", logged: 6, missing: 2 },
        { day: "2026-03-03", logged: 0, missing: 8 },
      ],
      "My time: time missing on 2 days",
      "Mój czas: brakuje czasu w 2 dniach",
    ],
  ])("missing time %#", (days, want, polish) => {
    expect(missingTimeLine(E, days, now)).toBe(want);
    expect(missingTimeLine(P, days, now)).toBe(polish);
  });

  it.each([
    [[proposal(), proposal("2026-03-04")], "2 proposals from agents"],
    [
      [proposal("2026-03-05"), proposal("2026-03-06"), proposal("2026-03-05")],
      "2 proposals for tomorrow",
    ],
    [
      [proposal(), proposal("2026-03-10")],
      "1 proposal from agents, 1 for 10 Mar",
    ],
  ])("proposals line %#", (list, want) => {
    expect(proposalsLine(E, list, now)).toBe(want);
  });

  it("writes the sprint line with its first six tickets", () => {
    const items = [{ id: 1, subject: "One" } as TicketItem];
    const s = sprintLine(
      E,
      {
        id: 9,
        name: "S9",
        ends: "2026-03-05",
        issueIds: [1, 2, 3, 4, 5, 6, 7, 8],
      },
      items,
      now,
    );
    expect(s.text).toBe("Sprint ends tomorrow: 8 open tickets of yours.");
    expect(s.tip.split("\n")).toEqual([
      "S9, last workday Thu 5 Mar",
      "#1 One",
      "#2",
      "#3",
      "#4",
      "#5",
      "#6",
      "and 2 more tickets",
    ]);
    expect(
      sprintLine(
        E,
        { id: 9, name: "S9", ends: "2026-03-09", issueIds: [1] },
        items,
        now,
      ).text,
    ).toBe("Sprint ends on Monday: 1 open ticket of yours.");
  });

  it("finds the tickets that arrived while away", () => {
    const t = (id: number, bucket: TicketItem["bucket"], at: string) =>
      ({
        id,
        bucket,
        needsYou: { at },
        unread: { at },
      }) as unknown as TicketItem;
    const items = [
      t(1, "move", "2026-03-04T08:00:00Z"),
      t(2, "move", "2026-03-04T10:00:00Z"),
      t(3, "updated", "2026-03-04T09:00:00Z"),
      t(4, "rest", "2026-03-04T11:00:00Z"),
    ];
    const got = arrivedWhileAway(items, "2026-03-04T09:00:00Z");
    expect([got.moves.map((x) => x.id), got.changes.map((x) => x.id)]).toEqual([
      [2],
      [3],
    ]);
    expect(arrivedWhileAway(items, null).moves).toEqual([]);
  });

  it.each([
    [["2026-03-05", "2026-03-05"], true],
    [["2026-03-09"], false],
    [["2026-03-05", "2026-03-09"], null],
  ])("put-off flag for %j", (untils, want) => {
    expect(
      putOffFlag(
        untils.map((until) => ({ issueId: 1, until })),
        now,
      ),
    ).toBe(want);
  });
});
