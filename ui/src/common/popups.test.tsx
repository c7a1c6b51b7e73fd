// SPDX-License-Identifier: MIT
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fitShift, roomBeside, type Box } from "./inWindow";
import { TooltipLayer } from "./TooltipLayer";

const box = (left: number, top: number, w: number, h: number): Box => ({
  left,
  top,
  right: left + w,
  bottom: top + h,
});

describe("a pop-up kept inside the window", () => {
  const window = box(0, 0, 420, 640);
  it.each<[string, Box, Box | null, { dx: number; dy: number }]>([
    ["inside: left as it is", box(100, 100, 200, 100), null, { dx: 0, dy: 0 }],
    ["past the left edge", box(-120, 60, 250, 200), null, { dx: 124, dy: 0 }],
    ["past the right edge", box(300, 60, 220, 100), null, { dx: -104, dy: 0 }],
    [
      "wider than the window: its start",
      box(-10, 0, 500, 90),
      null,
      { dx: 14, dy: 4 },
    ],
    [
      "below its anchor past the bottom: above it",
      box(10, 560, 200, 250),
      box(10, 530, 30, 30),
      { dx: 0, dy: -280 },
    ],
    [
      "too tall for either side of its anchor: shifted over it",
      box(10, 330, 200, 400),
      box(10, 300, 30, 30),
      { dx: 0, dy: -94 },
    ],
    [
      "above its anchor past the top: below it",
      box(10, -100, 200, 150),
      box(10, 50, 30, 30),
      { dx: 0, dy: 180 },
    ],
    [
      "past the bottom without an anchor: shifted up",
      box(10, 600, 200, 100),
      null,
      { dx: 0, dy: -64 },
    ],
  ])("%s", (_, popup, anchor, shift) => {
    expect(fitShift(popup, window, anchor)).toEqual(shift);
  });

  // A pop-up no taller than the room beside its anchor lies on one side of it, never over it.
  it.each<[string, number, "below" | "above"]>([
    ["near the top", 40, "below"],
    ["in the middle", 300, "below"],
    ["near the bottom", 600, "above"],
  ])("no taller than the room beside an anchor %s", (_, top, side) => {
    const anchor = box(10, top, 30, 20);
    const height = Math.min(400, roomBeside(anchor, window));
    const hung = box(10, anchor.bottom, 200, height);
    const { dy } = fitShift(hung, window, anchor);
    const placed = { top: hung.top + dy, bottom: hung.bottom + dy };
    if (side === "below") expect(placed.top).toBe(anchor.bottom);
    else expect(placed.bottom).toBe(anchor.top);
    expect(placed.top).toBeGreaterThanOrEqual(4);
    expect(placed.bottom).toBeLessThanOrEqual(636);
  });
});

describe("the tooltip", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const tip = () => document.querySelector("[role=tooltip]");
  const page = (shown: boolean) => (
    <>
      {shown && (
        <button type="button" data-tip="Not today">
          x
        </button>
      )}
      <TooltipLayer />
    </>
  );

  it("goes when its element leaves the page or moves", async () => {
    const { rerender, getByRole } = render(page(true));
    const button = getByRole("button");
    fireEvent.mouseOver(button);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(tip()?.textContent).toBe("Not today");
    rerender(page(false));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(tip()).toBeNull();

    rerender(page(true));
    const again = getByRole("button");
    fireEvent.mouseOver(again);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(tip()).not.toBeNull();
    again.getBoundingClientRect = () => new DOMRect(0, 48, 40, 20);
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(tip()).toBeNull();
  });

  it("shows on keyboard focus but not on the focus a press gives", async () => {
    const { getByRole } = render(page(true));
    const button = getByRole("button");
    fireEvent.pointerDown(button);
    fireEvent.focusIn(button);
    fireEvent.pointerUp(button);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(tip()).toBeNull();
    fireEvent.focusOut(button);
    fireEvent.focusIn(button);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(tip()?.textContent).toBe("Not today");
  });
});
