// SPDX-License-Identifier: MIT
// What the page keeps of the lists it drew while hidden: a refresh every few minutes draws one
// each time, for hours before the window is shown again.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, onTestFinished, vi } from "vitest";
import type { Snapshot } from "../bridge";
import { fakeBackEnd } from "../common/fakeBackEnd";
import { fakeSnapshot, fakeTicket } from "../common/fakeTicket";
import { App } from "./App";

afterEach(cleanup);

// The engine's collection, which the tests' runtime hands out once asked to.
async function collector(): Promise<() => void> {
  const [v8, vm] = ["node:v8", "node:vm"];
  const { setFlagsFromString } = (await import(/* @vite-ignore */ v8)) as {
    setFlagsFromString: (flags: string) => void;
  };
  const { runInNewContext } = (await import(/* @vite-ignore */ vm)) as {
    runInNewContext: (code: string) => unknown;
  };
  setFlagsFromString("--expose-gc");
  return runInNewContext("gc") as () => void;
}

// A list of which a few tickets change from one refresh to the next.
function snapshotOf(refresh: number): Snapshot {
  return fakeSnapshot({
    items: Array.from({ length: 300 }, (_, i) =>
      fakeTicket({
        id: i + 1,
        subject: `Ticket ${i + 1} (${i % 7 === refresh % 7 ? refresh : 0})`,
      }),
    ),
  });
}

it("holds none of the lists it drew while hidden but the newest few", async () => {
  vi.useFakeTimers();
  onTestFinished(() => {
    vi.useRealTimers();
  });
  const collect = await collector();
  const { push } = fakeBackEnd({
    get_snapshot: () => snapshotOf(0),
    get_plan: () => ({ entries: [], skipped: [] }),
  });
  const visibility = vi
    .spyOn(document, "visibilityState", "get")
    .mockImplementation(() => "hidden");
  const hidden = vi
    .spyOn(document, "hidden", "get")
    .mockImplementation(() => true);
  onTestFinished(() => {
    visibility.mockRestore();
    hidden.mockRestore();
  });
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  render(<App />);
  await wait(0);
  const drawn: WeakRef<Snapshot>[] = [];
  for (let refresh = 1; refresh <= 12; refresh++) {
    const snapshot = snapshotOf(refresh);
    drawn.push(new WeakRef(snapshot));
    push("snapshot", snapshot);
    // Past the wait after which the hidden page draws what it holds.
    await wait(1500);
  }
  collect();
  const held = drawn.flatMap((w, i) => (w.deref() ? [i + 1] : []));
  expect(held.filter((refresh) => refresh < 10)).toEqual([]);
});
