// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
  within,
} from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  type DetailAttachment,
  type IssueDetail,
  type JournalReactions,
  type Reaction,
  type TicketItem,
  type UpdateOptions,
} from "../../bridge";
import { fakeBackEnd, type Answer } from "../../common/fakeBackEnd";
import { fakeReaction, fakeTicket } from "../../common/fakeTicket";
import { setServer } from "../../common/page";
import { dictionary } from "../../i18n";
import { DetailScreen, type DetailProps } from "./DetailScreen";
import { dueEdit, estimateEdit, factUpdate } from "./logic";

const d = dictionary("en", "Easy8");

const item = (extra: Partial<TicketItem> = {}) =>
  fakeTicket({
    id: 42,
    subject: "Printer jam",
    project: "Office",
    assignee: "Ann Smith",
    author: "Bob Stone",
    updatedOn: new Date().toISOString(),
    ...extra,
  });

function detail(extra: Partial<IssueDetail> = {}, it = item()): IssueDetail {
  return {
    item: it,
    descriptionHtml: "<p>It jams.</p>",
    comments: [],
    url: "https://x.example/issues/42",
    attachments: [],
    children: [],
    ...extra,
  };
}

const options: UpdateOptions = {
  statuses: [
    { id: 1, name: "New" },
    { id: 2, name: "Resolved" },
  ],
  statusId: 1,
  assigneeId: 5,
  members: [
    { id: 5, name: "Ann Smith" },
    { id: 6, name: "Cleo Park" },
  ],
  suggested: [],
  priorities: [{ id: 3, name: "Normal" }],
  priorityId: 3,
  authorId: 7,
  mentions: [],
  tracker: "Bug",
  usualNext: null,
  receivers: {},
};

const backEnd = (answers: Record<string, Answer>) => fakeBackEnd(answers).calls;

/** A ticket whose facts can be changed: every change waits for the connection. */
const editing = (shown: IssueDetail) =>
  backEnd({
    open_issue: () => shown,
    update_options: () => options,
    update_ticket: () => ({ detail: detail(), timeError: null, queued: true }),
  });

function props(extra: Partial<DetailProps> = {}): DetailProps {
  return {
    id: 42,
    handOver: false,
    now: Date.now(),
    me: "Ann Smith",
    shown: true,
    widget: false,
    reminders: [],
    setReminders: () => undefined,
    onBack: () => undefined,
    onCreate: () => undefined,
    onOpen: () => undefined,
    ...extra,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("changing one fact", () => {
  it.each([
    ["status", 2, { statusId: 2 }],
    ["assignee", 6, { assigneeId: 6 }],
    ["sprint", null, { sprintId: null }],
    ["storyPoints", 5, { storyPoints: 5 }],
    ["dueDate", "2027-01-05", { dueDate: "2027-01-05" }],
    ["dueDate", null, { dueDate: null }],
    ["estimate", 1.5, { estimatedHours: 1.5 }],
  ] as const)("%s %s sends only that member", (fact, value, member) => {
    expect(factUpdate(fact, value)).toEqual({
      statusId: null,
      assigneeId: null,
      priorityId: null,
      authorId: null,
      note: "",
      hours: null,
      files: [],
      ...member,
    });
  });

  it.each([
    ["1h 30m", null, { kind: "save", value: 1.5 }],
    ["abc", null, { kind: "invalid" }],
    ["2", 2, { kind: "none" }],
    ["", 2, { kind: "none" }],
  ] as const)("estimate %j over %s", (text, current, result) => {
    expect(estimateEdit(text, current)).toEqual(result);
  });

  it("saves a due date only when it is given and new", () => {
    expect(dueEdit("", "2027-01-05")).toBeNull();
    expect(dueEdit("2027-01-05", "2027-01-05")).toBeNull();
    expect(dueEdit("2027-01-06", "2027-01-05")).toBe("2027-01-06");
  });
});

describe("ticket detail", () => {
  const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

  it("tells when the server kept the old status, and not for a queued change", async () => {
    let queued = false;
    const calls = backEnd({
      open_issue: () => detail(),
      update_options: () => options,
      update_ticket: () => ({ detail: detail(), timeError: null, queued }),
    });
    render(<DetailScreen {...props()} />);
    await settle();
    const pickStatus = async () => {
      fireEvent.click(screen.getByRole("button", { name: "Status: New" }));
      fireEvent.click(screen.getByRole("option", { name: /Resolved/ }));
      await settle();
    };
    await pickStatus();
    const update = calls.find((c) => c[0] === "update_ticket")?.[1];
    expect(update?.queue).toBe(true);
    expect((update?.update as { statusId: number }).statusId).toBe(2);
    expect(screen.getByText(d.notChanged("status"))).toBeTruthy();

    queued = true;
    await pickStatus();
    expect(screen.queryByText(d.notChanged("status"))).toBeNull();
  });

  it("opens the assignee picker at once for a hand-over", async () => {
    backEnd({
      open_issue: () => detail(),
      update_options: () => options,
    });
    render(<DetailScreen {...props({ handOver: true })} />);
    await settle();
    expect(screen.getByRole("option", { name: /Cleo Park/ })).toBeTruthy();
  });

  it("shows four of five attachments, pictures first, and the rest on request", async () => {
    const file = (id: number, image: boolean): DetailAttachment => ({
      id,
      filename: `f${id}.${image ? "png" : "pdf"}`,
      size: 2048,
      contentType: image ? "image/png" : "application/pdf",
      author: "Bob",
      createdOn: new Date().toISOString(),
      image,
    });
    backEnd({
      open_issue: () =>
        detail({
          attachments: [
            file(1, false),
            file(2, true),
            file(3, false),
            file(4, false),
            file(5, true),
          ],
        }),
      attachment_image: () => "data:image/png;base64,AA==",
    });
    render(<DetailScreen {...props()} />);
    await settle();
    const names = () =>
      [...document.querySelectorAll(".file .name")].map((e) => e.textContent);
    expect(names()).toEqual(["f2.png", "f5.png", "f1.pdf", "f3.pdf"]);
    fireEvent.click(screen.getByRole("button", { name: "Show all 5" }));
    expect(names()).toHaveLength(5);
  });

  it("shows a failed load as the error line and reads an unset estimate's hint", async () => {
    backEnd({
      open_issue: () => {
        throw "Connect your API key first";
      },
    });
    render(<DetailScreen {...props()} />);
    await settle();
    expect(screen.getByText("Connect your API key first")).toBeTruthy();
    cleanup();

    const calls = editing(detail());
    render(<DetailScreen {...props()} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: d.estimate }));
    const input = screen.getByRole("textbox", { name: d.estimate });
    fireEvent.change(input, { target: { value: "abc" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByText(d.estimateHint)).toBeTruthy();
    fireEvent.change(input, { target: { value: "1h 30m" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    const sent = calls.filter((c) => c[0] === "update_ticket");
    expect(sent).toHaveLength(1);
    expect(
      (sent[0]?.[1].update as { estimatedHours: number }).estimatedHours,
    ).toBe(1.5);
  });

  it("draws a set estimate alone and clears it only from its editor", async () => {
    const calls = editing(detail({}, item({ estimatedHours: 4 })));
    render(<DetailScreen {...props()} />);
    await settle();
    const value = screen.getByRole("button", { name: d.estimate });
    expect(value.parentElement?.textContent).toBe("4 h");
    expect(screen.queryByRole("button", { name: d.none })).toBeNull();

    fireEvent.click(value);
    const input = screen.getByRole("textbox", { name: d.estimate });
    expect((input as HTMLInputElement).value).toBe("4");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(calls.filter((c) => c[0] === "update_ticket")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: d.estimate }));
    fireEvent.click(screen.getByRole("button", { name: d.none }));
    await settle();
    const sent = calls.filter((c) => c[0] === "update_ticket");
    expect(sent).toHaveLength(1);
    expect(
      (sent[0]?.[1].update as { estimatedHours: number | null }).estimatedHours,
    ).toBeNull();
  });

  it("confirms an update that waits for the connection", async () => {
    backEnd({ open_issue: () => detail(), update_options: () => options });
    render(
      <DetailScreen
        {...props({
          sheet: (s) => (
            <button
              type="button"
              onClick={() => s.onSaved(detail(), null, true)}
            >
              queued
            </button>
          ),
        })}
      />,
    );
    await settle();
    fireEvent.click(screen.getByRole("button", { name: d.update }));
    fireEvent.click(screen.getByRole("button", { name: "queued" }));
    expect(screen.getByRole("status").textContent).toBe(
      `${d.waitingToSend} · ${d.waitsForConnection}`,
    );
    expect(screen.queryByRole("button", { name: "queued" })).toBeNull();
  });

  it("copies the selection, not the summary, when text is selected", async () => {
    const calls = backEnd({ open_issue: () => detail() });
    render(<DetailScreen {...props()} />);
    await settle();
    fireEvent.keyDown(window, { key: "c", ctrlKey: true });
    expect(calls.filter((c) => c[0] === "copy_for_chat")).toHaveLength(1);
    const range = document.createRange();
    range.selectNodeContents(screen.getByText("It jams."));
    window.getSelection()?.removeAllRanges();
    window.getSelection()?.addRange(range);
    fireEvent.keyDown(window, { key: "c", ctrlKey: true });
    expect(calls.filter((c) => c[0] === "copy_for_chat")).toHaveLength(1);
  });

  it("draws a leading [prefix] small behind the title", async () => {
    backEnd({
      open_issue: () => detail({}, item({ subject: "[Ops] Printer jam" })),
    });
    render(<DetailScreen {...props()} />);
    await settle();
    const title = document.querySelector("h1.title");
    expect(title?.textContent).toBe("Printer jam [Ops]");
    expect(title?.querySelector("small.prefix")?.textContent).toBe(" [Ops]");
  });

  it("shows a time that was not logged after a save on the error line", async () => {
    backEnd({
      open_issue: () => detail(),
      update_options: () => options,
    });
    render(
      <DetailScreen
        {...props({
          sheet: (s) => (
            <button
              type="button"
              onClick={() => s.onSaved(detail(), "Activity is missing")}
            >
              sheet-save
            </button>
          ),
        })}
      />,
    );
    await settle();
    fireEvent.click(screen.getByRole("button", { name: d.update }));
    fireEvent.click(screen.getByRole("button", { name: "sheet-save" }));
    await settle();
    expect(document.querySelector(".error")?.textContent).toBe(
      d.timeNotLogged("Activity is missing"),
    );
    expect(document.querySelector(".notice")).toBeNull();
  });

  it("lets the picture viewer's header drag a widget", async () => {
    backEnd({
      open_issue: () =>
        detail({
          attachments: [
            {
              id: 9,
              filename: "shot.png",
              size: 10,
              contentType: "image/png",
              author: "Bob",
              createdOn: new Date().toISOString(),
              image: true,
            },
          ],
        }),
      attachment_image: () => "data:image/png;base64,AA==",
    });
    render(<DetailScreen {...props({ widget: true })} />);
    await settle();
    fireEvent.click(screen.getByText("shot.png"));
    await settle();
    const head = document.querySelector('[data-view="viewer"] header.head');
    expect(head?.getAttribute("data-drag")).toBe("deep");
  });

  it("notes the opening and marks a due reminder seen after two seconds on view", async () => {
    const seen = vi.fn();
    const calls = backEnd({
      open_issue: () => detail(),
      mark_reminder_seen: () => [],
    });
    const at = new Date(Date.now() - 60000).toISOString();
    render(
      <DetailScreen
        {...props({
          setReminders: seen,
          reminders: [
            {
              issueId: 42,
              at,
              setAt: at,
              setIn: "detail",
              subject: "Printer jam",
              project: "Office",
            },
          ],
        })}
      />,
    );
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(calls.some((c) => c[0] === "mark_reminder_seen")).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls.some((c) => c[0] === "mark_reminder_seen")).toBe(true);
    expect(calls.some((c) => c[0] === "note_habit")).toBe(true);
    expect(seen).toHaveBeenCalledWith([]);
  });
});

describe("reactions in the detail", () => {
  const twoComments = detail({
    descriptionHtml: "",
    comments: [
      {
        id: 7,
        author: "Bob",
        at: "2026-03-04T10:00:00Z",
        html: "<p>First note</p>",
        mine: false,
      },
      {
        id: 8,
        author: "Cleo",
        at: "2026-03-04T11:00:00Z",
        html: "<p>Second note</p>",
        mine: false,
      },
    ],
  });

  function backEnd(
    list: () => JournalReactions[],
    extra: Record<string, (a: Record<string, unknown>) => unknown> = {},
  ) {
    return fakeBackEnd({
      open_issue: () => twoComments,
      reactions: list,
      ...extra,
    });
  }
  const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
  const showAll = () =>
    fireEvent.click(screen.getByRole("button", { name: d.allComments(2) }));
  const comment = (text: string) => {
    const el = screen.getByText(text).closest("article");
    if (!(el instanceof HTMLElement)) throw new Error(`no comment ${text}`);
    return within(el);
  };

  afterEach(() => setServer("easy8", null));

  it("draws chips: buttons where reactions are on or the chip is mine, plain chips elsewhere", async () => {
    backEnd(() => [
      {
        journalId: 7,
        enabled: true,
        reactions: [
          fakeReaction("r1", "1f44d", "Ann", true),
          fakeReaction("r2", "1f44d", "Bob"),
          fakeReaction("r3", "1f525", "Dan"),
        ],
      },
      {
        journalId: 8,
        enabled: false,
        reactions: [
          fakeReaction("r4", "1f62e", "Bob"),
          fakeReaction("r5", "1f914", "Ann", true),
        ],
      },
    ]);
    render(<DetailScreen {...props()} />);
    await settle();
    showAll();
    const a = comment("First note");
    const thumbs = a.getByRole("button", { name: "👍 2" });
    expect(thumbs.getAttribute("aria-pressed")).toBe("true");
    expect(thumbs.dataset.tip).toBe(`${d.removeReaction}\nAnn, Bob`);
    expect(a.getByRole("button", { name: "🔥 1" }).dataset.tip).toBe("Dan");
    expect(a.getByRole("button", { name: d.addReaction })).toBeTruthy();

    const b = comment("Second note");
    expect(b.queryByRole("button", { name: d.addReaction })).toBeNull();
    expect(b.queryByRole("button", { name: /😮/ })).toBeNull();
    expect(
      b.getByText("😮").closest("[data-tip]")?.getAttribute("data-tip"),
    ).toBe("Bob");
    expect(b.getByRole("button", { name: "🤔 1" })).toBeTruthy();
  });

  it("removes the user's own reaction, adds a new one and loads all again", async () => {
    const on8 = (reactions: Reaction[]): JournalReactions[] => [
      { journalId: 8, enabled: true, reactions },
    ];
    let list = on8([fakeReaction("r1", "1f44d", "Ann", true)]);
    const be = backEnd(() => list, {
      remove_reaction: () => {
        list = on8([]);
        return null;
      },
      add_reaction: (a) => {
        const added = fakeReaction("r9", String(a.unicode), "Ann", true);
        list = on8([added]);
        return added;
      },
    });
    render(<DetailScreen {...props()} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "👍 1" }));
    await settle();
    expect(be.calls.filter(([n]) => n === "remove_reaction")).toEqual([
      ["remove_reaction", { id: "r1" }],
    ]);
    expect(screen.queryByRole("button", { name: "👍 1" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: d.addReaction }));
    fireEvent.click(screen.getByRole("button", { name: "🔥" }));
    await settle();
    expect(be.calls.filter(([n]) => n === "add_reaction")).toEqual([
      ["add_reaction", { journalId: 8, unicode: "1f525" }],
    ]);
    expect(screen.getByRole("button", { name: "🔥 1" })).toBeTruthy();
    expect(be.names().filter((n) => n === "reactions")).toHaveLength(3);
  });

  it("offers six emoji with the stored tone, a tone row on the first, and stores a chosen tone", async () => {
    localStorage.setItem("reaction-tone", "1f3fc");
    const be = backEnd(() => [{ journalId: 8, enabled: true, reactions: [] }], {
      add_reaction: (a) => fakeReaction("r9", String(a.unicode), "Ann", true),
    });
    render(<DetailScreen {...props()} />);
    await settle();
    const add = screen.getByRole("button", { name: d.addReaction });
    fireEvent.click(add);
    const pop = within(screen.getByRole("dialog", { name: d.addReaction }));
    expect(pop.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "👍🏼",
      "👏🏼",
      "🔥",
      "❤️",
      "😮",
      "🤔",
    ]);
    expect(pop.queryByRole("group", { name: d.reactionTone })).toBeNull();
    fireEvent.focus(pop.getByRole("button", { name: "👍🏼" }));
    const tones = within(pop.getByRole("group", { name: d.reactionTone }));
    expect(tones.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "👍",
      "👍🏻",
      "👍🏼",
      "👍🏽",
      "👍🏾",
      "👍🏿",
    ]);
    fireEvent.click(tones.getByRole("button", { name: "👍🏿" }));
    await settle();
    expect(localStorage.getItem("reaction-tone")).toBe("1f3ff");
    expect(be.calls.find(([n]) => n === "add_reaction")?.[1]).toEqual({
      journalId: 8,
      unicode: "1f44d-1f3ff",
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("closes the pop-up on Escape without leaving the screen, and shows a failure under its comment", async () => {
    const back: string[] = [];
    backEnd(() => [{ journalId: 8, enabled: true, reactions: [] }], {
      add_reaction: () => {
        throw "The reaction wasn't added: Easy8 refused the change";
      },
    });
    render(<DetailScreen {...props({ onBack: () => back.push("back") })} />);
    await settle();
    const add = screen.getByRole("button", { name: d.addReaction });
    fireEvent.click(add);
    fireEvent.keyDown(screen.getByRole("button", { name: "😮" }), {
      key: "Escape",
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(add);
    expect(back).toEqual([]);

    fireEvent.click(add);
    fireEvent.click(screen.getByRole("button", { name: "😮" }));
    await settle();
    expect(
      comment("Second note").getByText(
        "The reaction wasn't added: Easy8 refused the change",
      ),
    ).toBeTruthy();
    expect(document.querySelector(".view > .error")).toBeNull();
  });

  it("asks for no reactions on a Redmine server", async () => {
    setServer("redmine", null);
    const be = backEnd(() => [{ journalId: 8, enabled: true, reactions: [] }]);
    render(<DetailScreen {...props()} />);
    await settle();
    expect(be.names()).not.toContain("reactions");
    expect(screen.queryByRole("button", { name: d.addReaction })).toBeNull();
  });
});
