// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NewTicketOptions } from "../../bridge";
import { fakeBackEnd } from "../../common/fakeBackEnd";
import { dictionary } from "../../i18n";
import { CreateForm } from "./CreateForm";
import {
  DRAFT_KEY,
  changedSinceCheck,
  chooseTracker,
  finishUrl,
  readFailure,
  sortProjects,
} from "./logic";

const d = dictionary("en", "Easy8");

const options: NewTicketOptions = {
  projects: [
    { id: 1, name: "Alpha" },
    { id: 2, name: "beta" },
  ],
  project: {
    id: 1,
    name: "Alpha",
    identifier: "alpha",
    trackers: [
      { id: 10, name: "Bug", fields: ["description", "assigned_to_id"] },
      { id: 11, name: "Task", fields: [] },
    ],
    members: [{ id: 3, name: "Me" }],
  },
  failedProject: null,
};

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe("rules", () => {
  const check = {
    since: "2026-01-01T00:00:00Z",
    projectId: 1,
    subject: "Jam",
    description: "",
  };
  it("tells a draft changed since the uncertain attempt", () => {
    const same = {
      projectId: 1,
      subject: " Jam ",
      description: "",
      files: [4],
    };
    expect(changedSinceCheck(check, same, [4])).toBe(false);
    expect(changedSinceCheck(check, { ...same, subject: "Jam!" }, [4])).toBe(
      true,
    );
    expect(changedSinceCheck(check, { ...same, projectId: 2 }, [4])).toBe(true);
    expect(
      changedSinceCheck(check, { ...same, description: "more" }, [4]),
    ).toBe(true);
    expect(changedSinceCheck(check, { ...same, files: [4, 5] }, [4])).toBe(
      true,
    );
    expect(changedSinceCheck(null, { ...same, subject: "x" }, [])).toBe(false);
  });

  it("picks the tracker, the stored one, else the first", () => {
    expect(chooseTracker(options.project, 11)?.id).toBe(11);
    expect(chooseTracker(options.project, null)?.id).toBe(10);
    localStorage.setItem("new-ticket-tracker", JSON.stringify({ "1": 11 }));
    expect(chooseTracker(options.project, null)?.id).toBe(11);
    expect(chooseTracker(null, 11)).toBeNull();
  });

  it("builds the server's new-issue page and reads failures", () => {
    expect(finishUrl("https://x.example", "a b", "Jam & co", "", 10)).toBe(
      "https://x.example/projects/a%20b/issues/new?issue%5Bsubject%5D=Jam+%26+co&issue%5Bdescription%5D=&issue%5Btracker_id%5D=10",
    );
    expect(readFailure({ kind: "unsure", message: "m", since: "s" })).toEqual({
      kind: "unsure",
      message: "m",
      since: "s",
    });
    expect(readFailure("Connect your API key first")).toEqual({
      kind: "other",
      message: "Connect your API key first",
    });
  });

  it("sorts projects by Polish collation, ignoring case and punctuation", () => {
    const names = sortProjects([
      { id: 1, name: "Zeta" },
      { id: 2, name: "łódź" },
      { id: 3, name: "_beta" },
      { id: 4, name: "Alpha" },
    ]).map((p) => p.name);
    expect(names).toEqual(["Alpha", "_beta", "łódź", "Zeta"]);
  });
});

describe("the form", () => {
  function backEnd(
    create: (n: number, ticket: Record<string, unknown>) => unknown,
  ) {
    let n = 0;
    return fakeBackEnd({
      new_ticket_options: () => options,
      create_ticket: (args) =>
        create(n++, args.ticket as Record<string, unknown>),
    }).calls;
  }

  it(
    "after an unsure answer checks first, and offers the found ticket when the title changed",
    { timeout: 30000 },
    async () => {
      const calls = backEnd((n) => {
        if (n === 0)
          throw {
            kind: "unsure",
            message: "timeout",
            since: "2026-01-01T00:00:00Z",
          };
        return { id: 41, found: true };
      });
      render(
        <CreateForm
          me={{ id: 3, login: "me", name: "Me" }}
          widget={false}
          onBack={() => undefined}
          onOpen={() => undefined}
        />,
      );
      await act(async () => undefined);
      const title = screen.getByLabelText(d.ticketTitle);
      fireEvent.change(title, { target: { value: "Jam" } });
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: d.create }));
      });
      expect(screen.getByText(d.createUnsure, { exact: false })).toBeTruthy();
      expect(
        JSON.parse(localStorage.getItem(DRAFT_KEY) ?? "{}").check.subject,
      ).toBe("Jam");
      fireEvent.change(title, { target: { value: "Jam again" } });
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: d.checkAndCreate }));
      });
      const sent = calls
        .filter(([c]) => c === "create_ticket")
        .map(([, a]) => a.ticket as Record<string, unknown>);
      expect(sent[0]).toMatchObject({
        projectId: 1,
        trackerId: 10,
        subject: "Jam",
        assigneeId: 3,
        check: null,
      });
      expect(sent[1]?.check).toMatchObject({ subject: "Jam", projectId: 1 });
      expect(
        screen.getByRole("button", { name: new RegExp(d.openFound(41)) }),
      ).toBeTruthy();
      expect(screen.getByText(d.foundEarlier(41))).toBeTruthy();
    },
  );

  it(
    "a tracker without a description hides it and sends null",
    { timeout: 30000 },
    async () => {
      localStorage.setItem("new-ticket-tracker", JSON.stringify({ "1": 11 }));
      const calls = backEnd(() => ({ id: 50, found: false }));
      render(
        <CreateForm
          me={null}
          widget={false}
          onBack={() => undefined}
          onOpen={() => undefined}
        />,
      );
      await act(async () => undefined);
      expect(screen.queryByLabelText(d.description)).toBeNull();
      fireEvent.change(screen.getByLabelText(d.ticketTitle), {
        target: { value: "T" },
      });
      await act(async () => {
        fireEvent.keyDown(screen.getByLabelText(d.ticketTitle), {
          key: "Enter",
        });
      });
      const sent = calls.find(([c]) => c === "create_ticket")?.[1].ticket;
      expect(sent).toMatchObject({
        trackerId: 11,
        description: null,
        assigneeId: null,
      });
      expect(screen.getByText(`✓ ${d.createdTicket(50)}`)).toBeTruthy();
      expect(localStorage.getItem("new-ticket-project")).toBe("1");
    },
  );

  it("drags the window by its header only in widget mode", async () => {
    backEnd(() => ({ id: 1, found: false }));
    for (const widget of [true, false]) {
      render(
        <CreateForm
          me={null}
          widget={widget}
          onBack={() => undefined}
          onOpen={() => undefined}
        />,
      );
      await act(async () => undefined);
      expect(
        document.querySelector("header.head")?.getAttribute("data-drag"),
      ).toBe(widget ? "deep" : null);
      cleanup();
    }
  });

  it("forbidden moves the focus to the project picker, other failures to the title", async () => {
    for (const [kind, focused] of [
      ["forbidden", "Project: Alpha"],
      ["offline", d.ticketTitle],
    ]) {
      backEnd(() => {
        throw { kind, message: "no" };
      });
      render(
        <CreateForm
          me={null}
          widget={false}
          onBack={() => undefined}
          onOpen={() => undefined}
        />,
      );
      await act(async () => undefined);
      fireEvent.change(screen.getByLabelText(d.ticketTitle), {
        target: { value: "T" },
      });
      screen.getByRole("button", { name: d.create }).focus();
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: d.create }));
      });
      expect(document.activeElement?.getAttribute("aria-label")).toBe(focused);
      cleanup();
    }
  });
});

describe("the assignee screen", () => {
  const team: NewTicketOptions = {
    ...options,
    project: options.project && {
      ...options.project,
      members: [
        { id: 3, name: "Me" },
        { id: 4, name: "Cleo Łąka" },
        { id: 5, name: "Dan Ray" },
      ],
    },
  };

  async function open(onBack = () => undefined) {
    const calls = fakeBackEnd({ new_ticket_options: () => team }).calls;
    render(
      <CreateForm
        me={{ id: 3, login: "me", name: "Me" }}
        widget={false}
        onBack={onBack}
        onOpen={() => undefined}
      />,
    );
    await act(async () => undefined);
    fireEvent.click(screen.getByRole("button", { name: `${d.assignTo}: Me` }));
    return calls;
  }
  // Each row as "✓ name why", each section head as its text.
  const screenRows = () =>
    [
      ...document.querySelectorAll(
        '[data-view="assignee"] .person, [data-view="assignee"] .group',
      ),
    ].map((e) =>
      e.classList.contains("group")
        ? e.textContent
        : [".check", ".name", ".why"]
            .map((c) => e.querySelector(c)?.textContent ?? "")
            .filter((t) => t !== "")
            .join(" "),
    );

  it("lists Nobody, the user as suggested and everyone, then only the matches", async () => {
    await open();
    const view = document.querySelector('[data-view="assignee"]');
    expect(view?.querySelector("h1")?.textContent).toBe(d.assignTo);
    expect(
      screen.getByRole("button", { name: `‹ ${d.newTicket}` }),
    ).toBeTruthy();
    const search = screen.getByLabelText(d.searchPeopleLabel);
    expect(document.activeElement).toBe(search);
    expect(search.getAttribute("placeholder")).toBe(d.searchPeople(3));
    expect(screenRows()).toEqual([
      d.nobody,
      d.suggested,
      "✓ Me you",
      `${d.everyone} 3`,
      "✓ Me",
      "Cleo Łąka",
      "Dan Ray",
    ]);

    fireEvent.change(search, { target: { value: "laka" } });
    expect(screenRows()).toEqual([`${d.matching} 1`, "Cleo Łąka"]);
    fireEvent.change(search, { target: { value: "zed" } });
    expect(screen.getByText(d.noPeopleMatch)).toBeTruthy();
  });

  it("picks with a click or the keyboard and returns to the form", async () => {
    const back = vi.fn();
    await open(back);
    fireEvent.click(screen.getByRole("option", { name: /Dan Ray/ }));
    expect(document.querySelector('[data-view="assignee"]')).toBeNull();
    const button = screen.getByRole("button", {
      name: `${d.assignTo}: Dan Ray`,
    });
    await act(async () => undefined);
    expect(document.activeElement).toBe(button);

    fireEvent.click(button);
    const search = screen.getByLabelText(d.searchPeopleLabel);
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(
      screen.getByRole("button", { name: `${d.assignTo}: ${d.nobody}` }),
    ).toBeTruthy();

    // Escape leaves the list without a change and keeps the form open.
    fireEvent.click(screen.getByRole("button", { name: /^Assign to/ }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector('[data-view="assignee"]')).toBeNull();
    expect(back).not.toHaveBeenCalled();
    expect(
      screen.getByRole("button", { name: `${d.assignTo}: ${d.nobody}` }),
    ).toBeTruthy();
  });
});
