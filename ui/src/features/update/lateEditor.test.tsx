// SPDX-License-Identifier: MIT
// The update sheet while its note editor's code is still on the way.
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
  waitFor,
} from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UpdateOptions } from "../../bridge";
import { fakeBackEnd } from "../../common/fakeBackEnd";

// The editor's code arrives only when the test lets it.
const chunk = vi.hoisted(() => {
  let arrive: () => void = () => undefined;
  return {
    held: () =>
      new Promise<void>((r) => {
        arrive = r;
      }),
    arrive: () => act(async () => arrive()),
  };
});
let hold: Promise<void> = Promise.resolve();
vi.mock("../../editor/NoteEditor", async (original) => {
  await hold;
  return original();
});

afterEach(cleanup);

const options: UpdateOptions = {
  statuses: [
    { id: 1, name: "New" },
    { id: 2, name: "Doing" },
  ],
  statusId: 1,
  assigneeId: null,
  members: [{ id: 5, name: "Ann" }],
  suggested: [],
  priorities: [],
  priorityId: 2,
  authorId: 5,
  mentions: [],
  tracker: "Bug",
  usualNext: null,
  receivers: {},
};

/** The sheet drawn afresh, with the editor's code not yet loaded. */
async function sheet() {
  vi.resetModules();
  hold = chunk.held();
  fakeBackEnd({});
  const { UpdateSheet } = await import("./UpdateSheet");
  const opener = document.createElement("button");
  document.body.append(opener);
  opener.focus();
  render(
    <UpdateSheet
      id={7}
      options={options}
      onClose={() => undefined}
      onSaved={() => undefined}
    />,
  );
  expect(document.querySelector(".note-editor.loading")).not.toBeNull();
  return {
    arrived: async () => {
      await chunk.arrive();
      await waitFor(() =>
        expect(document.querySelector(".cm-content")).not.toBeNull(),
      );
    },
    cleanup: () => opener.remove(),
  };
}

describe("the note editor arriving late", () => {
  it("takes the focus when it is still where the sheet left it", async () => {
    const s = await sheet();
    await s.arrived();
    expect(document.activeElement).toBe(document.querySelector(".cm-content"));
    s.cleanup();
  });

  it("leaves a picker opened meanwhile open, with the focus in it", async () => {
    const s = await sheet();
    fireEvent.click(screen.getByRole("button", { name: /^Status/ }));
    const pop = document.querySelector(".pop");
    expect(pop).not.toBeNull();
    expect(pop?.contains(document.activeElement)).toBe(true);
    await s.arrived();
    expect(document.querySelector(".pop")).toBe(pop);
    expect(pop?.contains(document.activeElement)).toBe(true);
    s.cleanup();
  });
});
