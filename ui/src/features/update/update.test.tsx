// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
  waitFor,
} from "@testing-library/react";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { UpdateOptions } from "../../bridge";
import { fakeBackEnd } from "../../common/fakeBackEnd";
import { dictionary, parseHours } from "../../i18n";
import {
  buildUpdate,
  canSend,
  collectPicks,
  draftKey,
  easyHtml,
  keepDraft,
  peopleOptions,
  statusOptions,
} from "./logic";
import { UpdateSheet } from "./UpdateSheet";
import { pastedName } from "../../editor";

const d = dictionary("en", "Easy8");

const options: UpdateOptions = {
  statuses: [
    { id: 1, name: "New" },
    { id: 2, name: "Doing" },
    { id: 3, name: "Done" },
  ],
  statusId: 1,
  assigneeId: null,
  members: [
    { id: 5, name: "Ann" },
    { id: 6, name: "Bob" },
  ],
  suggested: [
    {
      id: 6,
      name: "Bob",
      why: "usual owner",
      usual: { id: 6, count: 5, of: 8, mute: "owner:1:1" },
    },
    { id: 5, name: "Ann", why: "author" },
  ],
  priorities: [],
  priorityId: 2,
  authorId: 5,
  mentions: [{ id: 5, login: "ann", name: "Ann" }],
  tracker: "Bug",
  usualNext: { id: 2, count: 4, of: 8, mute: "next:1:1" },
  receivers: {
    "3": { person: { id: 5, count: 5, of: 9 }, mute: "receiver:1:1:3" },
  },
};

const cur = { statusId: 1, assigneeId: null };
const file = { id: 4, name: "a.txt", size: 3 };

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe("sending", () => {
  it("needs valid hours and at least one change", () => {
    const v = {
      statusId: 1,
      assigneeId: null,
      note: "  ",
      hours: parseHours("", 24),
      files: [],
    };
    expect(canSend(v, cur, false)).toBe(false);
    for (const [time, ok] of [
      ["0", false],
      ["25", false],
      ["24", true],
      ["0.004", false],
    ] as const)
      expect(
        canSend({ ...v, hours: parseHours(time, 24) }, cur, false),
        time,
      ).toBe(ok);
    expect(canSend({ ...v, files: [file] }, cur, false)).toBe(true);
    expect(canSend({ ...v, files: [file] }, cur, true)).toBe(false);
    expect(
      canSend({ ...v, note: "hi", hours: parseHours("x", 24) }, cur, false),
    ).toBe(false);
  });

  it("sends only what changed; a file alone carries no status or assignee", async () => {
    const v = {
      statusId: 1,
      assigneeId: null,
      note: "",
      hours: parseHours("", 24),
      files: [file],
    };
    expect(await buildUpdate(v, cur, false)).toEqual({
      statusId: null,
      assigneeId: null,
      priorityId: null,
      authorId: null,
      note: "",
      hours: null,
      files: [4],
    });
    const changed = await buildUpdate(
      {
        ...v,
        statusId: 2,
        assigneeId: 6,
        note: "**done**",
        hours: parseHours("1h 30m", 24),
      },
      cur,
      false,
    );
    expect(changed).toMatchObject({
      statusId: 2,
      assigneeId: 6,
      note: "**done**",
      hours: 1.5,
    });
  });

  it("renders the note as safe HTML for Easy8", async () => {
    expect(await easyHtml("**done**")).toContain("<strong>done</strong>");
    expect(await easyHtml("[x](javascript:alert(1)) [y](HTTPS://e.com)")).toBe(
      '<p>x <a href="HTTPS://e.com">y</a></p>\n',
    );
    expect(await easyHtml("<script>x</script>")).not.toContain("<script");
    expect(await easyHtml("a <b>b</b>")).toContain("&lt;b&gt;");
    expect(await easyHtml("![s](shot.png) ![t](http://e.com/t.png)")).toBe(
      '<p><img src="shot.png" alt="s"> t</p>\n',
    );
    expect(await easyHtml("- [x] one\n- [ ] two")).toContain("[x] one");
    expect(await easyHtml("a\nb")).toContain("<br>");
  });
});

describe("drafts and files", () => {
  it("keeps a draft while either text has content", () => {
    keepDraft(7, "", "30m");
    expect(JSON.parse(localStorage.getItem(draftKey(7)) ?? "null")).toEqual({
      note: "",
      time: "30m",
    });
    keepDraft(7, " ", "");
    expect(localStorage.getItem(draftKey(7))).toBeNull();
  });

  it("names an unnamed pasted picture by the moment", () => {
    const at = new Date(2026, 0, 2, 3, 4, 5);
    expect(pastedName("", "image/png", at)).toBe("image_20260102030405.png");
    expect(pastedName("image.png", "image/png", at)).toBe(
      "image_20260102030405.png",
    );
    expect(pastedName("shot.png", "image/png", at)).toBe("shot.png");
    expect(pastedName("", "text/plain", at)).toBe("");
  });
});

describe("suggestions", () => {
  it("offers the usual next status first until muted", () => {
    const got = statusOptions(options, new Set(), d, () => () => undefined);
    expect(got.suggested.map((o) => [o.id, o.why])).toEqual([[2, "usually"]]);
    expect(got.suggested[0]?.tip).toBe("4 of the last 8 moves from New");
    expect(
      statusOptions(options, new Set(["next:1:1"]), d, () => () => undefined)
        .suggested,
    ).toEqual([]);
  });

  it("puts the usual receiver of the picked status first, once", () => {
    const none = () => () => undefined;
    expect(
      peopleOptions(options, 1, new Set(), d, none).map((o) => [o.id, o.why]),
    ).toEqual([
      [6, "usually gets these"],
      [5, "author"],
    ]);
    expect(
      peopleOptions(options, 3, new Set(), d, none).map((o) => [o.id, o.why]),
    ).toEqual([
      [5, "usually takes it"],
      [6, "usually gets these"],
    ]);
    expect(
      peopleOptions(options, 1, new Set(["owner:1:1"]), d, none).map(
        (o) => o.id,
      ),
    ).toEqual([5]);
  });

  it("reports the picks that were shown and changed", () => {
    const shown = {
      next: options.usualNext,
      receiver: { person: { id: 5, count: 5, of: 9 }, mute: "receiver:1:1:3" },
      owners: options.suggested.flatMap((s) => (s.usual ? [s.usual] : [])),
    };
    expect(
      collectPicks(options, { statusId: 3, assigneeId: 6 }, shown),
    ).toEqual([
      { key: "next:1:1", accepted: false },
      { key: "receiver:1:1:3", accepted: false },
      { key: "owner:1:1", accepted: true },
    ]);
    expect(
      collectPicks(options, { statusId: 1, assigneeId: null }, shown),
    ).toEqual([]);
  });
});

describe("the sheet", () => {
  const backEnd = () =>
    fakeBackEnd({
      update_ticket: () => ({
        detail: { id: 7 },
        timeError: null,
        queued: false,
      }),
    }).calls;

  it(
    "sends the time, reports the picks and drops the draft",
    { timeout: 30000 },
    async () => {
      const calls = backEnd();
      localStorage.setItem(
        draftKey(7),
        JSON.stringify({ note: "", time: "25" }),
      );
      let saved = false;
      render(
        <UpdateSheet
          id={7}
          options={options}
          onClose={() => undefined}
          onSaved={() => (saved = true)}
        />,
      );
      const send = screen.getByRole("button", { name: /Send/ });
      expect(screen.getByText(d.timeFormat)).toBeTruthy();
      expect((send as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByRole("button", { name: d.discardDraft })).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "30m" }));
      expect((send as HTMLButtonElement).disabled).toBe(false);
      await act(async () => {
        fireEvent.click(send);
      });
      const update = calls.find(([n]) => n === "update_ticket")?.[1];
      expect(update).toMatchObject({
        id: 7,
        queue: true,
        update: { hours: 0.5, statusId: null, note: "" },
      });
      expect(calls.some(([n]) => n === "note_picks")).toBe(false);
      expect(saved).toBe(true);
      expect(localStorage.getItem(draftKey(7))).toBeNull();
      expect(calls[0]).toEqual(["set_updating", { on: true }]);
    },
  );

  it.each<[string, () => Promise<Element>]>([
    [
      "the note's mention list",
      async () => {
        const host = await waitFor(() => {
          const h = document.querySelector<HTMLElement>(".cm-editor");
          if (!h) throw new Error("no editor yet");
          return h;
        });
        const view = EditorView.findFromDOM(host);
        if (!view) throw new Error("no editor");
        act(() =>
          view.dispatch({
            changes: { from: 0, insert: "Hi @an" },
            selection: EditorSelection.cursor(6),
          }),
        );
        return view.contentDOM;
      },
    ],
    [
      "the status picker",
      async () => {
        fireEvent.click(screen.getByRole("button", { name: /^Status/ }));
        return document.activeElement ?? document.body;
      },
    ],
  ])("on Escape in %s closes that pop-up only", async (_, open) => {
    backEnd();
    let closed = 0;
    render(
      <UpdateSheet
        id={7}
        options={options}
        onClose={() => closed++}
        onSaved={() => undefined}
      />,
    );
    const at = await open();
    const popups = () => document.querySelectorAll(".note-pop, .pop").length;
    expect(popups()).toBe(1);
    fireEvent.keyDown(at, { key: "Escape" });
    expect(popups()).toBe(0);
    expect(closed).toBe(0);
    fireEvent.keyDown(document.activeElement ?? document.body, {
      key: "Escape",
    });
    expect(closed).toBe(1);
  });

  it("offline: options that did not load are not read as Nobody, and a queued send says so", async () => {
    fakeBackEnd({
      update_options: () => {
        throw "No connection to Easy8";
      },
      update_ticket: () => ({
        detail: { id: 7 },
        timeError: null,
        queued: true,
      }),
    });
    let queued: boolean | null = null;
    render(
      <UpdateSheet
        id={7}
        onClose={() => undefined}
        onSaved={(_, __, q) => (queued = q)}
      />,
    );
    await act(async () => undefined);
    expect(screen.getByText("No connection to Easy8")).toBeTruthy();
    const assign = screen.getByRole("button", { name: new RegExp(d.assignTo) });
    expect(assign.textContent).not.toContain(d.nobody);
    fireEvent.click(screen.getByRole("button", { name: "30m" }));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Send/ }));
    });
    expect(queued).toBe(true);
  });
});
