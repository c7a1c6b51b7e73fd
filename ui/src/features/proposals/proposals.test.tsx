// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
  waitFor,
} from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useTransport, type Proposal, type ProposalAction } from "../../bridge";
import { dictionary } from "../../i18n";
import { ProposalList } from "./ProposalList";
import { proposalMeta, proposalText } from "./logic";

const E = dictionary("en", "Easy8");
const P = dictionary("pl", "Easy8");
const now = new Date(2026, 2, 4, 12);

function proposal(
  action: ProposalAction,
  more: Partial<Proposal> = {},
): Proposal {
  return {
    id: 1,
    createdAt: new Date(2026, 2, 4, 11, 0).toISOString(),
    source: "Planner",
    issueId: 7,
    subject: "S",
    why: "W",
    ...action,
    ...more,
  } as Proposal;
}

describe("proposal texts", () => {
  it.each<[ProposalAction, string, string]>([
    [
      { kind: "logTime", hours: 1.5, spentOn: "2026-03-05", comment: "" },
      "Log 1.5 h, tomorrow",
      "Zaloguj 1,5 h, jutro",
    ],
    [
      { kind: "logTime", hours: 2, spentOn: "2026-03-01", comment: "review" },
      "Log 2 h, 1 Mar: review",
      "Zaloguj 2 h, 1 mar: review",
    ],
    [
      { kind: "estimate", hours: 4, current: null },
      "Estimate 4 h (now none)",
      "Szacowany czas 4 h (teraz brak)",
    ],
    [
      {
        kind: "handOff",
        assigneeId: 2,
        assignee: "Ann",
        statusId: 3,
        status: "QA",
        note: null,
      },
      "Hand off to Ann, status QA",
      "Przekaż: Ann, status QA",
    ],
    [{ kind: "comment", text: "x" }, "Comment draft", "Szkic komentarza"],
    [
      { kind: "note", text: "  first\nsecond " },
      "Note: first",
      "Notatka: first",
    ],
    [
      { kind: "reminder", at: "2026-03-04T16:30:00" },
      "Remind me: today 16:30",
      "Przypomnij mi: dziś 16:30",
    ],
    [
      {
        kind: "set",
        field: "due",
        value: "2026-03-10",
        label: null,
        current: null,
        currentLabel: null,
      },
      "Due: 10 Mar",
      "Termin: 10 mar",
    ],
    [
      {
        kind: "set",
        field: "status",
        value: 3,
        label: "Review",
        current: 2,
        currentLabel: "New",
      },
      "Status: Review (now New)",
      "Status: Review (teraz New)",
    ],
    [
      {
        kind: "set",
        field: "sprint",
        value: null,
        label: null,
        current: 5,
        currentLabel: null,
      },
      "Sprint: None (now 5)",
      "Sprint: Brak (teraz 5)",
    ],
  ])("%j", (action, en, pl) => {
    expect(proposalText(E, proposal(action), now)).toBe(en);
    expect(proposalText(P, proposal(action), now)).toBe(pl);
  });

  it("meta names the source and the revision", () => {
    const p = proposal({ kind: "comment", text: "" });
    expect(proposalMeta(E, p, now)).toBe("Planner, 1 h ago");
    const revised = {
      ...p,
      revisedAt: new Date(2026, 2, 4, 11, 55).toISOString(),
    };
    expect(proposalMeta(E, revised, now)).toBe(
      "Planner, revised by the agent 5 min ago",
    );
  });
});

describe("the ticket's proposals", () => {
  afterEach(cleanup);

  function backEnd(list: Proposal[], open: () => Promise<unknown>) {
    const calls: [string, Record<string, unknown>][] = [];
    useTransport({
      invoke: (name, args) => {
        calls.push([name, args]);
        return name === "proposals" ? Promise.resolve(list) : open();
      },
      listen: () => undefined,
      version: () => Promise.resolve(""),
    });
    return calls;
  }

  const firstOpen = () => {
    const [button] = screen.getAllByText("Open in Korvatix");
    if (!button) throw new Error("no open button");
    return button;
  };

  it("lists the two newest of this ticket's, opens one by its id and shows a failure as text", async () => {
    const hostile = '<img src=x onerror="alert(1)">';
    const list = [
      proposal(
        { kind: "nudge", personId: 2, person: hostile, text: "" },
        { id: 13 },
      ),
      proposal({ kind: "comment", text: "" }, { id: 12, issueId: 8 }),
      proposal(
        {
          kind: "newIssue",
          projectId: 1,
          project: "P",
          title: "T",
          description: "",
          assigneeId: null,
          assignee: null,
          parent: false,
        },
        { id: 11 },
      ),
      proposal({ kind: "note", text: "n" }, { id: 14 }),
    ];
    // Newest id first: the note (14), then the nudge (13); the new ticket (11) is left over.
    let fail = true;
    const calls = backEnd(list, () =>
      fail
        ? Promise.reject("Could not open Korvatix. Is it installed?")
        : Promise.resolve(null),
    );
    const { container } = render(<ProposalList issueId={7} now={now} />);
    await screen.findByText(`Nudge ${hostile}`);
    expect(container.querySelector("img")).toBeNull();
    const texts = [...container.querySelectorAll(".proposal-text")].map(
      (e) => e.textContent,
    );
    expect(texts).toEqual(["Note: n", `Nudge ${hostile}`]);
    expect(screen.queryByText("New ticket: T")).toBeNull();
    expect(screen.getByText("and 1 more")).toBeTruthy();

    fireEvent.click(firstOpen());
    await screen.findByText("Could not open Korvatix. Is it installed?");
    expect(calls.at(-1)).toEqual(["open_proposals", { id: 14 }]);
    fail = false;
    fireEvent.click(firstOpen());
    await waitFor(() => expect(screen.getByText("Note: n")).toBeTruthy());
  });

  it("shows nothing without proposals of the ticket or when they can't be read", async () => {
    useTransport({
      invoke: () => Promise.reject("unreadable"),
      listen: () => undefined,
      version: () => Promise.resolve(""),
    });
    const { container } = render(<ProposalList issueId={7} now={now} />);
    await act(async () => undefined);
    expect(container.innerHTML).toBe("");
  });
});
